# Install rules and the CMake and pkg-config packages of the library.
#
# `cmake --install` puts the public headers (include/ only), the library with
# its VERSION/SOVERSION links, the CMake package
#
#   <libdir>/cmake/tervane/tervaneConfig.cmake          find_package(tervane)
#   <libdir>/cmake/tervane/tervaneConfigVersion.cmake   SameMajorVersion
#   <libdir>/cmake/tervane/tervaneTargets*.cmake        tervane::tervane
#
# and <libdir>/pkgconfig/tervane.pc. The build tree is a package too: point
# tervane_DIR (or CMAKE_PREFIX_PATH) at the build directory.
#
# A static library needs its private dependencies at the consumer's link, so
# the config then looks them up with find_dependency and tervane.pc lists them
# under Requires.private; a shared one keeps them to itself. The list is taken
# from what `tervane` links, so a new private dependency is picked up here
# without an edit as long as it comes as an imported target of a package
# (simdjson::simdjson, absl::<component>).

include(CMakePackageConfigHelpers)

set(TERVANE_CMAKE_INSTALL_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/tervane"
  CACHE STRING "Where the CMake package goes, relative to the prefix")
set(TERVANE_PKGCONFIG_INSTALL_DIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig"
  CACHE STRING "Where tervane.pc goes, relative to the prefix")

# --- Dependencies a static consumer needs -----------------------------------

set(TERVANE_CONFIG_DEPENDENCIES "")
set(TERVANE_PC_REQUIRES_PRIVATE "")
if(TERVANE_LIBRARY_TYPE STREQUAL "STATIC")
  get_target_property(_tervane_links tervane LINK_LIBRARIES)
  set(_tervane_absl_components "")
  foreach(_lib IN LISTS _tervane_links)
    if(_lib STREQUAL "simdjson::simdjson")
      string(APPEND TERVANE_CONFIG_DEPENDENCIES
        "find_dependency(simdjson CONFIG)\n")
      list(APPEND TERVANE_PC_REQUIRES_PRIVATE "simdjson")
    elseif(_lib MATCHES "^absl::(.+)$")
      list(APPEND _tervane_absl_components "${CMAKE_MATCH_1}")
      list(APPEND TERVANE_PC_REQUIRES_PRIVATE "absl_${CMAKE_MATCH_1}")
    elseif(_lib MATCHES "::")
      message(FATAL_ERROR
        "TervaneInstall: tervane links ${_lib}; teach cmake/TervaneInstall.cmake "
        "how a static consumer finds it")
    endif()
  endforeach()
  if(_tervane_absl_components)
    string(APPEND TERVANE_CONFIG_DEPENDENCIES "find_dependency(absl CONFIG)\n")
  endif()
  list(JOIN TERVANE_PC_REQUIRES_PRIVATE ", " TERVANE_PC_REQUIRES_PRIVATE)
  set(TERVANE_PC_CFLAGS_EXTRA " -DTERVANE_STATIC_DEFINE")
else()
  set(TERVANE_PC_CFLAGS_EXTRA "")
endif()

# --- Library and headers -----------------------------------------------------

install(TARGETS tervane
  EXPORT tervaneTargets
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

# --- CMake package -----------------------------------------------------------

install(EXPORT tervaneTargets
  NAMESPACE tervane::
  DESTINATION "${TERVANE_CMAKE_INSTALL_DIR}"
  COMPONENT tervane_development)

configure_package_config_file(
  "${PROJECT_SOURCE_DIR}/cmake/tervaneConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/cmake/install/tervaneConfig.cmake"
  INSTALL_DESTINATION "${TERVANE_CMAKE_INSTALL_DIR}"
  NO_SET_AND_CHECK_MACRO
  NO_CHECK_REQUIRED_COMPONENTS_MACRO)

write_basic_package_version_file(
  "${PROJECT_BINARY_DIR}/tervaneConfigVersion.cmake"
  VERSION "${PROJECT_VERSION}"
  COMPATIBILITY SameMajorVersion)

install(FILES
  "${PROJECT_BINARY_DIR}/cmake/install/tervaneConfig.cmake"
  "${PROJECT_BINARY_DIR}/tervaneConfigVersion.cmake"
  DESTINATION "${TERVANE_CMAKE_INSTALL_DIR}"
  COMPONENT tervane_development)

# The build tree as a package: the targets file and a config beside the
# version file, in the build directory itself.
export(EXPORT tervaneTargets
  NAMESPACE tervane::
  FILE "${PROJECT_BINARY_DIR}/tervaneTargets.cmake")
configure_package_config_file(
  "${PROJECT_SOURCE_DIR}/cmake/tervaneConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/tervaneConfig.cmake"
  INSTALL_DESTINATION "${PROJECT_BINARY_DIR}"
  INSTALL_PREFIX "${PROJECT_BINARY_DIR}"
  NO_SET_AND_CHECK_MACRO
  NO_CHECK_REQUIRED_COMPONENTS_MACRO)

# --- pkg-config --------------------------------------------------------------

# The prefix is found from where tervane.pc lies, so the installed tree can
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

configure_file("${PROJECT_SOURCE_DIR}/cmake/tervane.pc.in"
  "${PROJECT_BINARY_DIR}/tervane.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/tervane.pc"
  DESTINATION "${TERVANE_PKGCONFIG_INSTALL_DIR}"
  COMPONENT tervane_development)
