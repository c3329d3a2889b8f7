# Fails unless the Makefile's configure step (which `make test` runs) turns
# TERVANE_WERROR on in a build folder configured before without it. Run with
# `cmake -P`, -DMAKE=<make> -DSOURCE_DIR=<the tervane sources>
# -DWORK_DIR=<a scratch folder> -DGENERATOR=... -DCXX=...

cmake_minimum_required(VERSION 3.16)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "failed (${rc}): ${command}")
  endif()
endfunction()

function(werror_setting out)
  file(STRINGS "${WORK_DIR}/CMakeCache.txt" entry REGEX "^TERVANE_WERROR:")
  set(${out} "${entry}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
# Configured as a user would by hand, with only the library to build.
run("${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${WORK_DIR}" -G "${GENERATOR}"
  "-DCMAKE_CXX_COMPILER=${CXX}" -DTERVANE_WERROR=OFF
  -DTERVANE_BUILD_TESTS=OFF -DTERVANE_BUILD_TOOLS=OFF
  -DTERVANE_BUILD_EXAMPLES=OFF -DTERVANE_BUILD_BENCHMARKS=OFF
  -DTERVANE_BUILD_FUZZERS=OFF -DTERVANE_INSTALL=OFF)
werror_setting(before)
if(NOT before STREQUAL "TERVANE_WERROR:BOOL=OFF")
  message(FATAL_ERROR "the set-up did not turn TERVANE_WERROR off: ${before}")
endif()

run("${MAKE}" --no-print-directory -C "${SOURCE_DIR}" "BUILD_DIR=${WORK_DIR}"
  configure)
werror_setting(after)
if(NOT after STREQUAL "TERVANE_WERROR:BOOL=ON")
  message(FATAL_ERROR
    "make configure left ${WORK_DIR} with \\"${after}\\": `make test` would "
    "build without warnings as errors")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
