#!/usr/bin/env bash
# The headless scripting contract, checked through the built program.
set -u
exe=$1
src=$2
. "$(dirname "$0")/../support/checks.sh"

"$exe" --list >"$work/list.txt"
check "--list prints seventeen entries" test "$(wc -l <"$work/list.txt")" -eq 17
check "--list shows entry 3 with half-width katakana" grep -q '^ 3 基板内ループ試験(ﾃﾞｰﾀｺﾝﾍﾟｱ確認)$' "$work/list.txt"

"$exe" --help >"$work/help.txt"
check "--help exits 0" test $? -eq 0
"$exe" --version >"$work/version.txt"
check "--version exits 0" test $? -eq 0
check "--version names the program and its version" grep -Eqx 'ZorvaneTP [0-9]+(\.[0-9]+)+' <(head -1 "$work/version.txt")
check "--version names the board library" grep -q '^board library: ' "$work/version.txt"
# Every option the usage names has its line in --help, and the man page describes it.
options=$(grep -o -- '--[a-z-]*' "$work/help.txt" | sort -u)
check "--help names options" test -n "$options"
for o in $options; do
    grep -Eq "^  $o( |$)" "$work/help.txt" || echo "no --help line for $o"
    grep -q -- "$(printf '%s' "$o" | sed 's/-/\\\\-/g')" "$src/packaging/zorvanetp.1.in" || echo "man page lacks $o"
done >"$work/help-gaps.txt"
check "each option has one --help line and a man page entry" test ! -s "$work/help-gaps.txt"
cat "$work/help-gaps.txt"

"$exe" --headless リセット --count 2 --log "$work/reset.log" --report "$work/reset.json" >"$work/reset.out"
rc=$?
check "reset twice exits 0" test $rc -eq 0
check "reset prints its verdicts" test "$(grep -c '^リセット = 正常$' "$work/reset.out")" -eq 2
check "reset status line" grep -qx '正常終了' "$work/reset.out"
check "--log keeps CRLF" cmp -s "$work/reset.log" <(printf 'リセット = 正常\r\nリセット = 正常\r\n')
check "--report has the status" grep -q '"status": "正常終了"' "$work/reset.json"
check "--report has two test entries" test "$(grep -c '"name": "リセット"' "$work/reset.json")" -eq 2
check "a simulated run says so on its first line" \
    test "$(head -n 1 "$work/reset.out")" = "[シミュレータ] simulated board: no hardware is tested"
check "--report names the simulator" grep -q '"boardLibrary": "simulator"' "$work/reset.json"

"$exe" --headless リセット --library "$work/ボード ライブラリ/ZORV2CTL.dll" >"$work/lib.out" 2>"$work/lib.err"
check "a board library that cannot be loaded exits 69" test $? -eq 69
check "it is one line naming the file" \
    test "$(wc -l <"$work/lib.err")" -eq 1 -a "$(grep -c "ボード ライブラリ/ZORV2CTL.dll" "$work/lib.err")" -eq 1
check "nothing runs without the board" test ! -s "$work/lib.out"
"$exe" --headless リセット --library x.dll --sim-default 2>/dev/null >/dev/null
check "--library with --sim-default exits 64" test $? -eq 64

printf '[fault]\nBoardOpen = 0x11\n' >"$work/notfitted.ini"
"$exe" --headless 14 --sim "$work/notfitted.ini" --log "$work/nf.log" >"$work/nf.out"
rc=$?
check "open failure exits 1" test $rc -eq 1
check "open failure log holds only the message" cmp -s "$work/nf.log" <(printf '指定された基板IDは実装されていません。')
check "open failure status" grep -qx '異常終了' "$work/nf.out"

"$exe" --headless --count 0 リセット 2>"$work/zero.err" >/dev/null
check "count 0 exits 64" test $? -eq 64
check "count 0 message on stderr" grep -q '回数指定が０です。' "$work/zero.err"
"$exe" --headless 2>"$work/none.err" >/dev/null
check "empty run list exits 64" test $? -eq 64
check "empty run list message" grep -q 'テストが選択されていません。' "$work/none.err"

printf '[board]\nfitted = 0\nbogus = 1\n' >"$work/bad.ini"
"$exe" --headless リセット --sim "$work/bad.ini" 2>"$work/bad.err" >/dev/null
check "bad scenario exits 64" test $? -eq 64
check "bad scenario names file and line" grep -q "bad.ini:3: unknown key \"bogus\"" "$work/bad.err"
check "bad scenario is one line" test "$(wc -l <"$work/bad.err")" -eq 1

"$exe" --headless 99 2>/dev/null >/dev/null
check "unknown test exits 64" test $? -eq 64
"$exe" --headless 6 --ntsc-frames 0 2>/dev/null >/dev/null
check "--ntsc-frames 0 exits 64" test $? -eq 64
"$exe" --headless リセット --bogus 2>/dev/null >/dev/null
check "unknown option exits 64" test $? -eq 64

printf '[fault]\nBoardReset#1 = 5\n' >"$work/reset-fails.ini"
"$exe" --headless リセット リセット --continue --sim "$work/reset-fails.ini" >"$work/cont.out"
check "continue policy exits 1 after running both" test $? -eq 1 -a "$(grep -c '^リセット = ' "$work/cont.out")" -eq 2

exit $fail
