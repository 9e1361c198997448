#!/usr/bin/env bash
# Stopping a headless run from outside: SIGINT, SIGTERM and --timeout, through the built
# program. Entry 4 without a DSP download waits for images without a time limit, so only a
# stop request ends it.
set -u
exe=$1
src=$2
. "$(dirname "$0")/../support/checks.sh"
now() { date +%s.%N; }
# Waits until the program has printed a line (its run is under way, its stop handling set up)
# rather than a fixed time, which a loaded machine may not keep.
shown() { # file pattern
    local i
    for ((i = 0; i < 600; ++i)); do
        grep -q "$2" "$1" 2>/dev/null && return 0
        sleep 0.05
    done
    echo "FAIL no '$2' in $1 after 30 s"
}
within() { # seconds-taken low high
    awk -v t="$1" -v lo="$2" -v hi="$3" 'BEGIN { exit !(t >= lo && t <= hi) }'
}
cancelled_outputs() { # name
    check "$1: status キャンセル" grep -qx 'キャンセル' "$work/$1.out"
    check "$1: the test stopped its own way" grep -q '^基板内ループ試験(画像表示確認) = 異常' "$work/$1.out"
    check "$1: log written" grep -q '基板内ループ試験(画像表示確認) = 異常' "$work/$1.log"
    check "$1: report written" grep -q '"status": "キャンセル"' "$work/$1.json"
    check "$1: report lists the test" grep -q '"name": "基板内ループ試験(画像表示確認)"' "$work/$1.json"
}

start=$(now)
"$exe" --headless --timeout 2 --log "$work/timeout.log" --report "$work/timeout.json" 4 \
    >"$work/timeout.out" 2>"$work/timeout.err"
rc=$?
took=$(awk -v a="$start" -v b="$(now)" 'BEGIN { print b - a }')
check "--timeout 2: exit 2 (キャンセル)" test $rc -eq 2
check "--timeout 2: ends after about 2 s (took $took s)" within "$took" 1.9 6
check "--timeout 2: standard error says the time limit cancelled the run" \
    grep -qx 'zorvanetp: the time limit of 2 s cancelled the run' "$work/timeout.err"
cancelled_outputs timeout

for sig in INT TERM; do
    "$exe" --headless --log "$work/$sig.log" --report "$work/$sig.json" 4 \
        >"$work/$sig.out" 2>"$work/$sig.err" &
    pid=$!
    # The loopback test has begun once it says where its pictures came from.
    shown "$work/$sig.err" '作業フォルダに 1.bmp～7.bmp がないため'
    sleep 0.5
    kill -s $sig $pid
    wait $pid
    rc=$?
    check "SIG$sig: exit 2 (キャンセル)" test $rc -eq 2
    # (but the note of where the shipped pictures came from: this folder has none)
    check "SIG$sig: nothing else on standard error" test -z "$(grep -v \
        '^zorvanetp: 作業フォルダに 1.bmp～7.bmp がないため ' "$work/$sig.err")"
    cancelled_outputs $sig
done

# A second signal while the first cancel is still under way ends the program at once. Both
# are sent while the program is stopped, so the second is taken before the cancel is through.
"$exe" --headless --log "$work/twice.log" --report "$work/twice.json" 4 >"$work/twice.out" 2>&1 &
pid=$!
shown "$work/twice.out" '作業フォルダに 1.bmp～7.bmp がないため'
sleep 0.5
kill -s STOP $pid
kill -s INT $pid
kill -s TERM $pid
kill -s CONT $pid
wait $pid
rc=$?
check "a second signal: exit 143 (128 + SIGTERM)" test $rc -eq 143
check "a second signal: the log is written" test -f "$work/twice.log"
check "a second signal: the report says it was interrupted" grep -q '"interrupted": true' "$work/twice.json"

# The report of a second signal keeps the tests that had finished.
"$exe" --headless --report "$work/kept.json" 15 16 4 >"$work/kept.out" 2>&1 &
pid=$!
shown "$work/kept.out" 'レジスタアクセス = 正常'
kill -s STOP $pid
kill -s INT $pid
kill -s TERM $pid
kill -s CONT $pid
wait $pid
rc=$?
check "a second signal after two tests: exit 143" test $rc -eq 143
check "a second signal after two tests: the report lists entry 15" grep -q '"index": 15' "$work/kept.json"
check "a second signal after two tests: the report lists entry 16" grep -q '"index": 16' "$work/kept.json"

# A second signal just as the first one's cancel ends the run is not lost: the run's outputs
# are whole, and the program still ends as the second signal asks.
for round in 1 2 3 4 5; do
    # The shell truncates late.out only once the new process has started: with the last
    # round's output still there, the wait below would pass at once and the signals would hit
    # the shell's child before the program runs (killed by SIGINT, exit 130) or before the
    # program takes them, and the report checked would be the last round's.
    rm -f "$work/late.out" "$work/late.json"
    "$exe" --headless --count 100000 --report "$work/late.json" 15 16 >"$work/late.out" 2>&1 &
    pid=$!
    shown "$work/late.out" 'レジスタアクセス = 正常'
    kill -s INT $pid
    kill -s TERM $pid
    wait $pid
    rc=$?
    check "a second signal as the run ends, round $round: exit 143 (got $rc)" test $rc -eq 143
    check "a second signal as the run ends, round $round: the report lists the tests" \
        grep -q '"index": 16' "$work/late.json"
done

# The NTSC test ignores キャンセル; headless, the cancel closes its window as an operator would.
printf '[MainTestDialog]\ndspFilePath = %s\n' "$src/data/zv2test.idm" >"$work/dsp.ini"
start=$(now)
"$exe" --headless --params "$work/dsp.ini" --ntsc-frames 1000000 --timeout 2 0 6 \
    >"$work/ntsc.out" 2>/dev/null
rc=$?
took=$(awk -v a="$start" -v b="$(now)" 'BEGIN { print b - a }')
check "NTSC window closed on a cancel: exit 2 (took $took s)" test $rc -eq 2
check "NTSC window closed on a cancel: within the limit" within "$took" 1.9 6
check "NTSC window closed on a cancel: the test ended its own way" \
    grep -q '^NTSC入力データ転送確認 = ' "$work/ntsc.out"

for bad in 0 -1 x 1.5.2 "" 2.; do
    "$exe" --headless --timeout "$bad" 4 >/dev/null 2>"$work/bad.err"
    check "--timeout '$bad' refused with exit 64" test $? -eq 64
done
check "--timeout refusal says why" grep -q '^zorvanetp: --timeout takes a number of seconds above 0' "$work/bad.err"
exit $fail
