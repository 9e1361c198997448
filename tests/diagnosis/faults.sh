#!/usr/bin/env bash
# One table of simulated faults against the diagnosis each must give, end to end through the
# built program: --diagnose names the fault, the report's diagnosis object says the same, and
# a healthy board gives a diagnosis that names nothing.
set -u
exe=$1
src=$2
. "$(dirname "$0")/../support/checks.sh"

head -c 65536 /dev/urandom >"$work/data.bin"
cat >"$work/params.ini" <<INI
[MainTestDialog]
dspFilePath = $src/data/zv2test.idm
[HdDmaParams]
bankSet = 0x7F
transferSize = 0x10000
dataSource = 0
dataFilePath = $work/data.bin
[LoopCompareParams]
allBanks = 0
startBank = 0
INI
# Entries: 0 download, 2 H-D DMA (file data, so an alias shows), 3 loop compare, 5 external loop.
tests=(0 2 3 5)

# name | scenario lines ([board] keys) | patterns the --diagnose text must hold (|-separated)
#      | patterns of the flattened report | patterns the text must not hold
cases=(
    "none||A/D1: ゲイン 1.00|A/D2: ゲイン 0.99||\"state\":\"working\",\"gain\":1.00||誤りビット|無応答"
    "stuckDataBit|stuckDataBit = 3:5:1|scan bank 4: 不一致|誤りビット 5  1固着 5||\"area\":\"scanbank4\"|\"stuckAt1\":\\[5\\]||アドレスビット"
    "addressAlias|addressAlias = 2:12|scan bank 0: 不一致|アドレスビット 12: 読出し値||\"verdict\":\"alias\",\"bit\":12||scan bank 4"
    "loopStuckBit|loopStuckBit = 17:1|pass 0,1 image 0: 不一致|誤りビット 17  1固着 17||\"wordBytes\":4|\"stuckAt1\":\\[17\\]||scan bank"
    "adcGain|adcGain = 1:1.08|A/D1: ゲイン 1.08||\"converter\":1,\"state\":\"working\",\"gain\":1.0[789]||A/D1: 無応答"
    "adcOffset|adcOffset = 2:-14|A/D2: ゲイン 0.99[0-9]*  オフセット -13\\.[2-6][0-9] LSB||\"converter\":2,\"state\":\"working\",\"gain\":0.99[0-9]*,\"offsetLsb\":-13\\.[2-6]||無応答"
    "adcDead|adcDead = 2|A/D2: 無応答 \\(dead\\) 値 0|A/D1: ゲイン 1.00||\"converter\":2,\"state\":\"dead\"||A/D1: 無応答"
    "two at once|adcDead = 1%loopStuckBit = 3:0|A/D1: 無応答|誤りビット 3  0固着 3||\"converter\":1,\"state\":\"dead\"|\"stuckAt0\":\\[3\\]||A/D2: 無応答"
)

for row in "${cases[@]}"; do
    IFS='|' read -r -a parts <<<"$row"
    name=${parts[0]}
    scenario=${parts[1]}
    # The text patterns run up to the first empty field, then the report's, then the absent.
    i=2; text=(); json=(); absent=()
    while [ -n "${parts[$i]:-}" ]; do text+=("${parts[$i]}"); i=$((i + 1)); done
    i=$((i + 1))
    while [ -n "${parts[$i]:-}" ]; do json+=("${parts[$i]}"); i=$((i + 1)); done
    i=$((i + 1))
    while [ $i -lt ${#parts[@]} ]; do absent+=("${parts[$i]}"); i=$((i + 1)); done

    { echo "[board]"; tr '%' '\n' <<<"$scenario"; } >"$work/sim.ini"
    "$exe" --headless --continue --params "$work/params.ini" --sim "$work/sim.ini" --diagnose \
        --no-record --log "$work/log.txt" --report "$work/report.json" "${tests[@]}" \
        >"$work/out.txt" 2>&1
    rc=$?
    if [ "$name" = none ]; then
        check "$name: the run passes" test $rc -eq 0
    else
        check "$name: the run fails" test $rc -eq 1
    fi
    # --diagnose prints after the three closing lines.
    sed -n '/^所要時間(s) /,$p' "$work/out.txt" | tail -n +2 >"$work/diag.txt"
    for p in "${text[@]}"; do check "$name: --diagnose has $p" grep -Eq -- "$p" "$work/diag.txt"; done
    for p in "${absent[@]}"; do check "$name: --diagnose has no $p" bash -c "! grep -Eq -- '$p' '$work/diag.txt'"; done
    tr -d ' \n' <"$work/report.json" >"$work/report.flat"
    for p in "${json[@]}"; do check "$name: the report has $p" grep -Eq -- "$p" "$work/report.flat"; done
    check "$name: the log pane holds no diagnosis" bash -c "! grep -q '診断' '$work/log.txt'"
done

# The frame memory compare itself (one bank; about 7 s of its pauses).
printf '[TargetMemoryParams]\nmode = 3\nbankSet = 0x1\n' >"$work/cmp.ini"
printf '[board]\nstuckDataBit = 0:3:1\n' >"$work/stuck.ini"
"$exe" --headless 1 --params "$work/cmp.ini" --sim "$work/stuck.ini" --diagnose --no-record \
    --report "$work/cmp.json" >"$work/cmp.out" 2>&1
check "compare: a stuck bit fails the compare" test $? -eq 1
check "compare: all of the bank differs" grep -q 'bank 0: 不一致 33554432 バイト' "$work/cmp.out"
check "compare: the bit is named stuck at 1" grep -q '誤りビット 3  1固着 3' "$work/cmp.out"
tr -d ' \n' <"$work/cmp.json" >"$work/cmp.flat"
check "compare: the report's diagnosis agrees" grep -q '"wrongBits":\[3\],"stuckAt0":\[\],"stuckAt1":\[3\]' "$work/cmp.flat"

# A test that fails without a diagnosis comes first, saying why: the download of a program that
# is not there (after a reset that passed).
printf '[MainTestDialog]\ndspFilePath = %s\n' "$work/no such program.idm" >"$work/missing.ini"
"$exe" --headless --continue --params "$work/missing.ini" --diagnose --no-record リセット 0 \
    >"$work/missing.out" 2>&1
check "no diagnosis: the download fails" test $? -eq 1
sed -n '/^所要時間(s) /,$p' "$work/missing.out" | tail -n +2 >"$work/missing.diag"
check "no diagnosis: the failed test alone, with why" diff - "$work/missing.diag" <<'TEXT'
診断 DSPダウンロード (1回目) = 異常
  診断なし: 試験は測定を終えられませんでした (結果 0x00000002)
  試験の最後の表示: ダウンロードが失敗しました。
TEXT

exit $fail
