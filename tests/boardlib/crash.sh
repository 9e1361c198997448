#!/usr/bin/env bash
# Faults that end the program, made by the simulator's test-only faults: a board operation
# stores through a null pointer ("crash"), aborts as a failed assertion does ("abort"),
# recurses until its thread's stack runs out ("overflow") or throws an exception that nothing
# catches ("throw"). Every run must end with exit 70 and one line naming the fault, the report
# written with "crashed": true, the status "crashed" and a verdict that is not a pass, and one
# run record, closed with status "crashed"; never exit 0.
#
# First each kind of fault in the second BoardReset, on the worker, with what the run kept;
# then a crash in each of the board library's operations, BoardOpen and the teardown's
# BoardClose included.
#
#   crash.sh PROGRAM             the Linux program on its built-in simulator
#   crash.sh PROGRAM WINE        the Windows program under Wine: with the stand-in library
#                                beside it as ZORV2CTL.dll (the fault is inside the library,
#                                taken by the vectored handler), and the kinds of fault once
#                                more on its built-in simulator (inside the program, taken by
#                                the unhandled-exception filter)
set -u
exe=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
wine=${2:-}
src=$(cd "$(dirname "$0")/../.." && pwd)
. "$(dirname "$0")/../support/checks.sh"
# A crash ends the process with its threads running, on purpose: under ThreadSanitizer that
# is no leak to report.
export TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS:}report_thread_leaks=0"
# The loopback tests need the DSP program downloaded first.
printf '[MainTestDialog]\ndspFilePath = %s/data/zv2test.idm\n' "$src" >"$work/dsp.ini"

