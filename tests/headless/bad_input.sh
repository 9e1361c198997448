#!/usr/bin/env bash
# Refused input files through the built program: exit 64 and one line on standard error,
# "zorvanetp: FILE:LINE: problem", naming the line of the value at fault (the section's line
# when a dialog refuses the section as a whole).
set -u
exe=$1
. "$(dirname "$0")/../support/checks.sh"
refused() { # option, file, expected standard error
    "$exe" --headless "$1" "$2" リセット >/dev/null 2>"$work/err"
    local rc=$?
    check "$1 $(basename "$2"): exit 64" test $rc -eq 64
    check "$1 $(basename "$2"): \"$3\"" test "$(cat "$work/err")" = "$3"
}
params() { # name, text, expected problem after "FILE:"
    printf "$2" >"$work/$1.ini"
    refused --params "$work/$1.ini" "zorvanetp: $work/$1.ini:$3"
}

params tolerance '[ConnectorLoopParams]\nbank = 1\ntolerancePercent = 11\n' '3: 許容誤差の有効値：0-10'
params mode '[TargetMemoryParams]\nsize = 0x10\nmode = 7\n' \
    '3: [TargetMemoryParams] mode must be 1 (Write), 2 (Read) or 3 (Compare)'
params hd_bank '; bench\n[HdDmaParams]\nbankSet = 0x80\n' '3: [HdDmaParams] bankSet must be within 0x0-0x7F'
params fill '\n[HdDmaParams]\nbankSet = 1\nfillByte = 0x100\n' \
    '2: [HdDmaParams] refused: Fillデータの有効値：0x00-0xFF (パラメータエラー)'
params register '[RegisterAccessParams]\nmode = 1\noffset = 0x200\n' \
    '1: [RegisterAccessParams] refused: オフセットが範囲を越えています。 (I/O Map I/Oエラー)'
params dac '[DaCheckParams]\ndac1Selected = 1\ndac1Text =\n' \
    '1: [DaCheckParams] refused: D/AC1データが指定されていません (パラメータエラー)'
params number '[LoopStreamParams]\nbankRing = 2\nbankLoop = x\n' '3: bankLoop takes a number'
params key_twice '[TargetMemoryParams]\nmode = 1\n\nMode = 2\n' \
    '4: key "Mode" of [TargetMemoryParams] given twice, first at line 2'
params section_twice '[SyncOutParams]\nledOn = 1\n[syncoutparams]\nledOn = 0\n' \
    '3: section [syncoutparams] given twice, first at line 1'
params unknown '[SyncOutParams]\nledOn = 1\nledOff = 1\n' '3: unknown key "ledOff" in [SyncOutParams]'

# A directory is a file that cannot be read.
mkdir -p "$work/folder.ini"
refused --params "$work/folder.ini" "zorvanetp: $work/folder.ini:0: cannot be read"
refused --sim "$work/folder.ini" "zorvanetp: simulator scenario: $work/folder.ini:0: cannot be read"
printf '[board]\nfitted = 0\n[fault]\nBoardReset = 1\n[Fault]\nBoardClose = 1\n' >"$work/twice.ini"
refused --sim "$work/twice.ini" \
    "zorvanetp: simulator scenario: $work/twice.ini:5: section [Fault] given twice, first at line 3"

# Fault operations are named in any case, like every other name of the file.
printf '[FAULT]\nboardreset = 0x44\n' >"$work/case.ini"
"$exe" --headless --sim "$work/case.ini" リセット >"$work/case.out" 2>"$work/case.err"
check "--sim: a fault named in lower case is taken (exit 1, not 64)" test $? -eq 1
check "--sim: the faulted reset fails the test" grep -q '^リセット = 異常' "$work/case.out"
exit $fail
