# The browser build: the engine module runs in a Web Worker (web/worker/corvane.js) with its
# command loop on a thread of its own, so the worker stays free to take messages; the
# search threads are further workers over one shared memory. The default network is inside
# the module. Everything a page needs lands in www/ beside the build.
set(CORVANE_WWW_DIR ${CMAKE_BINARY_DIR}/www)
set_target_properties(corvane PROPERTIES OUTPUT_NAME corvane-engine
                      RUNTIME_OUTPUT_DIRECTORY ${CORVANE_WWW_DIR})
# The memory grows from 128 MB as Hash and Threads ask, up to 2 GB: every browser can reserve
# that much shared memory, and a bigger Hash gets the usual "Failed to allocate" line.
# The 8 MB stack of the command loop matches the search threads'.
target_link_options(corvane PRIVATE
  -pthread -sPROXY_TO_PTHREAD=1 -sENVIRONMENT=worker
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=128MB -sMAXIMUM_MEMORY=2GB -sTOTAL_STACK=8MB
  -sPTHREAD_POOL_SIZE=3 -sEXIT_RUNTIME=0
  -sEXPORTED_FUNCTIONS=_main,_corvane_post_input -sEXPORTED_RUNTIME_METHODS=ccall)
add_custom_command(TARGET corvane POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_SOURCE_DIR}/web/worker/corvane.js
          ${CORVANE_WWW_DIR}/corvane.js)
