# Build settings of the network evaluation.
# The default network goes into the program only when data/ holds it; the glob is checked
# again at every build, so adding the file later needs no manual re-configure.
file(GLOB CORVANE_NETWORK_FILE CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/nn-62ef826d1a6d.nnue)
if(CORVANE_NETWORK_FILE)
  set_source_files_properties(${CMAKE_SOURCE_DIR}/src/nnue/embedded_network.S PROPERTIES
    COMPILE_DEFINITIONS "CORVANE_NETWORK_FILE=\"${CORVANE_NETWORK_FILE}\""
    OBJECT_DEPENDS ${CORVANE_NETWORK_FILE})
  message(STATUS "Corvane built-in network: ${CORVANE_NETWORK_FILE}")
else()
  message(STATUS "Corvane built-in network: none (data/nn-62ef826d1a6d.nnue is absent)")
endif()

# Where the missing-network report says the default network can be downloaded.
set(CORVANE_NETWORK_URL "https://corvane.invalid/networks/" CACHE STRING
    "Download address for networks, printed before the network file name")
set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/nnue/network_setup.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS "CORVANE_NETWORK_URL=\"${CORVANE_NETWORK_URL}\"")
