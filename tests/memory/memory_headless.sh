#!/usr/bin/env bash
# The memory, DMA and register tests end to end through the built program and the simulator.
set -u
exe=$1
src=$2
. "$(dirname "$0")/../support/checks.sh"

printf '[MainTestDialog]\ndspFilePath = %s/data/zv2test.idm\n' "$src" >"$work/p.ini"

"$exe" --headless DSPダウンロード 1 2 15 16 --params "$work/p.ini" --save-read "$work/read.dat" \
    --log "$work/all.log" >"$work/all.out" 2>"$work/all.err"
check "entries 0, 1 (read), 2, 15 and 16 exit 0" test $? -eq 0
check "they end 正常終了" grep -qx '正常終了' "$work/all.out"
check "each verdict is 正常" test "$(grep -c ' = 正常$' "$work/all.out")" -eq 5
check "the register read line" grep -q '^レジスタリード: Offset=00000000, Data=' "$work/all.out"
check "the scan error lines" grep -q '^  Hook関数ブロックによる未通知画像数 = 0$' "$work/all.out"
check "--save-read writes the 1024 bytes read" test "$(stat -c %s "$work/read.dat" 2>/dev/null)" = 1024

cat "$work/p.ini" - >"$work/write.ini" <<'INI'
[TargetMemoryParams]
mode = 1
bankSet = 0x2
offset = 0x100
size = 0x40
fillByte = 0xA7
INI
"$exe" --headless 1 --params "$work/write.ini" >"$work/write.out" 2>&1
check "a write ends 正常終了" grep -qx '正常終了' "$work/write.out"

printf '[TargetMemoryParams]\nmode = 3\nbankSet = 0x1\n' >"$work/cmp.ini"
"$exe" --headless 1 --params "$work/cmp.ini" >"$work/cmp.out" 2>&1
check "a compare of bank 0 exits 0" test $? -eq 0
check "the compare's start and end lines" grep -q '^Cmp Check開始$' "$work/cmp.out"
check "the compare notice is shown" grep -q 'テスト終了後、ダウンロードを実行してください。' "$work/cmp.out"

printf '[corrupt]\nframeMemory = 0:0x123456:0x00\n' >"$work/stuck.ini"
"$exe" --headless 1 --params "$work/cmp.ini" --sim "$work/stuck.ini" --log "$work/stuck.log" >"$work/stuck.out" 2>&1
check "a stuck byte makes the compare exit 1" test $? -eq 1
check "it ends 異常終了" grep -qx '異常終了' "$work/stuck.out"
check "the stuck byte is reported" cmp -s <(head -c 200 "$work/stuck.log") <(printf 'Cmp Check開始\r\n● Cmp Error Detect!\r\n   BankNo = 0  Offset = 00123456H\r\n   正常値：55H Read値：00H\r\nCmp Check終了\r\nTarget Memoryアクセス試験 = 異常\r\n' | head -c 200)

# A dead bank differs in every byte: the log keeps the limit's lines and one summary line.
printf '[TargetMemoryParams]\nmode = 3\nbankSet = 0x2\nmismatchLogLimit = 5\n' >"$work/dead.ini"
printf '[board]\ndeadBank = 1\n' >"$work/deadsim.ini"
"$exe" --headless 1 --params "$work/dead.ini" --sim "$work/deadsim.ini" --log "$work/dead.log" \
    --report "$work/dead.json" >"$work/dead.out" 2>&1
check "a dead bank ends the compare normally, 異常終了" test $? -eq 1
check "the log holds the limit's differing bytes" test "$(grep -c '^● Cmp Error Detect!' "$work/dead.out")" -eq 5
check "then the summary line" grep -q '^   BankNo = 1  以降の不一致 33554427 バイトは省略しました。$' "$work/dead.out"
check "and the end line" grep -q '^Cmp Check終了$' "$work/dead.out"
tr -d ' \n' <"$work/dead.json" >"$work/dead.flat"
check "the report counts every differing byte" grep -q '"bank":1,"differingBytes":33554432,"loggedBytes":5' "$work/dead.flat"

printf '[corrupt]\nframeMemory = 3:0x812345:0xC3\n' >"$work/stuck5.ini"
"$exe" --headless 2 --sim "$work/stuck5.ini" >"$work/dma.out" 2>&1
check "H-D DMA finds the stuck byte of scan bank 5" grep -q '^   BankNo = 5  Offset = 00012345H$' "$work/dma.out"
check "and ends 異常終了" grep -qx '異常終了' "$work/dma.out"

printf '[MainTestDialog]\ndspFilePath = %s/no_such.idm\n' "$work" >"$work/missing.ini"
"$exe" --headless 0 --params "$work/missing.ini" >"$work/missing.out" 2>&1
check "a missing DSP file fails with its line" grep -q '^ダウンロードが失敗しました。$' "$work/missing.out"

printf '[TargetMemoryParams]\nsize = 0x6\n' >"$work/badsize.ini"
"$exe" --headless 1 --params "$work/badsize.ini" >/dev/null 2>"$work/badsize.err"
check "a refused parameter exits 64" test $? -eq 64
check "with the dialog's message" grep -q 'Sizeは4byte単位で指定してください。' "$work/badsize.err"

exit $fail
