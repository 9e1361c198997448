#!/usr/bin/env bash
# Prints, one a line, the CMake arguments that give a build Debian's hardening flags
# (dpkg-buildflags with every hardening feature: fortified functions, stack protector,
# read-only relocations bound at start). The optimisation and debug flags stay the build
# type's.
set -euo pipefail
get() {
    DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1" |
        tr ' ' '\n' | grep -Ev '^(-g|-O[0-9s]?|-ffile-prefix-map=.*|)$' | tr '\n' ' ' | sed 's/ $//'
}
echo "-DCMAKE_CXX_FLAGS=$(get CPPFLAGS) $(get CXXFLAGS)"
echo "-DCMAKE_EXE_LINKER_FLAGS=$(get LDFLAGS)"
echo "-DCMAKE_SHARED_LINKER_FLAGS=$(get LDFLAGS)"
echo "-DCMAKE_MODULE_LINKER_FLAGS=$(get LDFLAGS)"
