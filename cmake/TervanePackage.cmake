# Debian packages of the install components, with CPack's DEB generator
# (`make package` runs it through scripts/package.sh; `cpack -G DEB` in a
# configured build folder does the same):
#
#   libtervane<soversion>  tervane_runtime: the shared libraries, with the
#                          licence (libtervane0.2 while the soname is
#                          libtervane.so.0.2)
#   libtervane-dev         tervane_development: the headers, the .so links,
#                          the CMake and pkg-config packages, the README, the
#                          CHANGELOG and docs/ with the JSON Schema
#   tervane-tools          tervane_tools: bin/tervane and tervane(1)
#
# Each package carries the Debian copyright file and a changelog.Debian.gz
# under /usr/share/doc/<package>/; they are installed by CPack alone
# (EXCLUDE_FROM_ALL), not by `cmake --install`. The runtime package depends
# on what dpkg-shlibdeps finds and provides a shlibs file; the others depend
# on it at the same version. Binaries are stripped, the manual page is
# compressed as Debian wants (cmake/debian/compress_manuals.cmake).
#
# Included by the top-level CMakeLists.txt for a shared build on Linux with
# the install rules on; it sets TERVANE_DEB_PACKAGES, which the package test
# looks for.

set(TERVANE_DEB_MAINTAINER "tervane maintainers <maintainers@tervane.example.org>"
  CACHE STRING "The Maintainer field of the Debian packages")
set(TERVANE_DEB_RELEASE "1" CACHE STRING
  "The Debian revision of the packages (the part after the version's dash)")

# Debian names a shared library's package after its soname: libtervane.so.0.2
# is libtervane0.2.
set(TERVANE_DEB_RUNTIME_PACKAGE "libtervane${TERVANE_SOVERSION}")
set(TERVANE_DEB_DEV_PACKAGE "libtervane-dev")
set(TERVANE_DEB_TOOLS_PACKAGE "tervane-tools")
set(TERVANE_DEB_VERSION "${PROJECT_VERSION}-${TERVANE_DEB_RELEASE}")

# --- copyright and changelog.Debian.gz of each package -----------------------

set(_tervane_deb_dir "${PROJECT_BINARY_DIR}/debian")
configure_file("${PROJECT_SOURCE_DIR}/cmake/debian/copyright.in"
  "${_tervane_deb_dir}/copyright" @ONLY)

# The entry's date is the configure time, or SOURCE_DATE_EPOCH when set.
string(TIMESTAMP TERVANE_DEB_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file("${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in"
  "${_tervane_deb_dir}/changelog.Debian" @ONLY)
find_program(TERVANE_GZIP gzip)
if(TERVANE_GZIP)
  # -n leaves out the name and time, so the same text gives the same bytes.
  execute_process(COMMAND "${TERVANE_GZIP}" -9 -n -c
      "${_tervane_deb_dir}/changelog.Debian"
    OUTPUT_FILE "${_tervane_deb_dir}/changelog.Debian.gz"
    RESULT_VARIABLE _tervane_gzip_rc)
  if(NOT _tervane_gzip_rc EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${_tervane_deb_dir}/changelog.Debian")
  endif()
else()
  message(STATUS "gzip not found: the Debian packages cannot be built")
endif()

set(_tervane_deb_components tervane_runtime tervane_development)
if(TERVANE_BUILD_TOOLS)
  list(APPEND _tervane_deb_components tervane_tools)
endif()
foreach(component IN LISTS _tervane_deb_components)
  if(component STREQUAL "tervane_runtime")
    set(package "${TERVANE_DEB_RUNTIME_PACKAGE}")
  elseif(component STREQUAL "tervane_development")
    set(package "${TERVANE_DEB_DEV_PACKAGE}")
  else()
    set(package "${TERVANE_DEB_TOOLS_PACKAGE}")
  endif()
  install(FILES "${_tervane_deb_dir}/copyright"
      "${_tervane_deb_dir}/changelog.Debian.gz"
    DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}"
    COMPONENT ${component}
    EXCLUDE_FROM_ALL)
endforeach()

# --- CPack -------------------------------------------------------------------

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tervane)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${TERVANE_DEB_MAINTAINER}")
set(CPACK_PACKAGE_VENDOR "the tervane authors")
# CPack puts a summary that is not its default before each component's
# description; each of ours has a summary of its own.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_NAME} built using CMake")
# The DEB generator installs under /usr (its default packaging prefix).
set(CPACK_STRIP_FILES ON)
# Folders CPack makes are 0755 whatever the umask; files are installed 0644
# (0755 for programs), and CMake leaves the executable bit off shared
# libraries on Debian (CMAKE_INSTALL_SO_NO_EXE).
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE
  GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PRE_BUILD_SCRIPTS
  "${PROJECT_SOURCE_DIR}/cmake/debian/compress_manuals.cmake")
