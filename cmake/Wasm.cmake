# The browser build: the engine module runs in a Web Worker (web/worker/corvane.js) with its
# command loop on a thread of its own, so the worker stays free to take messages; the
# search threads are further workers over one shared memory. The default network is inside
# the module. Everything a page needs lands in www/ beside the build.
set(CORVANE_WWW_DIR ${CMAKE_BINARY_DIR}/www)
set_target_properties(corvane PROPERTIES OUTPUT_NAME corvane-engine
                      RUNTIME_OUTPUT_DIRECTORY ${CORVANE_WWW_DIR})
# The memory grows from 128 MB as Hash and Threads ask, up to 2 GB: every browser can reserve
# that much shared memory, and a bigger Hash gets the usual "Failed to allocate" line.
# The 8 MB stack of the command loop matches the search threads'. Exiting the runtime on
# "quit" or a fatal error tells the worker script that the engine has ended.
set(CORVANE_WASM_LINK_OPTIONS
  -pthread -sPROXY_TO_PTHREAD=1 -sENVIRONMENT=worker
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=128MB -sMAXIMUM_MEMORY=2GB -sTOTAL_STACK=8MB
  -sEXIT_RUNTIME=1)
target_link_options(corvane PRIVATE ${CORVANE_WASM_LINK_OPTIONS} -sPTHREAD_POOL_SIZE=3
  -sEXPORTED_FUNCTIONS=_main,_corvane_post_input -sEXPORTED_RUNTIME_METHODS=ccall)
add_custom_command(TARGET corvane POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_SOURCE_DIR}/web/worker/corvane.js
          ${CORVANE_WWW_DIR}/corvane.js)

# The tests of the chess core and of the network kernels, for the first 32-bit target and its
# own vector code; tests/web/unit.test.mjs runs them in the browser from test-www/.
if(CORVANE_TESTS)
  if(NOT EXISTS /usr/src/googletest/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest sources not found: apt-get install -y googletest")
  endif()
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # Shared memory needs every object built for threads.
  target_compile_options(gtest PRIVATE -pthread)
  target_compile_options(gtest_main PRIVATE -pthread)
  set(CORVANE_BROWSER_TEST_SOURCES "")
  foreach(name types bitboard perft position movegen nnue_loader nnue_inference nnue_accumulator
               transposition)
    list(APPEND CORVANE_BROWSER_TEST_SOURCES ${CMAKE_SOURCE_DIR}/tests/${name}_test.cpp)
  endforeach()
  add_executable(corvane_browser_tests ${CORVANE_BROWSER_TEST_SOURCES})
  target_include_directories(corvane_browser_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(corvane_browser_tests PRIVATE corvane_core gtest gtest_main)
  target_compile_definitions(corvane_browser_tests PRIVATE
    CORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}" CORVANE_SHARED_DIR="${CMAKE_SOURCE_DIR}/../shared")
  set_target_properties(corvane_browser_tests PROPERTIES
                        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test-www)
  target_link_options(corvane_browser_tests PRIVATE ${CORVANE_WASM_LINK_OPTIONS}
    -sPTHREAD_POOL_SIZE=4)
  add_custom_command(TARGET corvane_browser_tests POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_SOURCE_DIR}/tests/web/unit_worker.js
            ${CMAKE_BINARY_DIR}/test-www/unit_worker.js)
endif()
