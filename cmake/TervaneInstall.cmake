# Install rules and the CMake and pkg-config packages of the library.
#
# `cmake --install` puts the public headers (include/ and the generated
# quarn/tervane/version.h), the library with its VERSION/SOVERSION links,
# LICENSE, README.md, CHANGELOG.md and docs/ (with the JSON Schema) under
# <docdir>, the CMake package
#
#   <libdir>/cmake/tervane/tervaneConfig.cmake            find_package(tervane)
#   <libdir>/cmake/tervane/tervaneConfigVersion.cmake
#   <libdir>/cmake/tervane/tervane-shared-targets*.cmake  tervane::tervane and
#                                                        tervane::frame,
#   <libdir>/cmake/tervane/tervane-static-targets*.cmake  one file per type
#
# and the pkg-config files of its type: <libdir>/pkgconfig/tervane.pc and
# tervane-frame.pc (the frame codec) for the shared libraries,
# tervane-static.pc and tervane-frame-static.pc for the static ones. A shared
# and a static build may so be installed into one prefix, as distributions
# ship them: the headers, tervaneConfig.cmake and the version file are the
# same for both, and each type has files of its own. tervaneConfig.cmake
# picks the type (see cmake/tervaneConfig.cmake.in). The build tree is a
# package too: point tervane_DIR (or CMAKE_PREFIX_PATH) at the build
# directory.

include(CMakePackageConfigHelpers)

set(TERVANE_CMAKE_INSTALL_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/tervane"
  CACHE STRING "Where the CMake package goes, relative to the prefix")
set(TERVANE_PKGCONFIG_INSTALL_DIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig"
  CACHE STRING "Where tervane.pc goes, relative to the prefix")

string(TOLOWER "${TERVANE_LIBRARY_TYPE}" _tervane_type)
set(_tervane_export "tervane-${_tervane_type}-targets")

# What a consumer of the static library links besides the archive: the
# packages that `tervane` links privately (see the root CMakeLists.txt).
# tervaneConfig.cmake finds them with find_dependency, tervane-static.pc
# requires them. It links none today: the list stays for the day one comes.
set(TERVANE_STATIC_DEPENDENCIES "")
set(TERVANE_CONFIG_STATIC_DEPENDENCIES "")
foreach(_dependency IN LISTS TERVANE_STATIC_DEPENDENCIES)
  string(APPEND TERVANE_CONFIG_STATIC_DEPENDENCIES
    "  find_dependency(${_dependency} CONFIG)\n")
endforeach()

# --- Library, headers, licence ------------------------------------------------

install(TARGETS tervane tervane_frame
  EXPORT ${_tervane_export}
  RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT tervane_runtime
  LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT tervane_runtime
    NAMELINK_COMPONENT tervane_development
  ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT tervane_development
  INCLUDES DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")

# Only include/ is public; private headers stay beside their sources.
install(DIRECTORY "${PROJECT_SOURCE_DIR}/include/"
  DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}"
  COMPONENT tervane_development
  FILES_MATCHING PATTERN "*.h")
install(FILES "${TERVANE_VERSION_HEADER}"
  DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/quarn/tervane"
  COMPONENT tervane_development)

install(FILES "${PROJECT_SOURCE_DIR}/LICENSE"
  DESTINATION "${CMAKE_INSTALL_DOCDIR}"
  COMPONENT tervane_runtime)

# The documentation a team reads: the README and the CHANGELOG beside the
# licence, and docs/ (the protocol, its JSON Schema, the reports) in a
# folder of the same name, so that the README's links hold.
install(FILES "${PROJECT_SOURCE_DIR}/README.md" "${PROJECT_SOURCE_DIR}/CHANGELOG.md"
  DESTINATION "${CMAKE_INSTALL_DOCDIR}"
  COMPONENT tervane_development)
install(DIRECTORY "${PROJECT_SOURCE_DIR}/docs/"
  DESTINATION "${CMAKE_INSTALL_DOCDIR}/docs"
  COMPONENT tervane_development)

# --- CMake package -----------------------------------------------------------

install(EXPORT ${_tervane_export}
  NAMESPACE tervane::
  DESTINATION "${TERVANE_CMAKE_INSTALL_DIR}"
  COMPONENT tervane_development)

configure_package_config_file(
  "${PROJECT_SOURCE_DIR}/cmake/tervaneConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/cmake/install/tervaneConfig.cmake"
  INSTALL_DESTINATION "${TERVANE_CMAKE_INSTALL_DIR}"
  NO_SET_AND_CHECK_MACRO
  NO_CHECK_REQUIRED_COMPONENTS_MACRO)

# Before 1.0 a minor version may change the interface (the soname carries it,
# see the root CMakeLists.txt); from 1.0 on the major version does.
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(_tervane_compatibility SameMinorVersion)
else()
  set(_tervane_compatibility SameMajorVersion)
endif()
write_basic_package_version_file(
  "${PROJECT_BINARY_DIR}/tervaneConfigVersion.cmake"
  VERSION "${PROJECT_VERSION}"
  COMPATIBILITY ${_tervane_compatibility})

