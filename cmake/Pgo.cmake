# Profile-guided build with clang (tools/build.sh PGO=1 drives the two stages).
# CORVANE_PGO=generate: instrumented code that writes the profile LLVM_PROFILE_FILE names.
# CORVANE_PGO=<file.profdata>: code laid out by that profile, with thin link-time optimisation.
set(CORVANE_PGO "" CACHE STRING "Profile-guided build (clang): empty, generate, or the .profdata file to use")
if(NOT CORVANE_PGO STREQUAL "")
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "CORVANE_PGO needs clang++ (CMAKE_CXX_COMPILER=clang++), not ${CMAKE_CXX_COMPILER_ID}")
  endif()
  # g++ in ISO mode rounds a*b+c twice; clang fuses it by default, which moves results by an
  # ulp (a time limit of 0.8 * 100 - 100 ms truncates to -19, not -20). Unfused, this build
  # computes what the default one does.
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-ffp-contract=off>)
  if(CORVANE_PGO STREQUAL "generate")
    add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fprofile-instr-generate>)
    add_link_options(-fprofile-instr-generate)
  else()
    if(NOT EXISTS "${CORVANE_PGO}")
      message(FATAL_ERROR "CORVANE_PGO: no profile at ${CORVANE_PGO}")
    endif()
    # Code the training run never reaches (the tests, most of the trainer) has no counts and
    # is compiled as without a profile. There a function that only shares its name with a
    # profiled one (every program's main) is no stale profile either, so the check for one
    # stays only on the profiled programs (corvane_profile_checked).
    add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fprofile-instr-use=${CORVANE_PGO}>
                        $<$<COMPILE_LANGUAGE:CXX>:-flto=thin>
                        $<$<COMPILE_LANGUAGE:CXX>:-Wno-profile-instr-unprofiled>
                        $<$<COMPILE_LANGUAGE:CXX>:-Wno-profile-instr-out-of-date>)
    add_link_options(-flto=thin -fuse-ld=lld)
    # The libraries hold LLVM bitcode, so their index must come from LLVM's archiver.
    if(CMAKE_CXX_COMPILER_AR AND CMAKE_CXX_COMPILER_RANLIB)
      set(CMAKE_AR "${CMAKE_CXX_COMPILER_AR}")
      set(CMAKE_RANLIB "${CMAKE_CXX_COMPILER_RANLIB}")
    endif()
  endif()
endif()

# The targets the training run profiles: a profile that no longer fits their code is an error.
function(corvane_profile_checked)
  if(NOT CORVANE_PGO STREQUAL "" AND NOT CORVANE_PGO STREQUAL "generate")
    foreach(target ${ARGN})
      if(TARGET ${target})
        target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wprofile-instr-out-of-date>)
      endif()
    endforeach()
  endif()
endfunction()
