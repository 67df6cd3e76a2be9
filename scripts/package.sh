#!/usr/bin/env bash
# Builds the Debian package keelmend_<version>_<arch>.deb: a Release build of
# the two programs into build-package/ (or $KEELMEND_PACKAGE_DIR) with
# Debian's hardening flags, packed by CPack. Prints the package's path.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KEELMEND_PACKAGE_DIR:-$top/build-package}

bash "$top/scripts/install-deps.sh" --package >&2

# Debian's compiler and linker flags (fortify, stack protector, relro, bind
# now), without -g: the programs are stripped anyway. Taken in the top of
# the checkout, whose path they map away.
cd "$top"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
cxxflags=${cxxflags//-g /}
ldflags=$(dpkg-buildflags --get LDFLAGS)

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX=/usr \
  -DKEELMEND_BUILD_TESTS=OFF -DKEELMEND_HELP_FROM_SOURCE=OFF \
  "-DCMAKE_CXX_FLAGS=$cxxflags" "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" \
  "${launcher[@]}" >&2
cmake --build "$build" -j "$(nproc)" >&2
rm -f "$build"/keelmend_*.deb
(cd "$build" && cpack -G DEB >&2)
ls "$build"/keelmend_*.deb
