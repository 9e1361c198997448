#!/usr/bin/env bash
# Builds the Debian package of the program and prints its path.
#   tools/make-deb.sh            the program alone (no tests, no benchmarks) as a Release build
#                                with Debian's hardening flags in build-deb/, then the package
#   tools/make-deb.sh BUILD_DIR  packages a build folder that is already configured (CI reuses
#                                the build its tests ran on), building only what is missing
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
# dpkg-buildflags gives the hardening flags, dpkg-shlibdeps the dependencies; CPack finds
# the executables with file.
"$top/tools/install-deps.sh" run dpkg-dev file >&2
if [ $# -ge 1 ]; then
    build=$(cd "$1" && pwd)
else
    build=$top/build-deb
    mapfile -t flags < <("$top/tools/hardening-flags.sh")
    cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZORVANE_TESTS=OFF \
        -DZORVANE_BENCHMARKS=OFF "${flags[@]}" >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target zorvanetp zorvanetp_qt loop_images package_files >/dev/null
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/zorvanetp_*.deb
