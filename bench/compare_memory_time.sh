#!/usr/bin/env bash
# A four-bank compare where every byte of every bank differs (four dead banks) against the
# healthy compare, headless and in the window: peak RSS (under 300 MB) and wall time (within
# 1.10 x the healthy compare's), both from /usr/bin/time -v. About two minutes: each compare
# makes its 2688 pauses of 10 ms.
#
#   bench/compare_memory_time.sh BUILD_DIR
set -u
build=$1
exe=$build/src/zorvanetp
window=$build/bench/zorvane_compare_window
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

printf '[TargetMemoryParams]\nmode = 3\nbankSet = 0xF\n' >"$work/cmp.ini"
printf '[board]\ndeadBank = 0,1,2,3\n' >"$work/dead.ini"

measure() { # name, command...
    local name=$1; shift
    /usr/bin/time -v "$@" >"$work/$name.out" 2>"$work/$name.time"
    local rss wall
    rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/$name.time")
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$work/$name.time" |
        awk -F: '{ if (NF == 3) print $1 * 3600 + $2 * 60 + $3; else print $1 * 60 + $2 }')
    echo "$name $rss $wall" >>"$work/figures"
    awk -v n="$name" -v r="$rss" -v w="$wall" 'BEGIN { printf "%-16s peak RSS %7.1f MB   wall %6.2f s\n", n, r / 1024, w }'
}

measure headless-ok "$exe" --headless 1 --params "$work/cmp.ini"
measure headless-dead "$exe" --headless 1 --params "$work/cmp.ini" --sim "$work/dead.ini"
measure window-ok "$window" 0xF
measure window-dead "$window" 0xF "$work/dead.ini"

grep -q '以降の不一致 33553432 バイトは省略しました。' "$work/headless-dead.out" ||
    { echo "FAIL the dead compare did not write its summary lines"; exit 1; }
grep -q '異常終了' "$work/window-dead.out" ||
    { echo "FAIL the window's dead compare did not end 異常終了"; exit 1; }

awk '
    { rss[$1] = $2; wall[$1] = $3 }
    END {
        fail = 0
        for (mode in rss) if (rss[mode] > 300 * 1024) { print "FAIL " mode " peak RSS over 300 MB"; fail = 1 }
        for (m = 0; m < 2; ++m) {
            mode = m ? "window" : "headless"
            ratio = wall[mode "-dead"] / wall[mode "-ok"]
            printf "%s: dead / healthy wall time %.3f (limit 1.10)\n", mode, ratio
            if (ratio > 1.10) { print "FAIL " mode " wall time over 1.10 x"; fail = 1 }
        }
        exit fail
    }' "$work/figures"
