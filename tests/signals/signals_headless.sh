#!/usr/bin/env bash
# The signal checks end to end through the built program over the simulated board.
set -u
exe=$1
src=$2
. "$(dirname "$0")/../support/checks.sh"

cat >"$work/p.ini" <<INI
[MainTestDialog]
dspFilePath = $src/data/zv2test.idm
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

"$exe" --headless DSPダウンロード 7 8 9 10 11 12 13 --params "$work/p.ini" --log "$work/all.log" \
    --report "$work/all.json" >"$work/all.out"
check "download and checks 7 to 13 exit 0" test $? -eq 0
check "status 正常終了" grep -qx '正常終了' "$work/all.out"
for line in 'D/AC1ライト成功' 'D/AC2ライト成功' 'D/A確認 = 正常' 'A/Dリードデータ = 50H' 'A/D確認 = 正常' \
    '電源同期信号確認 = 正常' '基板同期信号のDIPSWは、ONです' '基板同期信号入力確認 = 正常' \
    '治具ボードのSYNC OUT LEDがONであることを確認してください' '基板同期信号出力確認 = 正常' \
    'FOライト成功' 'FL0ライト成功' 'ブランキング出力確認 = 正常' '11Bitカウンタ確認 = 正常'; do
    check "line $line" grep -qx "$line" "$work/all.out"
done
check "power sync line" grep -qE '^電源同期信号は、(ON|OFF)です$' "$work/all.out"
check "counter lines" test "$(grep -cE '^11Bitカウンタ[12] = [0-7]?[0-9a-f]{1,2}H$' "$work/all.out")" -eq 2
check "--log keeps CRLF" grep -q $'D/AC1ライト成功\r$' "$work/all.log"
check "report holds DaCheckParams" grep -q '"dac1Value": 49152' "$work/all.json"

printf '[board]\nadValue = 0x7f\ndipSwitch = off\n' >"$work/ad.ini"
"$exe" --headless DSPダウンロード 8 10 --params "$work/p.ini" --sim "$work/ad.ini" >"$work/ad.out"
check "fixed A/D value exits 0" test $? -eq 0
check "A/D value 7fH" grep -qx 'A/Dリードデータ = 7fH' "$work/ad.out"
check "DIP switch OFF" grep -qx '基板同期信号のDIPSWは、OFFです' "$work/ad.out"

"$exe" --headless 8 9 10 13 --sim "$work/ad.ini" >"$work/nodl.out"
check "without the download the checks read zeros" grep -qx 'A/Dリードデータ = 0H' "$work/nodl.out"
check "without the download the counters read 0" test "$(grep -cE '^11Bitカウンタ[12] = 0H$' "$work/nodl.out")" -eq 2
check "without the download the DIP switch reads ON" grep -qx '基板同期信号のDIPSWは、ONです' "$work/nodl.out"

"$exe" --headless --continue 7 12 >"$work/none.out"
check "no selection exits 1" test $? -eq 1
check "D/A refusal line" grep -qx 'パラメータが指定されていません' "$work/none.out"
check "blanking refusal line" grep -qx 'パラメータが指定されていません。' "$work/none.out"

printf '[DaCheckParams]\ndac1Selected = 1\n' >"$work/bad.ini"
"$exe" --headless 7 --params "$work/bad.ini" >/dev/null 2>"$work/bad.err"
check "refused parameters exit 64" test $? -eq 64
check "refusal message" grep -q 'D/AC1データが指定されていません' "$work/bad.err"

printf '[board]\ncounter1 = 0x800\n' >"$work/badsim.ini"
"$exe" --headless 13 --sim "$work/badsim.ini" >/dev/null 2>"$work/badsim.err"
check "bad counter scenario exits 64" test $? -eq 64
check "bad counter scenario names the line" grep -q 'badsim.ini:2: counter1 takes a number from 0 to 0x7FF' "$work/badsim.err"

exit $fail
