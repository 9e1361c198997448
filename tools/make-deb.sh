#!/usr/bin/env bash
# Builds the Debian package of the program and prints its path.
#   tools/make-deb.sh            a Release build in build-deb/, then the package
#   tools/make-deb.sh BUILD_DIR  packages a build folder that is already configured (CI reuses
#                                the build its tests ran on), building only what is missing
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/install-deps.sh" >&2
# dpkg-shlibdeps computes the dependencies; CPack finds the executables with file.
need=()
for p in dpkg-dev file; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
    sudo=""; [ "$(id -u)" -ne 0 ] && sudo="sudo"
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${need[@]}" </dev/null >&2
fi
if [ $# -ge 1 ]; then
    build=$(cd "$1" && pwd)
else
    build=$top/build-deb
    cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZORVANE_BENCHMARKS=OFF >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target zorvanetp loop_images package_files >/dev/null
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/zorvanetp_*.deb
