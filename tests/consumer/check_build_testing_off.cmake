# Fails unless a top-level build configured with -DBUILD_TESTING=OFF has no
# test program, fuzz target or benchmark, and no ctest entry, while it keeps
# the library, its frame codec and the tool. Run with `cmake -P`,
# -DSOURCE_DIR=<the tervane sources> -DWORK_DIR=<a scratch folder>
# -DGENERATOR=... -DCXX=...
#
# The targets are read from CMake's file API (the codemodel), so the check
# holds for any generator.

cmake_minimum_required(VERSION 3.16)

file(REMOVE_RECURSE "${WORK_DIR}")
file(WRITE "${WORK_DIR}/.cmake/api/v1/query/codemodel-v2" "")
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${WORK_DIR}"
  -G "${GENERATOR}" "-DCMAKE_CXX_COMPILER=${CXX}" -DBUILD_TESTING=OFF
  OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring with BUILD_TESTING=OFF failed:\n${output}")
endif()

file(GLOB index "${WORK_DIR}/.cmake/api/v1/reply/index-*.json")
file(READ "${index}" index)
string(JSON codemodel_file GET "${index}" reply "codemodel-v2" jsonFile)
file(READ "${WORK_DIR}/.cmake/api/v1/reply/${codemodel_file}" codemodel)

# Every target of the first configuration, with the source folder that
# defines it.
string(JSON configuration GET "${codemodel}" configurations 0)
string(JSON directory_count LENGTH "${configuration}" directories)
string(JSON target_count LENGTH "${configuration}" targets)
set(targets "")
set(unwanted "")
if(target_count GREATER 0)
  math(EXPR last "${target_count} - 1")
  foreach(i RANGE ${last})
    string(JSON name GET "${configuration}" targets ${i} name)
    string(JSON directory GET "${configuration}" targets ${i} directoryIndex)
    string(JSON folder GET "${configuration}" directories ${directory} source)
    list(APPEND targets "${name}")
    if(folder MATCHES "^(tests|fuzz|bench)(/|$)" OR
       name MATCHES "(_test|_bench)$|^fuzz_")
      list(APPEND unwanted "${name} (${folder})")
    endif()
  endforeach()
endif()
if(unwanted)
  list(JOIN unwanted "\n  " unwanted)
  message(FATAL_ERROR
    "BUILD_TESTING=OFF still defines test targets:\n  ${unwanted}")
endif()
foreach(name IN ITEMS tervane tervane_frame tervane_cli)
  if(NOT name IN_LIST targets)
    message(FATAL_ERROR "BUILD_TESTING=OFF lost the target ${name}; "
      "targets: ${targets}")
  endif()
endforeach()

execute_process(COMMAND "${CMAKE_CTEST_COMMAND}" -N --test-dir "${WORK_DIR}"
  OUTPUT_VARIABLE listed RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT listed MATCHES "Total Tests: 0")
  message(FATAL_ERROR "BUILD_TESTING=OFF still has ctest entries:\n${listed}")
endif()
message(STATUS "BUILD_TESTING=OFF: ${target_count} targets, none a test")
