#!/usr/bin/env bash
# The native windows under Wine, on the X server this runs under (xvfb-run): the Win32
# backend's tests, then the Windows program itself in window mode on the stand-in library,
# driven from outside as an operator would, with screenshots of the main window and of the
# loop image window, and the log pane under a flood.
#   window_checks.sh WINDOWS_BUILD_DIR SOURCE_DIR
# WINEPREFIX must name a prefix made by the caller (fonts and virtual desktop set up).
set -euo pipefail
build=$1
top=$2
wine() { env LC_ALL=ja_JP.UTF-8 "${WINE:-/usr/lib/wine/wine64}" "$@"; }
shots=$build/screenshots
mkdir -p "$shots"
tests=$build/tests/win32
program=$build/src/zorvanetp.exe
standin=$build/src/sim/standin/zorv2sim.dll

# The tests load the stand-in through the binding, from beside themselves.
cp "$standin" "$tests/zorv2sim.dll"
echo "== Win32 backend tests"
(cd "$build/images" && wine "$tests/zorvane_win32_tests.exe") | tr -d '\r'

echo "== The program in window mode on the stand-in library"
# The stand-in stands for the real library beside the program; the DSP program comes from
# the configuration file, as on the bench.
cp "$standin" "$build/src/ZORV2CTL.dll"
dsp=$(wine winepath -w "$top/data/zv2test.idm" | tr -d '\r')
printf '[DSP_CONFIG]\r\nDOWNLOADFILE=%s\r\n' "$dsp" >"$build/src/zorvanetp.ini"
# The driver takes Japanese titles on its command line: in the UTF-8 locale Wine passes them
# on as they are.
driver() { "${WINE:-/usr/lib/wine/wine64}" "$tests/zorvane_window_driver.exe" "$@" | tr -d '\r'; }
main_title="ZorvaneⅡ基板 試験プログラム"
loop_title="基板内ループバック試験（画像表示確認）"
crop() {  # crop SHOT TITLE: the window of that title out of the screen
    local geometry
    geometry=$(driver rect "$2")
    read -r x y w h <<<"$geometry"
    convert "$1" -crop "${w}x${h}+${x}+${y}" +repage "$1"
}

# The loop image test reads 1.bmp to 7.bmp from its current folder.
cd "$build/images"
wine "$program" >"$build/window-program.out" 2>&1 &
program_pid=$!
# DSPダウンロード and リセット, count 1, run to 正常終了; Escape must leave the window open.
driver wait-main 60 add 0 add 14 count 1 escape run wait-status 正常終了 60
import -window root "$shots/main-window.png"
crop "$shots/main-window.png" "$main_title"
# The loop image display (42 s) after a DSP download: the window opens and draws.
driver clear add 0 add 4 run wait-window "$loop_title" 60
# Shot once every bank has been drawn twice (the window's 総表示回数 box, control 1089).
driver wait-number "$loop_title" 1089 14 60
import -window root "$shots/loop-image-window.png"
crop "$shots/loop-image-window.png" "$loop_title"
# Closing the main window during that run ends the program, cleanly and soon.
driver close 5
if ! wait "$program_pid"; then
    echo "the program ended with a failure status" >&2
    exit 1
fi

# A 32-bit program meets a library of the other calling convention: its stop box says so in
# Japanese with the build option on a line of its own, and OK ends the program with 69.
cdecl=$build/src/sim/standin/zorv2sim_cdecl.dll
if [ "${WINE:-}" = /usr/lib/wine/wine ] && [ -f "$cdecl" ]; then
    echo "== The stop box of a library of the other calling convention"
    station=$build/cdecl-station
    rm -rf "$station"
    mkdir -p "$station"
    cp "$program" "$station/"
    cp "$cdecl" "$station/ZORV2CTL.dll"
    (cd "$station" && wine zorvanetp.exe >out.txt 2>&1) &
    box_pid=$!
    # The run command's open meets the mismatch; its box holds the driver's click until it
    # closes, so that driver runs on its own.
    driver wait-main 60 add 14 count 1 run >/dev/null &
    clicked_pid=$!
    driver wait-window ZorvaneTP 60 >/dev/null
    driver box-text ZorvaneTP >"$station/box.txt"
    driver press ZorvaneTP 1
    status=0
    wait "$box_pid" || status=$?
    wait "$clicked_pid" || true
    cat "$station/box.txt"
    grep -q '呼び出し規約' "$station/box.txt" && grep -qx -- '-DZORVANE_BOARDLIB_CDECL=ON' "$station/box.txt" ||
        { echo "the stop box is not the Japanese one with the option on a line of its own" >&2; exit 1; }
    [ "$status" = 69 ] || { echo "OK in the stop box ended the program with $status, not 69" >&2; exit 1; }
fi

echo "== Log pane under a flood"
wine "$tests/zorvane_log_pane_probe.exe" 20000 | tr -d '\r'
echo "screenshots: $shots/main-window.png $shots/loop-image-window.png"
