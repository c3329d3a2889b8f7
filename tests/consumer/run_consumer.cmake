# Drives one consumer test, run with `cmake -P`:
#
#   -DMODE=install  PREFIX, BUILD_DIR, CONFIG: installs the build into PREFIX,
#                   removing what an earlier run left there. With SOURCE_DIR
#                   and DOCDIR (relative to the prefix), checks that LICENSE,
#                   README.md, CHANGELOG.md and every file of docs/ are
#                   installed there, unchanged; with MANUAL (relative to the
#                   prefix) too, that the manual page is there.
#   -DMODE=project  PROJECT_DIR, WORK_DIR and the project's own cache
#                   settings in CACHE_ARGS (a |-separated list): configures,
#                   builds and runs the project's programs (send_receive,
#                   version_check, frame_round_trip). LIBRARY_PATH, when
#                   set, is put on the loader's path for the run (pkg-config
#                   gives -L, not a run path). LINKED=shared or static checks
#                   with READELF that the programs load libtervane (and
#                   frame_round_trip libtervane_frame), or not.
#   -DMODE=moved    PREFIX, BUILD_DIR, CONFIG, VERSION: installs the build,
#                   moves the prefix and runs its bin/tervane (--help, then
#                   --version, which must print VERSION) with no loader path.
#   -DMODE=mixed    PREFIX, BUILD_DIR, CONFIG, TYPE (this build's: SHARED or
#                   STATIC), SOURCE_DIR, WORK_DIR, VERSION, CONSUMER_DIR,
#                   LIBDIR, PKGCONFIG_DIR, READELF, PKG_CONFIG: builds the library of the other type
#                   from SOURCE_DIR, installs both into one prefix and checks
#                   that find_package and pkg-config each give either type
#                   when asked, and the shared one by default.
#   -DMODE=debian   BUILD_DIR, WORK_DIR, CPACK, LIBDIR, VERSION, PKG_CONFIG,
#                   READELF, CONSUMER_DIR: builds the Debian packages of the build
#                   with CPack, extracts them into a scratch root (dpkg-deb
#                   -x, nothing is installed into the machine), checks that
#                   each package has its copyright file and changelog, then
#                   builds and runs the consumer projects against that root
#                   through find_package and pkg-config, and runs the tool.
#                   Says "skipped" when dpkg-deb or the package tools
#                   CPack uses are missing.
#
# Projects are configured with GENERATOR, CXX, CXX_FLAGS, CONFIG and built
# with JOBS, so that they build as this build does (a sanitizer's flags, say).
# A cross build adds TOOLCHAIN, its toolchain file, and EMULATOR, the
# |-separated command that runs its programs (Wine, whose loader path is
# WINEPATH).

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

function(install_build build_dir prefix)
  run("${CMAKE_COMMAND}" --install "${build_dir}" --prefix "${prefix}"
    ${config_args})
endfunction()

# Fails unless `program` loads `library` (linked = shared) or does not
# (linked = static).
function(check_linked program linked library)
  execute_process(COMMAND "${READELF}" -d "${program}"
    OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${READELF} -d failed on ${program}")
  endif()
  if(dynamic MATCHES "NEEDED[^\n]*\\[${library}\\.")
    set(loads TRUE)
  else()
    set(loads FALSE)
  endif()
  if(linked STREQUAL "shared" AND NOT loads)
    message(FATAL_ERROR "${program} does not load ${library}:\n${dynamic}")
  elseif(linked STREQUAL "static" AND loads)
    message(FATAL_ERROR "${program} loads ${library}:\n${dynamic}")
  endif()
endfunction()

# consume(PROJECT_DIR WORK_DIR [LIBRARY_PATH path] [LINKED type]
#         [ENV name=value...] [CACHE_ARGS arg...])
function(consume project_dir work_dir)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "LIBRARY_PATH;LINKED"
    "ENV;CACHE_ARGS")
  file(REMOVE_RECURSE "${work_dir}")
  string(REPLACE "|" ";" emulator "${EMULATOR}")
  if(DEFINED TOOLCHAIN AND NOT TOOLCHAIN STREQUAL "")
    list(APPEND arg_CACHE_ARGS "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}")
  endif()
  run("${CMAKE_COMMAND}" -E env ${arg_ENV} --
    "${CMAKE_COMMAND}" -S "${project_dir}" -B "${work_dir}"
    -G "${GENERATOR}"
    "-DCMAKE_CXX_COMPILER=${CXX}"
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
    "-DCMAKE_BUILD_TYPE=${CONFIG}"
    "-DTERVANE_EXPECTED_VERSION=${VERSION}"
    ${arg_CACHE_ARGS})
  run("${CMAKE_COMMAND}" --build "${work_dir}" ${config_args}
    --parallel "${JOBS}")
  foreach(name IN ITEMS send_receive version_check frame_round_trip)
    file(GLOB_RECURSE programs "${work_dir}/${name}" "${work_dir}/${name}.exe")
    if(NOT programs)
      message(FATAL_ERROR "no ${name} program in ${work_dir}")
    endif()
    list(GET programs 0 program)
    if(DEFINED arg_LINKED)
      check_linked("${program}" "${arg_LINKED}" libtervane)
      if(name STREQUAL "frame_round_trip")
        check_linked("${program}" "${arg_LINKED}" libtervane_frame)
      endif()
    endif()
    if(DEFINED arg_LIBRARY_PATH AND emulator)
      run("${CMAKE_COMMAND}" -E env "WINEPATH=${arg_LIBRARY_PATH}"
        ${emulator} "${program}")
    elseif(DEFINED arg_LIBRARY_PATH)
      run("${CMAKE_COMMAND}" -E env
        "LD_LIBRARY_PATH=${arg_LIBRARY_PATH}:$ENV{LD_LIBRARY_PATH}" "${program}")
    else()
      run(${emulator} "${program}")
    endif()
  endforeach()