# run_crash NAME SCENARIO-TEXT WHERE TEST... [-- OPTION...]: runs the tests once more each
# (--count 3 for the kinds, 1 for the table) on a board with that scenario, WHERE "library"
# (the stand-in, under Wine) or "program" (the built-in simulator).
run_crash() {
    local name=$1 scenario=$2 where=$3 dir=$work/$1
    shift 3
    mkdir -p "$dir/results"
    printf '%s\n' "$scenario" >"$dir/scenario.ini"
    local -a board=(--sim "$dir/scenario.ini") env=()
    if [ "$where" = library ]; then
        board=()
        env=(ZORVANE_SIM_SCENARIO="$dir/scenario.ini")
    fi
    # Bounded: a handler that cannot finish must fail the case, not hang it.
    (cd "$dir" && timeout 120 env "${env[@]}" $wine "$exe" --headless "$@" "${board[@]}" \
        --params "$work/dsp.ini" --report report.json --results results >out.txt 2>err.txt)
    rc=$?
    record=$(ls "$dir"/results/*.jsonl 2>/dev/null | head -1)
}

# The checks of every crashed run. NAME LINE-PATTERN FINISHED-TESTS
check_crashed() {
    local name=$1 line=$2 finished=$3 dir=$work/$1
    check "$name: exit status 70 (was $rc)" test $rc -eq 70
    check "$name: one line on standard error says what crashed" \
        test "$(grep -c '^zorvanetp: crashed: ' "$dir/err.txt")" -eq 1
    check "$name: the line names the fault" grep -Eq "$line" "$dir/err.txt"
    check "$name: the report is written and marked crashed" \
        grep -q '"crashed": true' "$dir/report.json"
    check "$name: the report's status is no finished run's" \
        grep -q '"status": "crashed"' "$dir/report.json"
    check "$name: the report's verdict is not a pass" grep -q '"verdict": 70,' "$dir/report.json"
    check "$name: the report keeps the finished tests, only those" \
        test "$(grep -c '"index": ' "$dir/report.json")" -eq "$finished"
    check "$name: no temporary file is left beside the report" test ! -e "$dir/report.json.crash"
    check "$name: one run record" test "$(ls "$dir"/results/*.jsonl 2>/dev/null | wc -l)" -eq 1
    check "$name: the run record is closed with status crashed" \
        grep -q '"record":"end","status":"crashed"' <(tail -n 1 "${record:-/dev/null}" | tr -d ' ')
    check "$name: the record closes once" \
        test "$(grep -c '"record":"end"' <(tr -d ' ' <"${record:-/dev/null}"))" -eq 1
    check "$name: the record keeps the finished tests" \
        test "$(grep -c '"record":"test"' <(tr -d ' ' <"${record:-/dev/null}"))" -eq "$finished"
    [ $fail -eq 0 ] || { cat "$dir/err.txt"; head -20 "$dir/out.txt"; }
}

# Each kind of fault in the second of three resets: the first one's verdict is kept.
kind_case() { # NAME KIND WHERE LINE-PATTERN
    run_crash "$1" "$(printf '[fault]\nBoardReset#2 = %s' "$2")" "$3" リセット --count 3
    check_crashed "$1" "$4" 1
    check "$1: the first reset finished before the fault" grep -qx 'リセット = 正常' \
        <(tr -d '\r' <"$work/$1/out.txt")
}

# The operations, each crashing at its first call, with a run list that reaches it: OPERATION
# TESTS FINISHED [SCENARIO LINES] [-- OPTIONS]. BoardClose crashes at the teardown after the
# run has ended; BoardStopScan is called by the キャンセル of --timeout while the loop compare
# waits for images that never come (its own limit is 120 s; the time limit leaves a slow build
# the seconds its memory clear takes before the wait).
operations=(
    "BoardOpen|14|0"
    "BoardClose|14|1"
    "BoardDownloadDsp|0|0"
    "BoardReadRegister|16|0"
    "BoardWriteRegister|8|0"
    "BoardSetStreamBuffer|0 3|1"
    "BoardSetScanData|0 3|1"
    "BoardPrepareScan|0 3|1"
    "BoardRequestImage|0 3|1"
    "BoardGetScanErrorInfo|15|0"
    "BoardClearImageRequests|0 3|1"
    "BoardStopScan|0 3|1|[board]\ndeliverImages = off|--timeout 6"
    "BoardReset|14|0"
    "BoardReadFrameMemory|1|0"
    "BoardWriteFrameMemory|0 3|1"
    "BoardReleaseScanData|0 2|1"
)
operation_cases() { # WHERE LINE-PATTERN
    local entry op tests finished extra options
    for entry in "${operations[@]}"; do
        IFS='|' read -r op tests finished extra options <<<"$entry"
        # shellcheck disable=SC2086 # the run list and options are words
        run_crash "$op ($1)" "$(printf "$extra\n[fault]\n%s = crash" "$op")" "$1" \
            $tests --count 1 $options
        check_crashed "$op ($1)" "$2" "$finished"
    done
}

if [ -n "$wine" ]; then
    in=' at 0x[0-9A-F]+ in .*\\'
    violation="^zorvanetp: crashed: exception 0xC0000005 \\(access violation\\)$in"
    overflow="^zorvanetp: crashed: exception 0xC00000FD \\(stack overflow\\)$in"
    kind_case "null store in the library" crash library "${violation}ZORV2CTL\\.dll, writing 0x0+\$"
    kind_case "abort in the library" abort library '^zorvanetp: crashed: abort$'
    kind_case "stack overflow in the library" overflow library "${overflow}ZORV2CTL\\.dll"
    # The library's own C++ runtime ends an exception that leaves it.
    kind_case "exception in the library" throw library \
        '^zorvanetp: crashed: (abort|uncaught exception: simulated fault in BoardReset)$'
    kind_case "null store in the program" crash program "${violation}zorvanetp\\.exe, writing 0x0+\$"
    kind_case "abort in the program" abort program '^zorvanetp: crashed: abort$'
    kind_case "stack overflow in the program" overflow program "${overflow}zorvanetp\\.exe"
    kind_case "exception in the program" throw program \
        '^zorvanetp: crashed: uncaught exception: simulated fault in BoardReset$'
    operation_cases library "${violation}ZORV2CTL\\.dll, writing 0x0+\$"
else
    at='( at 0x[0-9A-F]+)?'
    kind_case "null store" crash program "^zorvanetp: crashed: SIGSEGV \\(code 1\\)$at, address 0x0+\$"
    kind_case "abort" abort program "^zorvanetp: crashed: SIGABRT \\(code -?[0-9]+\\)$at\$"
    kind_case "stack overflow on the worker" overflow program \
        "^zorvanetp: crashed: SIGSEGV \\(code [0-9]+\\)$at, address 0x[0-9A-F]+\$"
    kind_case "uncaught exception on the worker" throw program \
        '^zorvanetp: crashed: uncaught exception: simulated fault in BoardReset$'
    operation_cases program "^zorvanetp: crashed: SIGSEGV \\(code 1\\)$at, address 0x0+\$"
fi
exit $fail