install(FILES
  "${PROJECT_BINARY_DIR}/cmake/install/tervaneConfig.cmake"
  "${PROJECT_BINARY_DIR}/tervaneConfigVersion.cmake"
  DESTINATION "${TERVANE_CMAKE_INSTALL_DIR}"
  COMPONENT tervane_development)

# The build tree as a package: the targets file and a config beside the
# version file, in the build directory itself.
export(EXPORT ${_tervane_export}
  NAMESPACE tervane::
  FILE "${PROJECT_BINARY_DIR}/${_tervane_export}.cmake")
configure_package_config_file(
  "${PROJECT_SOURCE_DIR}/cmake/tervaneConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/tervaneConfig.cmake"
  INSTALL_DESTINATION "${PROJECT_BINARY_DIR}"
  INSTALL_PREFIX "${PROJECT_BINARY_DIR}"
  NO_SET_AND_CHECK_MACRO
  NO_CHECK_REQUIRED_COMPONENTS_MACRO)

# --- pkg-config --------------------------------------------------------------

# The prefix is found from where the .pc file lies, so the installed tree can
# be moved or installed with `cmake --install --prefix`; every other path is
# `${prefix}` joined with its GNUInstallDirs directory, or taken as it stands
# when that directory is absolute.
if(IS_ABSOLUTE "${TERVANE_PKGCONFIG_INSTALL_DIR}")
  set(TERVANE_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  set(TERVANE_PC_PREFIX "\${pcfiledir}")
  set(_up "${TERVANE_PKGCONFIG_INSTALL_DIR}")
  while(NOT _up STREQUAL "" AND NOT _up STREQUAL ".")
    string(APPEND TERVANE_PC_PREFIX "/..")
    get_filename_component(_up "${_up}" DIRECTORY)
  endwhile()
endif()

function(tervane_join_prefix out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "\${prefix}/${dir}" PARENT_SCOPE)
  endif()
endfunction()
tervane_join_prefix(TERVANE_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
tervane_join_prefix(TERVANE_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")

# The shared library is tervane.pc. The static one is tervane-static.pc: it
# names the archive by its path, so that the linker cannot take a shared
# library beside it, and requires the static dependencies with or without
# --static, since every link of the archive needs them.
if(TERVANE_LIBRARY_TYPE STREQUAL "STATIC")
  set(TERVANE_PC_NAME tervane-static)
  set(TERVANE_PC_DESCRIPTION "${PROJECT_DESCRIPTION} (static library)")
  list(JOIN TERVANE_STATIC_DEPENDENCIES ", " TERVANE_PC_REQUIRES)
  set(TERVANE_PC_CFLAGS_EXTRA " -DTERVANE_STATIC_DEFINE")
  set(TERVANE_PC_LIBS
    "\${libdir}/${CMAKE_STATIC_LIBRARY_PREFIX}tervane${CMAKE_STATIC_LIBRARY_SUFFIX}")
else()
  set(TERVANE_PC_NAME tervane)
  set(TERVANE_PC_DESCRIPTION "${PROJECT_DESCRIPTION}")
  set(TERVANE_PC_REQUIRES "")
  set(TERVANE_PC_CFLAGS_EXTRA "")
  set(TERVANE_PC_LIBS "-L\${libdir} -ltervane")
endif()

configure_file("${PROJECT_SOURCE_DIR}/cmake/tervane.pc.in"
  "${PROJECT_BINARY_DIR}/${TERVANE_PC_NAME}.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/${TERVANE_PC_NAME}.pc"
  DESTINATION "${TERVANE_PKGCONFIG_INSTALL_DIR}"
  COMPONENT tervane_development)

# The frame codec has a module of its own in the same way: tervane-frame.pc,
# or tervane-frame-static.pc for the static build. It needs nothing else (not
# the message library either), so it requires nothing.
if(TERVANE_LIBRARY_TYPE STREQUAL "STATIC")
  set(TERVANE_PC_NAME tervane-frame-static)
  set(TERVANE_PC_DESCRIPTION
    "Frames of UTF-16 texts on a byte stream, for tervane (static library)")
  set(TERVANE_PC_LIBS
    "\${libdir}/${CMAKE_STATIC_LIBRARY_PREFIX}tervane_frame${CMAKE_STATIC_LIBRARY_SUFFIX}")
else()
  set(TERVANE_PC_NAME tervane-frame)
  set(TERVANE_PC_DESCRIPTION
    "Frames of UTF-16 texts on a byte stream, for tervane")
  set(TERVANE_PC_LIBS "-L\${libdir} -ltervane_frame")
endif()
set(TERVANE_PC_REQUIRES "")
configure_file("${PROJECT_SOURCE_DIR}/cmake/tervane.pc.in"
  "${PROJECT_BINARY_DIR}/${TERVANE_PC_NAME}.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/${TERVANE_PC_NAME}.pc"
  DESTINATION "${TERVANE_PKGCONFIG_INSTALL_DIR}"
  COMPONENT tervane_development)
