#!/usr/bin/env bash
# Installs the Debian packages of a list, when missing.
#   tools/install-deps.sh run [PACKAGE...]    building and running the program (./run)
#   tools/install-deps.sh test [PACKAGE...]   that, and what the tests and benchmarks use
# More arguments name more packages (a CI step's own tools). Without a list name: test.
set -euo pipefail
# The compiler, CMake, Qt with its Japanese texts, the font the Japanese captions need, and
# the libraries the program itself is built with.
run_packages=(g++ cmake make qt6-base-dev libgl-dev qt6-translations-l10n fonts-ipafont-gothic
              nlohmann-json3-dev libpq-dev)
# GoogleTest and Google Benchmark (the test build compiles the benchmarks too), the X server,
# window manager and X tools of the window tests, xmllint and Chromium for the exports,
# PostgreSQL for the results database (openssl for its TLS tests' certificates, systemd for
# systemd-analyze verify of the units), xxd and time for the benchmark scripts, dpkg-dev for
# the package the CI builds from the test build; the locales the window runs under in the
# record tests, a JUnit reader of Debian's for the exports, and the XML parser the JUnit
# fuzz target's replay holds the export to.
test_packages=(libgtest-dev libgmock-dev googletest libbenchmark-dev libx11-dev xvfb xauth
               openbox x11-utils libxml2-utils chromium postgresql xxd time dpkg-dev file
               locales python3-junitparser libexpat1-dev openssl systemd)
list=test
case "${1:-}" in
    run | test) list=$1; shift ;;
esac
packages=("${run_packages[@]}")
[ "$list" = test ] && packages+=("${test_packages[@]}")
packages+=("$@")
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
if ! $sudo apt-get install -y -q "${missing[@]}" </dev/null; then
    $sudo apt-get update -q </dev/null
    $sudo apt-get install -y -q "${missing[@]}" </dev/null
fi
