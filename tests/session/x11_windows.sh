#!/usr/bin/env bash
# Runs the X11Window* tests on a private Xvfb, once without a window manager and once under
# openbox, since stacking, placement and window boxes are the window system's business. Usage:
# x11_windows.sh TEST_PROGRAM
set -euo pipefail
program=$1
for tool in Xvfb openbox xprop; do
    command -v "$tool" >/dev/null || { echo "x11_windows: $tool is not installed" >&2; exit 1; }
done
work=$(mktemp -d)
xvfb=""
wm=""
cleanup() {
    [ -n "$wm" ] && kill "$wm" 2>/dev/null || true
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
# -displayfd picks a free display number and tells it once the server is ready.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "x11_windows: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(cat "$work/display")"
export QT_QPA_PLATFORM=xcb

# Every test must have run, none skipped.
attempt() {
    ZORVANE_X11_WM=$1 "$program" --gtest_filter='X11Window*' | tee "$work/out" || return 1
    grep -q '^\[  PASSED  \] [1-9]' "$work/out" && ! grep -q SKIPPED "$work/out"
}
# On a heavily loaded machine openbox now and then places a window itself (centred) before it
# takes the program's position; a second attempt tells that apart from a placement fault,
# which fails both.
run() {
    attempt "$1" && return 0
    echo "== again ($1): the first attempt failed"
    attempt "$1"
}

echo "== without a window manager"
run none

echo "== under openbox"
openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm=$!
# A window mapped before openbox has taken the screen is adopted later and placed by openbox
# itself: start the tests only once it names itself on the root window (it does so when its
# start-up is done).
for _ in $(seq 300); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' ||
    { echo "x11_windows: openbox did not start" >&2; cat "$work/openbox.log" >&2; exit 1; }
sleep 0.5
run openbox
