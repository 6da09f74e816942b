# cmake -DSOURCE_DIR=<tree> -DOUTPUT=<header> [-DRELEASE_VERSION=<v>] -P WriteVersion.cmake
# Writes CORVANE_VERSION_TEXT: the release version when given; else "dev-YYYYMMDD-<commit>",
# with "-dirty" when tracked files differ from the commit; outside a git checkout of this
# very tree (a source archive, a package build) the first word of a VERSION file, else
# "dev-YYYYMMDD". The date is UTC and follows SOURCE_DATE_EPOCH when that is set.
if(NOT DEFINED SOURCE_DIR OR NOT DEFINED OUTPUT)
  message(FATAL_ERROR "WriteVersion.cmake needs SOURCE_DIR and OUTPUT")
endif()

set(version "${RELEASE_VERSION}")
if(version STREQUAL "")
  string(TIMESTAMP date "%Y%m%d" UTC)
  set(version "dev-${date}")
  set(commit "")
  find_program(GIT_PROGRAM git)
  if(GIT_PROGRAM)
    # Only this tree's own repository counts: a source archive unpacked inside some other
    # checkout must not take that checkout's commit.
    execute_process(COMMAND ${GIT_PROGRAM} -C ${SOURCE_DIR} rev-parse --show-toplevel
                    OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE failed ERROR_QUIET)
    if(NOT failed)
      get_filename_component(top "${top}" REALPATH)
      get_filename_component(source "${SOURCE_DIR}" REALPATH)
      if(top STREQUAL source)
        execute_process(COMMAND ${GIT_PROGRAM} -C ${SOURCE_DIR} rev-parse --short=7 HEAD
                        OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE
                        RESULT_VARIABLE failed ERROR_QUIET)
        if(failed)
          set(commit "")
        endif()
      endif()
    endif()
  endif()
  if(NOT commit STREQUAL "")
    set(version "${version}-${commit}")
    # status compares contents, so a file merely touched is not "dirty"; it takes no lock
    # that a git command of the developer's, run meanwhile, could trip over.
    execute_process(COMMAND ${GIT_PROGRAM} --no-optional-locks -C ${SOURCE_DIR} status
                            --porcelain --untracked-files=no
                    OUTPUT_VARIABLE changes RESULT_VARIABLE failed ERROR_QUIET)
    if(failed OR NOT changes STREQUAL "")
      set(version "${version}-dirty")
    endif()
  elseif(EXISTS ${SOURCE_DIR}/VERSION)
    file(STRINGS ${SOURCE_DIR}/VERSION lines LIMIT_COUNT 1)
    string(REGEX MATCH "^[A-Za-z0-9][A-Za-z0-9._+-]*" word "${lines}")
    if(NOT word STREQUAL "")
      set(version "${word}")
    endif()
  endif()
endif()

set(text "// Made by cmake/WriteVersion.cmake at build time.\n#define CORVANE_VERSION_TEXT \"${version}\"\n")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
else()
  set(old "")
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUTPUT} "${text}")
endif()
