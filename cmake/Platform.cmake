# Picks the operating-system side of the platform layer: files named *_windows.cpp are the
# Windows services, *_wasm.cpp the browser's, the files listed below their Linux counterparts.
set(CORVANE_LINUX_ONLY_SOURCES
    ${CMAKE_SOURCE_DIR}/src/platform/memory.cpp
    ${CMAKE_SOURCE_DIR}/src/platform/processor_groups.cpp
    ${CMAKE_SOURCE_DIR}/src/platform/file_mapping.cpp)
if(EMSCRIPTEN)
  # The browser side keeps the Linux file mapping: emscripten emulates mmap on its files.
  list(REMOVE_ITEM CORVANE_SOURCES ${CMAKE_SOURCE_DIR}/src/platform/memory.cpp
       ${CMAKE_SOURCE_DIR}/src/platform/processor_groups.cpp ${CMAKE_SOURCE_DIR}/src/platform/clock.cpp)
  list(FILTER CORVANE_SOURCES EXCLUDE REGEX "_windows\\.cpp$")
  set(CORVANE_PLATFORM_LIBRARIES "")
elseif(WIN32)
  list(FILTER CORVANE_SOURCES EXCLUDE REGEX "_wasm\\.cpp$")
  list(REMOVE_ITEM CORVANE_SOURCES ${CORVANE_LINUX_ONLY_SOURCES})
  # GCC keeps 32-byte vectors on a stack that Windows aligns to 16 bytes only; unaligned
  # moves make those spills safe and cost nothing on current processors.
  list(APPEND CORVANE_ARCH_FLAGS -Wa,-muse-unaligned-vector-move)
  set(CORVANE_PLATFORM_LIBRARIES advapi32)
else()
  list(FILTER CORVANE_SOURCES EXCLUDE REGEX "_(windows|wasm)\\.cpp$")
  set(CORVANE_PLATFORM_LIBRARIES "")
endif()
