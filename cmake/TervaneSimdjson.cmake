# simdjson, from its package or from a folder of its single-file sources.
#
# The package (find_package(simdjson 3.0 CONFIG)) comes first: a native build
# takes the distribution's, a Windows build a package manager's. When there
# is none, as for the MinGW-w64 cross build, simdjson.cpp from
# TERVANE_SIMDJSON_SOURCE_DIR (default: the copy in third_party/) is compiled
# into the object library tervane_simdjson, and simdjson::simdjson names it.
# Its objects then go into the tervane library itself (see CMakeLists.txt),
# so the library's users need no simdjson; TERVANE_SIMDJSON_BUNDLED says which
# case this is.

find_package(simdjson 3.0 CONFIG QUIET)
if(simdjson_FOUND)
  set(TERVANE_SIMDJSON_BUNDLED OFF)
  return()
endif()

set(TERVANE_SIMDJSON_SOURCE_DIR
  "${PROJECT_SOURCE_DIR}/third_party/simdjson-3.0.1"
  CACHE PATH "Folder of simdjson's single-file simdjson.h and simdjson.cpp, compiled when no simdjson package is found")
if(NOT EXISTS "${TERVANE_SIMDJSON_SOURCE_DIR}/simdjson.cpp"
   OR NOT EXISTS "${TERVANE_SIMDJSON_SOURCE_DIR}/simdjson.h")
  message(FATAL_ERROR
    "No simdjson package was found, and TERVANE_SIMDJSON_SOURCE_DIR "
    "(${TERVANE_SIMDJSON_SOURCE_DIR}) holds no simdjson.h and simdjson.cpp. "
    "Install simdjson (Debian: libsimdjson-dev) or point "
    "TERVANE_SIMDJSON_SOURCE_DIR at its single-file sources.")
endif()
message(STATUS "simdjson: no package found, compiling ${TERVANE_SIMDJSON_SOURCE_DIR}/simdjson.cpp")

set(TERVANE_SIMDJSON_BUNDLED ON)
add_library(tervane_simdjson OBJECT "${TERVANE_SIMDJSON_SOURCE_DIR}/simdjson.cpp")
target_compile_features(tervane_simdjson PUBLIC cxx_std_17)
target_include_directories(tervane_simdjson SYSTEM PUBLIC
  "$<BUILD_INTERFACE:${TERVANE_SIMDJSON_SOURCE_DIR}>")
set_target_properties(tervane_simdjson PROPERTIES
  CXX_EXTENSIONS OFF
  POSITION_INDEPENDENT_CODE ON
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
add_library(simdjson::simdjson ALIAS tervane_simdjson)
