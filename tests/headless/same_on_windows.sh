#!/usr/bin/env bash
# The headless contract on Windows: the Windows program under Wine, driving the stand-in
# library through its binding (ZORV2CTL.dll beside it), against the Linux program on its
# built-in simulator. Each case must give the same log bytes (clock times aside), the same
# result codes and verdicts in the report, the same exit status and the same saved files.
# Every path has Japanese characters and blanks in it. The Linux program runs each case once;
# the Windows programs given (one per width) run it side by side and are each compared with
# that run.
#
#   same_on_windows.sh LINUX_EXE SOURCE_DIR WORK_DIR NAME WINE WINEPREFIX STATION_DIR...
#   (NAME WINE WINEPREFIX STATION_DIR once per Windows program, e.g. 64 and 32)
set -u
linux=$1
src=$2
work=$3/"作業 フォルダ"
rm -rf "$3"
shift 3
sides=() wines=() prefixes=() stations=()
while [ $# -ge 4 ]; do
    sides+=("$1") wines+=("$2") prefixes+=("$3") stations+=("$4")
    shift 4
done
mkdir -p "$work"
fail=0

# A Japanese workstation: ANSI code page 932, so the library can take Japanese paths.
# (Wine needs the C library to know the locale to give file names their characters; the
# build script makes a private copy and passes LOCPATH.)
windows() { # SIDE-INDEX ARGS...
    local i=$1
    shift
    env LC_ALL=ja_JP.UTF-8 WINEPREFIX="${prefixes[$i]}" "${wines[$i]}" \
        "${stations[$i]}/zorvanetp.exe" "$@"
}

cp "$src/data/zv2test.idm" "$work/試験 プログラム.idm"
cat >"$work/p.ini" <<INI
[MainTestDialog]
dspFilePath = $work/試験 プログラム.idm
[DaCheckParams]
dac1Selected = 1
dac1Text = c000
dac2Selected = 1
dac2Text = 0x8000
[SyncOutParams]
ledOn = 1
[BlankingParams]
foSelected = 1
foText = 1
fl0Selected = 1
fl0Text = 0
INI
cat "$work/p.ini" - >"$work/write.ini" <<'INI'
[TargetMemoryParams]
mode = 1
bankSet = 0x2
offset = 0x100
size = 0x40
fillByte = 0xA7
INI

# name | arguments | scenario file ("" for the healthy board)
cases=(
    "reset|リセット --count 2|"
    "reset fails once, run continues|リセット リセット --continue|[fault]\nBoardReset#1 = 5\n"
    "board not fitted|14|[fault]\nBoardOpen = 0x11\n"
    "memory, DMA, scan errors, registers|DSPダウンロード 1 2 15 16 --params p.ini --save-read read.dat|[board]\nscanErrorNotRequested = 3\n"
    "target memory write|1 --params write.ini|"
    "H-D DMA finds a stuck byte|2|[corrupt]\nframeMemory = 3:0x812345:0xC3\n"
    "mailbox checks|DSPダウンロード 7 8 10 11 12 --params p.ini|"
    "mailbox register fails|DSPダウンロード 7 --params p.ini --continue|[fault]\nBoardWriteRegister@0x94#2 = 0x21\n"
    "loopback compare|DSPダウンロード 3 --params p.ini|"
    "loopback compare, corrupted image|DSPダウンロード 3 --params p.ini|[corrupt]\nimage = 2:0x100:0xDEADBEEF\n"
    "external loop|DSPダウンロード 5 --params p.ini --save-ad ad|"
    "external loop, A/D sample off|DSPダウンロード 5 --params p.ini --save-ad ad|[corrupt]\nadSample = 1:200:0xFF\n"
)

# The log without its clock times (the runs are not at the same second).
untimed() { sed -E 's/^[0-2][0-9]:[0-5][0-9]:[0-5][0-9] /hh:mm:ss /' "$1"; }
# What the report says of each test and of the run, times and board aside.
verdicts() {
    grep -E '^ *"(pass|index|name|result|verdict|status|statusColour)": ' "$1" 2>/dev/null
}

run_case() {  # SIDE DIR SCENARIO ARGS... (SIDE: linux, or the index of a Windows program)
    local side=$1 dir=$2 scenario=$3
    shift 3
    mkdir -p "$dir/ad"
    (
        cd "$dir" || exit 99
        if [ "$side" = linux ]; then
            "$linux" --headless "$@" ${scenario:+--sim "$scenario"} --log run.log \
                --report report.json >out.txt 2>err.txt
        else
            ZORVANE_SIM_SCENARIO=$scenario windows "$side" --headless "$@" --log run.log \
                --report report.json >out.txt 2>err.txt
        fi
    )
    echo $? >"$dir/status"
}

n=0
for c in "${cases[@]}"; do
    IFS='|' read -r name args scenario <<<"$c"
    n=$((n + 1))
    dir=$work/"ケース $n"
    scenarioFile=""
    if [ -n "$scenario" ]; then
        scenarioFile=$dir/"シナリオ $n.ini"
        mkdir -p "$dir"
        printf "$scenario" >"$scenarioFile"
    fi
    read -r -a words <<<"$args"
    mkdir -p "$dir/linux"
    cp "$work/p.ini" "$work/write.ini" "$dir/linux/"
    run_case linux "$dir/linux" "$scenarioFile" "${words[@]}" &
    pids=($!)
    for i in "${!sides[@]}"; do
        mkdir -p "$dir/windows ${sides[$i]}"
        cp "$work/p.ini" "$work/write.ini" "$dir/windows ${sides[$i]}/"
        run_case "$i" "$dir/windows ${sides[$i]}" "$scenarioFile" "${words[@]}" &
        pids+=($!)
    done
    wait "${pids[@]}"
    L=$dir/linux
    for i in "${!sides[@]}"; do
        W=$dir/"windows ${sides[$i]}"
        problems=()
        [ "$(cat "$L/status")" = "$(cat "$W/status")" ] ||
            problems+=("exit status $(cat "$L/status") on Linux, $(cat "$W/status") on Windows")
        cmp -s <(untimed "$L/run.log") <(untimed "$W/run.log") || problems+=("the logs differ")
        cmp -s <(verdicts "$L/report.json") <(verdicts "$W/report.json") ||
            problems+=("the reports' results differ")
        for f in read.dat ad/AD1.dat ad/AD2.dat; do
            if [ -e "$L/$f" ] || [ -e "$W/$f" ]; then
                cmp -s "$L/$f" "$W/$f" || problems+=("$f differs")
            fi
        done
        # The stand-in beside the program, and said to be a simulation.
        first=$(head -n 1 "$W/out.txt" | tr -d '\r')
        case "$first" in
        "board library: "*'\ZORV2CTL.dll (simulated: stand-in library)') ;;
        *) problems+=("the Windows run did not name the stand-in beside it: \"$first\"") ;;
        esac
        grep -qF '\\ZORV2CTL.dll (simulated: stand-in library)",' "$W/report.json" ||
            problems+=("the report does not say the board is simulated")
        if [ ${#problems[@]} -eq 0 ]; then
            printf 'same %-3s %-40s exit %s, %s log bytes\n' "${sides[$i]}" "$name" \
                "$(cat "$L/status")" "$(wc -c <"$L/run.log")"
        else
            printf 'DIFF %s %s: %s\n' "${sides[$i]}" "$name" "$(IFS=';'; echo "${problems[*]}")"
            diff <(untimed "$L/run.log" | tr '\r' '~') <(untimed "$W/run.log" | tr '\r' '~') | head -10
            head -5 "$W/err.txt"
            fail=1
        fi
    done
done
exit $fail
