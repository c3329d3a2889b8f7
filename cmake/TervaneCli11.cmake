# CLI11 for the command-line tool: the installed package (CLI11::CLI11), or,
# when cross-compiling for a target that has none, the host's copy of its
# headers, for CLI11 is headers only. The host's include folder cannot go on
# the cross compiler's path (its C library headers would shadow the
# target's), so the CLI/ folder is copied into the build first.

if(CMAKE_CROSSCOMPILING)
  find_package(CLI11 CONFIG QUIET)
else()
  find_package(CLI11 CONFIG REQUIRED)
endif()
if(TARGET CLI11::CLI11)
  return()
endif()

find_path(TERVANE_CLI11_INCLUDE_DIR CLI/CLI.hpp NO_CMAKE_FIND_ROOT_PATH
  DOC "The folder holding CLI11's CLI/CLI.hpp, for a target without a CLI11 package")
if(NOT TERVANE_CLI11_INCLUDE_DIR)
  message(FATAL_ERROR
    "No CLI11 package for the target and no CLI/CLI.hpp on the host: install "
    "CLI11 (Debian: libcli11-dev) or set TERVANE_CLI11_INCLUDE_DIR.")
endif()
set(_tervane_cli11_copy "${PROJECT_BINARY_DIR}/cli11/include")
file(COPY "${TERVANE_CLI11_INCLUDE_DIR}/CLI" DESTINATION "${_tervane_cli11_copy}")
add_library(CLI11::CLI11 INTERFACE IMPORTED)
target_include_directories(CLI11::CLI11 SYSTEM INTERFACE "${_tervane_cli11_copy}")
message(STATUS "CLI11: headers of ${TERVANE_CLI11_INCLUDE_DIR}/CLI")