set(CPACK_COMPONENTS_ALL ${_tervane_deb_components})
# CPack's `package_source` target: the sources as a tarball, without git's
# folder or build folders.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\.git/" "/\\.git$" "/build[^/]*/")

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE "${TERVANE_DEB_RELEASE}")
set(CPACK_DEBIAN_PACKAGE_SOURCE tervane)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# A shlibs file for each package with a shared library (the runtime one):
# a program linked with libtervane.so.0.2 needs this version or a later one.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

# CPack indents these (a line of their own in the control file each) and
# turns an empty line into Debian's paragraph break.
set(_tervane_deb_about
  "tervane carries the messages of an import job between two cooperating\nprograms, a host and a worker: an import request, progress reports, log\nlines, a cancel request and a finish notice, each one JSON object in UTF-16\ntext, with a feature filter of (class id, feature id) pairs and a frame\ncodec for byte streams.")

set(CPACK_DEBIAN_TERVANE_RUNTIME_PACKAGE_NAME "${TERVANE_DEB_RUNTIME_PACKAGE}")
set(CPACK_DEBIAN_TERVANE_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_TERVANE_RUNTIME_PACKAGE_SHLIBDEPS ON)
# The loader's cache is rebuilt through dpkg's ldconfig trigger. (CPack also
# writes a postinst and a postrm that run ldconfig themselves, for any
# library under /usr/lib: redundant, and harmless.)
set(CPACK_DEBIAN_TERVANE_RUNTIME_PACKAGE_CONTROL_EXTRA
  "${PROJECT_SOURCE_DIR}/cmake/debian/triggers")
set(CPACK_DEBIAN_TERVANE_RUNTIME_DESCRIPTION
  "import-job messages as UTF-16 JSON text (shared library)\n${_tervane_deb_about}\n\nThis package holds the shared libraries.")

set(CPACK_DEBIAN_TERVANE_DEVELOPMENT_PACKAGE_NAME "${TERVANE_DEB_DEV_PACKAGE}")
set(CPACK_DEBIAN_TERVANE_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_TERVANE_DEVELOPMENT_PACKAGE_DEPENDS
  "${TERVANE_DEB_RUNTIME_PACKAGE} (= ${TERVANE_DEB_VERSION})")
set(CPACK_DEBIAN_TERVANE_DEVELOPMENT_DESCRIPTION
  "import-job messages as UTF-16 JSON text (development files)\n${_tervane_deb_about}\n\nThis package holds the headers, the CMake package (find_package(tervane))\nand the pkg-config modules, with the README, the CHANGELOG, the protocol\nreference and its JSON Schema.")

# The tool links the library of the runtime package, which dpkg-shlibdeps
# finds in the build folder; the dependency on it is stated here.
set(CPACK_DEBIAN_TERVANE_TOOLS_PACKAGE_NAME "${TERVANE_DEB_TOOLS_PACKAGE}")
set(CPACK_DEBIAN_TERVANE_TOOLS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TERVANE_TOOLS_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_TERVANE_TOOLS_PACKAGE_DEPENDS
  "${TERVANE_DEB_RUNTIME_PACKAGE} (= ${TERVANE_DEB_VERSION})")
get_target_property(_tervane_library_dir tervane BINARY_DIR)
get_target_property(_tervane_frame_dir tervane_frame BINARY_DIR)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
  "${_tervane_library_dir}" "${_tervane_frame_dir}")
set(CPACK_DEBIAN_TERVANE_TOOLS_DESCRIPTION
  "make and read tervane message texts from the command line\n${_tervane_deb_about}\n\nThis package holds the tervane tool, which encodes and decodes message\ntexts and queries feature filters, with its manual page.")

include(CPack)
set(TERVANE_DEB_PACKAGES ON)
