# Drives one consumer test, run with `cmake -P`:
#
#   -DMODE=install  PREFIX, BUILD_DIR, CONFIG: installs the build into PREFIX,
#                   removing what an earlier run left there.
#   -DMODE=project  PROJECT_DIR, WORK_DIR, GENERATOR, CXX, CXX_FLAGS, CONFIG,
#                   JOBS and the project's own cache settings in CACHE_ARGS
#                   (a |-separated list): configures, builds and runs the
#                   project's send_receive program. LIBRARY_PATH, when set, is
#                   put on the loader's path for the run (pkg-config gives -L,
#                   not a run path).

cmake_minimum_required(VERSION 3.16)

# An empty CONFIG (no build type) passes no --config.
set(config_args "")
if(NOT CONFIG STREQUAL "")
  set(config_args --config "${CONFIG}")
endif()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "failed (${rc}): ${command}")
  endif()
endfunction()

if(MODE STREQUAL "install")
  file(REMOVE_RECURSE "${PREFIX}")
  run("${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
    ${config_args})
elseif(MODE STREQUAL "project")
  file(REMOVE_RECURSE "${WORK_DIR}")
  string(REPLACE "|" ";" cache_args "${CACHE_ARGS}")
  run("${CMAKE_COMMAND}" -S "${PROJECT_DIR}" -B "${WORK_DIR}"
    -G "${GENERATOR}"
    "-DCMAKE_CXX_COMPILER=${CXX}"
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
    "-DCMAKE_BUILD_TYPE=${CONFIG}"
    ${cache_args})
  run("${CMAKE_COMMAND}" --build "${WORK_DIR}" ${config_args}
    --parallel "${JOBS}")
  file(GLOB_RECURSE programs "${WORK_DIR}/send_receive" "${WORK_DIR}/send_receive.exe")
  if(NOT programs)
    message(FATAL_ERROR "no send_receive program in ${WORK_DIR}")
  endif()
  list(GET programs 0 program)
  if(DEFINED LIBRARY_PATH)
    run("${CMAKE_COMMAND}" -E env
      "LD_LIBRARY_PATH=${LIBRARY_PATH}:$ENV{LD_LIBRARY_PATH}" "${program}")
  else()
    run("${program}")
  endif()
else()
  message(FATAL_ERROR "MODE must be install or project")
endif()
