#!/usr/bin/env bash
# Refused input files through the built program: exit 64 and one line on standard error,
# "zorvanetp: FILE:LINE: problem", naming the line of the value at fault (the section's line
# when a dialog refuses the section as a whole).
set -u
exe=$1
. "$(dirname "$0")/../support/checks.sh"
# (Under a time limit: an input that blocks must fail here, not hang the suite.)
refused() { # option, file, expected standard error
    timeout -k 2 10 "$exe" --headless "$1" "$2" リセット >/dev/null 2>"$work/err" </dev/null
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

# Only a regular file of a sane size is read: a directory cannot be read, a FIFO or a device
# is refused without waiting for a writer, and a file beyond 16 MiB is refused before it is
# read. Every refusal comes at once: a blocked open would meet the time limit instead.
mkdir -p "$work/folder.ini"
mkfifo "$work/fifo.ini"
truncate -s $((16 * 1024 * 1024 + 1)) "$work/big.ini"
printf '[SyncOutParams]\nled\0On\033 = 1\n' >"$work/nul.ini"
printf '[HdDmaParams]\nbankSet = 1\ndataFilePath = \xed\xa0\x80.bin\n' >"$work/surrogate.ini"
while IFS='|' read -r option file problem; do
    prefix="zorvanetp: "
    [ "$option" = --sim ] && prefix="zorvanetp: simulator scenario: "
    refused "$option" "$file" "$prefix$file:$problem"
done <<CASES
--params|$work/folder.ini|0: cannot be read
--sim|$work/folder.ini|0: cannot be read
--plan|$work/folder.ini|0: cannot be read
--params|$work/fifo.ini|0: cannot be read: not a regular file
--sim|$work/fifo.ini|0: cannot be read: not a regular file
--plan|$work/fifo.ini|0: cannot be read: not a regular file
--sim|/dev/zero|0: cannot be read: not a regular file
--plan|/dev/zero|0: cannot be read: not a regular file
--params|$work/big.ini|0: cannot be read: larger than 16 MiB
--sim|$work/big.ini|0: cannot be read: larger than 16 MiB
--plan|$work/big.ini|0: cannot be read: larger than 16 MiB
--params|$work/nul.ini|2: unknown key "led\\x00On\\x1b" in [SyncOutParams]
--params|$work/surrogate.ini|3: not UTF-8 text
--sim|$work/surrogate.ini|3: not UTF-8 text
CASES

# Standard input is held to the same limit as it comes.
timeout -k 2 10 "$exe" --headless --sim - リセット </dev/zero >/dev/null 2>"$work/err"
check "--sim - from /dev/zero: exit 64" test $? -eq 64
check "--sim - from /dev/zero: refused as too large" test "$(cat "$work/err")" = \
    "zorvanetp: simulator scenario: -:0: cannot be read: larger than 16 MiB"
# 16 MiB itself is still a file that is read.
{ printf '[SyncOutParams]\nledOn = 1\n'; head -c $((16 * 1024 * 1024 - 26)) /dev/zero | tr '\0' ';'; } \
    >"$work/limit.ini"
timeout -k 2 20 "$exe" --headless --no-record --params "$work/limit.ini" リセット >/dev/null 2>&1
check "--params of exactly 16 MiB: read and run (exit 0)" test $? -eq 0

# A FIFO as the DSP program fails the download at once, like a missing file.
# (With its run record, whose header names the program's digest.)
printf '[MainTestDialog]\ndspFilePath = %s\n' "$work/fifo.ini" >"$work/dsp.ini"
timeout -k 2 10 "$exe" --headless --results "$work/records" --params "$work/dsp.ini" \
    DSPダウンロード >"$work/dsp.out" 2>&1
check "FIFO as the DSP program: the download fails at once (exit 1)" test $? -eq 1
check "FIFO as the DSP program: its line" grep -q '^ダウンロードが失敗しました。' "$work/dsp.out"
# A run record beyond the limit is named, not read.
timeout -k 2 10 "$exe" --export csv "$work/big.ini" >/dev/null 2>"$work/err"
check "--export of a record beyond 16 MiB: named at once" \
    grep -qF "$work/big.ini: cannot be read" "$work/err"
printf '[board]\nfitted = 0\n[fault]\nBoardReset = 1\n[Fault]\nBoardClose = 1\n' >"$work/twice.ini"
refused --sim "$work/twice.ini" \
    "zorvanetp: simulator scenario: $work/twice.ini:5: section [Fault] given twice, first at line 3"

# Fault operations are named in any case, like every other name of the file.
printf '[FAULT]\nboardreset = 0x44\n' >"$work/case.ini"
"$exe" --headless --sim "$work/case.ini" リセット >"$work/case.out" 2>"$work/case.err"
check "--sim: a fault named in lower case is taken (exit 1, not 64)" test $? -eq 1
check "--sim: the faulted reset fails the test" grep -q '^リセット = 異常' "$work/case.out"
exit $fail
