#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program need, when missing.
# Arguments name more packages (a CI step's own tools).
set -euo pipefail
packages=(g++ cmake make qt6-base-dev libgl-dev libgtest-dev libgmock-dev googletest libbenchmark-dev
          fonts-ipafont-gothic qt6-translations-l10n xxd time libxml2-utils chromium
          libx11-dev xvfb openbox x11-utils "$@")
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
