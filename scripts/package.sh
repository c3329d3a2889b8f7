#!/usr/bin/env bash
# make package: the Debian packages of the library, its development files
# and the tool (cmake/TervanePackage.cmake), built with CPack's DEB
# generator and checked with lintian, which must report no error.
#
#   build/package/libtervane<soversion>_<version>-1_<arch>.deb
#   build/package/libtervane-dev_<version>-1_<arch>.deb
#   build/package/tervane-tools_<version>-1_<arch>.deb
#
# The build is configured as a Debian package build would be: for /usr, with
# dpkg-buildflags' compiler and linker flags (all hardening on), no build
# type of CMake's own, no run path (the library goes into the system's
# library folder) and no tests. PACKAGE_BUILD_DIR moves it; a folder
# configured before keeps its settings.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh dpkg-dev file lintian

jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
build=${PACKAGE_BUILD_DIR:-build/package}

# hardening=+all adds bindnow and PIE to Debian's default flags.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
if [ ! -f "$build/CMakeCache.txt" ]; then
  CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
    LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=None \
    -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_SKIP_INSTALL_RPATH=ON \
    -DBUILD_TESTING=OFF -DTERVANE_BUILD_EXAMPLES=OFF >/dev/null
fi
cmake --build "$build" -j "$jobs"
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB)

mapfile -t debs < <(find "$build" -maxdepth 1 -name '*.deb' | sort)
[ ${#debs[@]} -gt 0 ] || { echo "package: cpack made no package" >&2; exit 1; }
echo
echo "=== lintian"
# Errors fail; warnings are shown. (Lintian adds a note when run as root.)
rc=0
report=$(lintian --fail-on error "${debs[@]}" 2>&1) || rc=$?
grep -v 'running with root privileges' <<<"$report" || echo "lintian: nothing to report"
if [ "$rc" -ne 0 ]; then
  echo "package: lintian reports errors (exit $rc)" >&2
  exit 1
fi
echo
for deb in "${debs[@]}"; do
  echo "$deb: $(dpkg-deb -f "$deb" Package) $(dpkg-deb -f "$deb" Version)"
done
