# The version text of the engine's identification. A release build (CORVANE_VERSION) names
# its release; any other build names its date and commit, so a bug report names its code.
# The commit can change without a new configure, so a script works it out at every build
# and rewrites the header only when the text changed.
set(CORVANE_VERSION_HEADER ${CMAKE_BINARY_DIR}/generated/corvane_version.h)
add_custom_target(corvane_version
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DOUTPUT=${CORVANE_VERSION_HEADER}
          -DRELEASE_VERSION=${CORVANE_VERSION} -P ${CMAKE_SOURCE_DIR}/cmake/WriteVersion.cmake
  BYPRODUCTS ${CORVANE_VERSION_HEADER}
  COMMENT "Corvane version"
  VERBATIM)
add_dependencies(corvane_core corvane_version)
target_include_directories(corvane_core PRIVATE ${CMAKE_BINARY_DIR}/generated)