endfunction()

if(MODE STREQUAL "install")
  file(REMOVE_RECURSE "${PREFIX}")
  install_build("${BUILD_DIR}" "${PREFIX}")
  if(DEFINED SOURCE_DIR AND DEFINED DOCDIR AND NOT IS_ABSOLUTE "${DOCDIR}")
    file(GLOB_RECURSE documents RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/docs/*")
    foreach(document IN LISTS documents ITEMS LICENSE README.md CHANGELOG.md)
      set(installed "${PREFIX}/${DOCDIR}/${document}")
      if(NOT EXISTS "${installed}")
        message(FATAL_ERROR "${document} is not installed: no ${installed}")
      endif()
      file(SHA256 "${SOURCE_DIR}/${document}" source_hash)
      file(SHA256 "${installed}" installed_hash)
      if(NOT source_hash STREQUAL installed_hash)
        message(FATAL_ERROR "${installed} differs from ${document}")
      endif()
    endforeach()
  endif()
  if(DEFINED MANUAL AND NOT EXISTS "${PREFIX}/${MANUAL}")
    message(FATAL_ERROR "no manual page installed: no ${PREFIX}/${MANUAL}")
  endif()

elseif(MODE STREQUAL "project")
  string(REPLACE "|" ";" cache_args "${CACHE_ARGS}")
  set(extra "")
  if(DEFINED LIBRARY_PATH)
    list(APPEND extra LIBRARY_PATH "${LIBRARY_PATH}")
  endif()
  if(DEFINED LINKED)
    list(APPEND extra LINKED "${LINKED}")
  endif()
  consume("${PROJECT_DIR}" "${WORK_DIR}" ${extra} CACHE_ARGS ${cache_args})

elseif(MODE STREQUAL "moved")
  file(REMOVE_RECURSE "${PREFIX}" "${PREFIX}-moved")
  install_build("${BUILD_DIR}" "${PREFIX}")
  file(RENAME "${PREFIX}" "${PREFIX}-moved")
  set(tool "${PREFIX}-moved/bin/tervane")
  run("${CMAKE_COMMAND}" -E env --unset=LD_LIBRARY_PATH "${tool}" --help)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env --unset=LD_LIBRARY_PATH
      "${tool}" --version
    OUTPUT_VARIABLE printed OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT printed STREQUAL "tervane ${VERSION}")
    message(FATAL_ERROR
      "${tool} --version: exit ${rc}, printed \"${printed}\", "
      "not \"tervane ${VERSION}\"")
  endif()

elseif(MODE STREQUAL "mixed")
  if(TYPE STREQUAL "SHARED")
    set(other_shared OFF)
  else()
    set(other_shared ON)
  endif()
  # The other type, the libraries alone (the message library and the frame
  # codec, which install together).
  set(other_build "${WORK_DIR}/other-build")
  file(REMOVE_RECURSE "${PREFIX}" "${other_build}")
  run("${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${other_build}"
    -G "${GENERATOR}"
    "-DCMAKE_CXX_COMPILER=${CXX}"
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
    "-DCMAKE_BUILD_TYPE=${CONFIG}"
    "-DBUILD_SHARED_LIBS=${other_shared}"
    -DTERVANE_BUILD_TESTS=OFF -DTERVANE_BUILD_TOOLS=OFF
    -DTERVANE_BUILD_EXAMPLES=OFF -DTERVANE_BUILD_BENCHMARKS=OFF
    -DTERVANE_BUILD_FUZZERS=OFF -DTERVANE_INSTALL=ON)
  run("${CMAKE_COMMAND}" --build "${other_build}" ${config_args}
    --parallel "${JOBS}" --target tervane tervane_frame)
  # Both orders of installing give the same prefix; this one installs the
  # other build second, over the shared files of this one.
  install_build("${BUILD_DIR}" "${PREFIX}")
  install_build("${other_build}" "${PREFIX}")

  set(cmake_find "-DCMAKE_PREFIX_PATH=${PREFIX}"
    -DCMAKE_FIND_PACKAGE_NO_PACKAGE_REGISTRY=ON)
  consume("${CONSUMER_DIR}/find_package" "${WORK_DIR}/find_shared"
    LINKED shared CACHE_ARGS ${cmake_find} -Dtervane_SHARED_LIBS=ON
      -DTERVANE_EXPECTED_TYPE=SHARED)
  consume("${CONSUMER_DIR}/find_package" "${WORK_DIR}/find_static"
    LINKED static CACHE_ARGS ${cmake_find} -Dtervane_SHARED_LIBS=OFF
      -DTERVANE_EXPECTED_TYPE=STATIC)
  consume("${CONSUMER_DIR}/find_package" "${WORK_DIR}/find_default"
    LINKED shared CACHE_ARGS ${cmake_find} -DTERVANE_EXPECTED_TYPE=SHARED)

  set(lib_dir "${PREFIX}/${LIBDIR}")
  set(pc_env "PKG_CONFIG_PATH=${PREFIX}/${PKGCONFIG_DIR}")
  consume("${CONSUMER_DIR}/pkg_config" "${WORK_DIR}/pc_shared"
    LINKED shared LIBRARY_PATH "${lib_dir}" ENV ${pc_env}
    CACHE_ARGS "-DPKG_CONFIG_EXECUTABLE=${PKG_CONFIG}"
      -DTERVANE_PC_MODULE=tervane -DTERVANE_FRAME_PC_MODULE=tervane-frame)
  consume("${CONSUMER_DIR}/pkg_config" "${WORK_DIR}/pc_static"
    LINKED static ENV ${pc_env}
    CACHE_ARGS "-DPKG_CONFIG_EXECUTABLE=${PKG_CONFIG}"
      -DTERVANE_PC_MODULE=tervane-static
      -DTERVANE_FRAME_PC_MODULE=tervane-frame-static)

elseif(MODE STREQUAL "debian")
  foreach(tool IN ITEMS dpkg-deb dpkg-shlibdeps file gzip)
    find_program(found_${tool} ${tool})
    if(NOT found_${tool})
      message(STATUS "skipped: no ${tool} here to build or open Debian packages")
      return()
    endif()
  endforeach()
  set(out "${WORK_DIR}/packages")
  set(root "${WORK_DIR}/root")
  file(REMOVE_RECURSE "${WORK_DIR}")
  set(cpack_config "")
  if(NOT CONFIG STREQUAL "")
    set(cpack_config -C "${CONFIG}")
  endif()
  run("${CPACK}" -G DEB --config "${BUILD_DIR}/CPackConfig.cmake" -B "${out}"
    ${cpack_config})
  file(GLOB debs "${out}/*.deb")
  list(LENGTH debs count)
  if(count LESS 3)
    message(FATAL_ERROR "CPack made ${count} packages, not 3: ${debs}")
  endif()
  foreach(deb IN LISTS debs)
    run(dpkg-deb -x "${deb}" "${root}")
    execute_process(COMMAND dpkg-deb -f "${deb}" Package
      OUTPUT_VARIABLE package OUTPUT_STRIP_TRAILING_WHITESPACE)
    foreach(file IN ITEMS copyright changelog.Debian.gz)
      if(NOT EXISTS "${root}/usr/share/doc/${package}/${file}")
        message(FATAL_ERROR "${deb} has no /usr/share/doc/${package}/${file}")
      endif()
    endforeach()
  endforeach()
  foreach(file IN ITEMS share/man/man1/tervane.1.gz
      share/doc/tervane/docs/tervane.schema.json
      "${LIBDIR}/pkgconfig/tervane.pc" "${LIBDIR}/cmake/tervane/tervaneConfig.cmake")
    if(NOT EXISTS "${root}/usr/${file}")
      message(FATAL_ERROR "no package holds /usr/${file}")
    endif()
  endforeach()

  set(lib_dir "${root}/usr/${LIBDIR}")
  consume("${CONSUMER_DIR}/find_package" "${WORK_DIR}/find_package"
    LINKED shared
    CACHE_ARGS "-DCMAKE_PREFIX_PATH=${root}/usr"
      -DCMAKE_FIND_PACKAGE_NO_PACKAGE_REGISTRY=ON)
  consume("${CONSUMER_DIR}/pkg_config" "${WORK_DIR}/pkg_config"
    LINKED shared LIBRARY_PATH "${lib_dir}"
    ENV "PKG_CONFIG_PATH=${lib_dir}/pkgconfig"
    CACHE_ARGS "-DPKG_CONFIG_EXECUTABLE=${PKG_CONFIG}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env "LD_LIBRARY_PATH=${lib_dir}"
      "${root}/usr/bin/tervane" --version
    OUTPUT_VARIABLE printed OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT printed STREQUAL "tervane ${VERSION}")
    message(FATAL_ERROR "the packaged tervane --version: exit ${rc}, "
      "printed \"${printed}\", not \"tervane ${VERSION}\"")
  endif()

else()
  message(FATAL_ERROR "MODE must be install, project, moved, mixed or debian")
endif()
