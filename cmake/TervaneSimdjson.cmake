# simdjson, from its package or from a folder of its single-file sources.
#
# The package (find_package(simdjson 3.0 CONFIG)) comes first: a native build
# takes the distribution's, a Windows build a package manager's. When there
# is none, as for the MinGW-w64 cross build, simdjson.cpp from
# TERVANE_SIMDJSON_SOURCE_DIR (default: the copy in third_party/) is compiled,
# with the header of the host's package,
# into the object library tervane_simdjson, and simdjson::simdjson names it.
# Only the tests, fuzz targets and benchmarks link it; the library and what
# it installs hold no simdjson.

find_package(simdjson 3.0 CONFIG QUIET)
if(simdjson_FOUND)
  return()
endif()

set(TERVANE_SIMDJSON_SOURCE_DIR
  "${PROJECT_SOURCE_DIR}/third_party/simdjson-3.0.1"
  CACHE PATH "Folder of simdjson's single-file simdjson.cpp (and simdjson.h, unless TERVANE_SIMDJSON_HEADER names it), compiled when no simdjson package is found")
# The single-file header is byte for byte the header that Debian's
# libsimdjson-dev 3.0.1 installs, so the repository keeps only the source and
# takes the header from the host's package. It is copied into the build, as
# the host's include folder cannot go on a cross compiler's path.
set(_tervane_simdjson_header "${TERVANE_SIMDJSON_SOURCE_DIR}/simdjson.h")
if(NOT EXISTS "${_tervane_simdjson_header}")
  set(_tervane_simdjson_header "/usr/include/simdjson.h")
endif()
set(TERVANE_SIMDJSON_HEADER "${_tervane_simdjson_header}"
  CACHE FILEPATH "simdjson's single-file simdjson.h, of the same version as TERVANE_SIMDJSON_SOURCE_DIR's simdjson.cpp")
if(NOT EXISTS "${TERVANE_SIMDJSON_SOURCE_DIR}/simdjson.cpp"
   OR NOT EXISTS "${TERVANE_SIMDJSON_HEADER}")
  message(FATAL_ERROR
    "No simdjson package was found, and TERVANE_SIMDJSON_SOURCE_DIR "
    "(${TERVANE_SIMDJSON_SOURCE_DIR}) holds no simdjson.cpp or "
    "TERVANE_SIMDJSON_HEADER (${TERVANE_SIMDJSON_HEADER}) is missing. "
    "Install simdjson (Debian: libsimdjson-dev) or point the two variables "
    "at its single-file sources.")
endif()
file(STRINGS "${TERVANE_SIMDJSON_HEADER}" _tervane_header_version
  REGEX "^#define SIMDJSON_VERSION ")
if(NOT _tervane_header_version MATCHES " 3\\.0\\.1$")
  message(FATAL_ERROR
    "${TERVANE_SIMDJSON_HEADER} is not simdjson 3.0.1's header "
    "(${_tervane_header_version}), the version of the source in "
    "${TERVANE_SIMDJSON_SOURCE_DIR}.")
endif()
set(_tervane_simdjson_include "${PROJECT_BINARY_DIR}/simdjson-include")
configure_file("${TERVANE_SIMDJSON_HEADER}"
  "${_tervane_simdjson_include}/simdjson.h" COPYONLY)
message(STATUS "simdjson: no package found, compiling ${TERVANE_SIMDJSON_SOURCE_DIR}/simdjson.cpp")

add_library(tervane_simdjson OBJECT "${TERVANE_SIMDJSON_SOURCE_DIR}/simdjson.cpp")
target_compile_features(tervane_simdjson PUBLIC cxx_std_17)
target_include_directories(tervane_simdjson SYSTEM PUBLIC
  "$<BUILD_INTERFACE:${_tervane_simdjson_include}>")
set_target_properties(tervane_simdjson PROPERTIES
  CXX_EXTENSIONS OFF
  POSITION_INDEPENDENT_CODE ON
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
add_library(simdjson::simdjson ALIAS tervane_simdjson)
