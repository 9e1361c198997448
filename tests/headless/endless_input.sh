#!/usr/bin/env bash
# A standard input that never ends (a pipe whose writer stays open) for --params -, --plan -
# and --sim -: SIGINT, SIGTERM and --timeout each end the wait, said on standard error, with
# 130, 143 and 2 (the time limit cancels as it would cancel the run). The time limit counts
# from the program's start.
#
#   endless_input.sh PROGRAM          the Linux program
#   endless_input.sh PROGRAM WINE     the Windows program under Wine: --timeout, and Ctrl+C
#                                     (Wine turns SIGINT into it) for one of them
set -u
exe=$1
wine=${2:-}
. "$(dirname "$0")/../support/checks.sh"

if [ -n "$wine" ]; then
    mkfifo "$work/never"
    for option in --params --plan --sim; do
        what="$option - never ending, under Wine, --timeout"
        exec 3<>"$work/never"
        # Bounded: a wait the time limit does not end must fail the case, not hang it.
        timeout 120 "$wine" "$exe" --headless --no-record "$option" - --timeout 0.5 14 \
            <"$work/never" >/dev/null 2>"$work/err"
        rc=$?
        exec 3>&-
        check "$what: exit 2 (got $rc)" test $rc -eq 2
        check "$what: said on standard error" grep -qx \
            "zorvanetp: the time limit of 0.5 s ended the wait for standard input" "$work/err"
    done
    # Ctrl+C, which Wine makes of SIGINT, once the program waits: when a thread of it is in
    # a read(2) of the FIFO (syscall 0 on x86-64; a 32-bit Wine process numbers them
    # otherwise, and the code is the same in either width).
    reading_fifo() { # pid
        local i t nr fd
        for ((i = 0; i < 600; ++i)); do
            for t in /proc/"$1"/task/*/syscall; do
                read -r nr fd _ <"$t" 2>/dev/null || continue
                [ "$nr" = 0 ] && [ "$(readlink "/proc/$1/fd/$((fd))")" = "$work/never" ] && return 0
            done
            sleep 0.05
        done
        return 1
    }
    if [ "$(basename "$wine")" = wine64 ]; then
        what="--params - never ending, under Wine, Ctrl+C"
        exec 3<>"$work/never"
        "$wine" "$exe" --headless --no-record --params - 14 <"$work/never" >/dev/null 2>"$work/err" &
        pid=$!
        check "$what: the program waits in its read" reading_fifo $pid
        kill -s INT $pid
        wait $pid
        rc=$?
        exec 3>&-
        check "$what: exit 130 (got $rc)" test $rc -eq 130
        check "$what: said on standard error" grep -qx \
            "zorvanetp: SIGINT ended the wait for standard input" "$work/err"
    fi
    printf '[Plan]\ntests = リセット\n' | "$wine" "$exe" --headless --no-record --plan - --timeout 30 \
        >"$work/plan.out" 2>&1
    check "under Wine, --plan - that ends: the run goes" test $? -eq 0
    [ $fail -eq 0 ] || cat "$work/err" "$work/plan.out"
    exit $fail
fi

# The program blocks the stop signals before it reads anything; from then on a signal waits
# for the reader, so it is sent only once /proc says they are blocked, in the program itself
# (the shell's child blocks signals of its own for a moment before it becomes the program).
program=$(realpath "$exe")
signals_blocked() { # pid
    local i mask
    for ((i = 0; i < 600; ++i)); do
        mask=""
        [ "$(readlink "/proc/$1/exe")" = "$program" ] &&
            mask=$(awk '/^SigBlk:/ { print $2 }' "/proc/$1/status" 2>/dev/null)
        # SIGINT is bit 1, SIGTERM bit 14.
        [ -n "$mask" ] && (((16#$mask & 0x4002) == 0x4002)) && return 0
        sleep 0.05
    done
    return 1
}

mkfifo "$work/never"
for option in --params --plan --sim; do
    while IFS='|' read -r stop want said; do
        what="$option - never ending, $stop"
        # Opened for reading and writing: this shell holds the writer, so no end ever comes.
        exec 3<>"$work/never"
        extra=()
        [ "$stop" = timeout ] && extra=(--timeout 0.5)
        "$exe" --headless --no-record "$option" - "${extra[@]}" リセット \
            <"$work/never" >/dev/null 2>"$work/err" &
        pid=$!
        if [ "$stop" != timeout ]; then
            check "$what: the stop signals are blocked" signals_blocked $pid
            kill -s "$stop" $pid
        fi
        wait $pid
        rc=$?
        exec 3>&-
        check "$what: exit $want (got $rc)" test $rc -eq "$want"
        check "$what: said on standard error" grep -qx "zorvanetp: $said" "$work/err"
    done <<CASES
INT|130|SIGINT ended the wait for standard input
TERM|143|SIGTERM ended the wait for standard input
timeout|2|the time limit of 0.5 s ended the wait for standard input
CASES
done

# Input that does end is still read as before.
printf '[Plan]\ntests = リセット\n' | "$exe" --headless --no-record --plan - --timeout 30 >"$work/plan.out"
check "--plan - that ends: the run goes" test $? -eq 0
exit $fail
