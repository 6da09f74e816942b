# The tests that matter for a port, built by a cross build and run under the emulator that
# CMAKE_CROSSCOMPILING_EMULATOR names: chess types and move generation, network loading and
# inference agreement, tablebase probing, and the platform layer. The protocol tests of the
# real binary run from the build machine (tools/ports_test.sh).
if(NOT EXISTS /usr/src/googletest/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found: apt-get install -y libgtest-dev")
endif()
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

set(CORVANE_PORT_TEST_NAMES
    types bitboard perft position movegen
    nnue_loader nnue_inference nnue_accumulator
    syzygy_probe syzygy_drive_letter
    platform_file_mapping platform_windows)
# These tests split path lists at ':' and delete tables that are still mapped, which
# Windows does not allow; the shared tables are probed there all the same.
if(NOT WIN32)
  list(APPEND CORVANE_PORT_TEST_NAMES syzygy_files)
endif()
set(CORVANE_PORT_TEST_SOURCES "")
foreach(name ${CORVANE_PORT_TEST_NAMES})
  list(APPEND CORVANE_PORT_TEST_SOURCES ${CMAKE_SOURCE_DIR}/tests/${name}_test.cpp)
endforeach()

add_executable(corvane_port_tests ${CORVANE_PORT_TEST_SOURCES})
target_include_directories(corvane_port_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(corvane_port_tests PRIVATE corvane_core gtest gtest_main)
target_compile_definitions(corvane_port_tests PRIVATE
  CORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  CORVANE_SHARED_DIR="${CMAKE_SOURCE_DIR}/../shared")
add_dependencies(corvane_port_tests corvane)

# Two halves, so that ctest -j 2 keeps both cores of a small machine busy under the emulator.
set(CORVANE_PORT_TEST_HALVES "PerftTest.*:PositionTest.*:MoveGenTest.*" "-PerftTest.*:PositionTest.*:MoveGenTest.*")
# A first start sets the emulator up (Wine makes its prefix) before the halves run at once.
add_test(NAME corvane_port_emulator COMMAND corvane_port_tests --gtest_list_tests)
set_tests_properties(corvane_port_emulator PROPERTIES FIXTURES_SETUP port_emulator
                     ENVIRONMENT "WINEDEBUG=-all")
set(half 0)
foreach(filter ${CORVANE_PORT_TEST_HALVES})
  math(EXPR half "${half} + 1")
  add_test(NAME corvane_port_tests_${half} COMMAND corvane_port_tests --gtest_filter=${filter})
  set_tests_properties(corvane_port_tests_${half} PROPERTIES TIMEOUT 900
                       FIXTURES_REQUIRED port_emulator ENVIRONMENT "WINEDEBUG=-all")
endforeach()
