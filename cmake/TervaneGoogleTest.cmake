# GoogleTest and GoogleMock for the unit tests: the installed package, or,
# when cross-compiling for a target that has none (the MinGW-w64 build),
# built with this build's toolchain from the sources in
# TERVANE_GOOGLETEST_SOURCE_DIR (Debian's googletest package ships them in
# /usr/src/googletest). Either way the tests link GTest::gtest_main and
# GTest::gmock.

if(CMAKE_CROSSCOMPILING)
  find_package(GTest QUIET)
else()
  find_package(GTest REQUIRED)
endif()
if(GTest_FOUND)
  return()
endif()

set(TERVANE_GOOGLETEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH
  "GoogleTest's sources (the folder holding googletest/ and googlemock/), built when cross-compiling")
if(NOT EXISTS "${TERVANE_GOOGLETEST_SOURCE_DIR}/googlemock/CMakeLists.txt")
  message(FATAL_ERROR
    "No GoogleTest for the target, and TERVANE_GOOGLETEST_SOURCE_DIR "
    "(${TERVANE_GOOGLETEST_SOURCE_DIR}) holds no GoogleTest sources. Install "
    "them (Debian: googletest) or point TERVANE_GOOGLETEST_SOURCE_DIR at them.")
endif()
message(STATUS "GoogleTest: building ${TERVANE_GOOGLETEST_SOURCE_DIR} for the target")

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
# Static libraries whatever BUILD_SHARED_LIBS says of tervane.
block()
  set(BUILD_SHARED_LIBS OFF)
  add_subdirectory("${TERVANE_GOOGLETEST_SOURCE_DIR}"
    "${PROJECT_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
endblock()
foreach(_lib IN ITEMS gtest gtest_main gmock gmock_main)
  if(NOT TARGET GTest::${_lib})
    add_library(GTest::${_lib} ALIAS ${_lib})
  endif()
endforeach()
