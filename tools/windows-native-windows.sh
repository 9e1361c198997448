#!/usr/bin/env bash
# The Windows program's native windows, under Wine on an X server of their own (Xvfb):
# cross-builds the program, the stand-in library and the Win32 backend's tests with MinGW-w64,
# makes a Wine prefix whose gothic faces stand in for the Japanese faces the dialogs name (and
# whose virtual desktop draws the window frames, there being no window manager), then runs
# tests/win32/window_checks.sh: the Win32 tests, the program driven in window mode with
# screenshots of the main window and of the loop image window, and the log pane probe.
#
# About 4 minutes on 2 cores from nothing (the cross build), well under one once built.
# BUILD_DIR: the Windows build folder (default build-windows-ui); screenshots go to its
# screenshots/ folder. TOOLCHAIN and WINE choose the width (default the x86-64 toolchain and
# Wine's 64-bit loader; the i686 one with /usr/lib/wine/wine for the 32-bit program, whose
# prefix is then a 32-bit one).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build-windows-ui}
"$top/tools/install-deps.sh" wine64 g++-mingw-w64-x86-64-posix xvfb xauth imagemagick \
    fonts-ipafont-gothic locales

export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX=$build/wine-windows
export WINE=${WINE:-/usr/lib/wine/wine64}
wine=$WINE
[ "$wine" = /usr/lib/wine/wine ] && export WINEARCH=win32
toolchain=${TOOLCHAIN:-$top/cmake/mingw-w64-x86_64.cmake}

configure_and_build() {
    cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_CROSSCOMPILING_EMULATOR="$wine" \
        -DZORVANE_WITH_QT=OFF -DZORVANE_BENCHMARKS=OFF >/dev/null
    # The pictures of the loop image test are written by a Windows tool, run under Wine.
    cmake --build "$build" -j"$(nproc)" --target zorvanetp zorv2sim loop_images \
        zorvane_win32_tests zorvane_window_driver zorvane_log_pane_probe
}

japanese_locale() {
    # Wine gives file names their Japanese characters only where the C library knows the
    # locale; a private copy needs no root.
    if [ ! -f "$build/locale/ja_JP.UTF-8/LC_CTYPE" ]; then
        mkdir -p "$build/locale"
        localedef -i ja_JP -f UTF-8 "$build/locale/ja_JP.UTF-8" >/dev/null 2>&1 || true
    fi
    export LOCPATH=$build/locale
}

prepare_window_prefix() {
    [ -f "$WINEPREFIX/.zorvane-windows" ] && return 0
    mkdir -p "$WINEPREFIX"
    "$wine" wineboot -i >"$build/wineboot.log" 2>&1 || { cat "$build/wineboot.log"; exit 1; }
    local reg=$build/window-prefix.reg
    {
        printf 'Windows Registry Editor Version 5.00\r\n\r\n'
        printf '[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\r\n'
        printf '"ＭＳ ゴシック"="IPAGothic"\r\n"ＭＳ Ｐゴシック"="IPAPGothic"\r\n'
        printf '"MS Gothic"="IPAGothic"\r\n"MS PGothic"="IPAPGothic"\r\n'
        printf '"MS UI Gothic"="IPAPGothic"\r\n\r\n'
        printf '[HKEY_CURRENT_USER\\Software\\Wine\\Explorer]\r\n"Desktop"="Default"\r\n\r\n'
        printf '[HKEY_CURRENT_USER\\Software\\Wine\\Explorer\\Desktops]\r\n"Default"="1280x800"\r\n'
    } | iconv -f UTF-8 -t UTF-16LE | { printf '\xff\xfe'; cat; } >"$reg"
    "$wine" regedit /S "$reg"
    /usr/lib/wine/wineserver -w
    touch "$WINEPREFIX/.zorvane-windows"
}

run_window_checks() {
    # One X session for every step: a Wine prefix keeps to the display it first met, so its
    # server is ended after it, whatever happens.
    trap '/usr/lib/wine/wineserver -k >/dev/null 2>&1 || true' EXIT
    xvfb-run -a -s "-screen 0 1280x800x24" bash "$top/tests/win32/window_checks.sh" "$build" "$top"
}

configure_and_build
japanese_locale
prepare_window_prefix
run_window_checks
