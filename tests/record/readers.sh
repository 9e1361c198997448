#!/usr/bin/env bash
# The exports read by tools nobody here wrote: the JUnit readers of npm (junit2json,
# test-results-parser, junit-report-merger, xunit-viewer), Debian's python3-junitparser and
# Python's csv module, over one record set that holds a failure with its diagnosis, tests a
# stop left unrun, a cancelled test, meta and Japanese text.
#   readers.sh PROGRAM SOURCE_DIR NPM_PREFIX   (./run-tests installs the npm readers there)
set -u
exe=$1
src=$2
npm=$3
. "$(dirname "$0")/../support/checks.sh"
export XDG_DATA_HOME=$work/data
py=/usr/bin/python3  # Debian's, with python3-junitparser
bin=$npm/node_modules/.bin
if [ ! -x "$bin/xunit-viewer" ]; then
    echo "FAIL the npm readers are not in $npm: ./run-tests installs them"
    exit 1
fi

# A failure with its diagnosis: the loop compare over a stuck bit.
cat >"$work/params.ini" <<INI
[MainTestDialog]
dspFilePath = $src/data/zv2test.idm
[LoopCompareParams]
allBanks = 0
startBank = 0
INI
printf '[board]\nloopStuckBit = 17:1\n' >"$work/stuck.ini"
"$exe" --headless --results "$work/r" --continue --params "$work/params.ini" --sim "$work/stuck.ini" \
    --serial 'SN-日本-1' --operator '山田 太郎' --station '検査台2' --meta lot=L-42 \
    --meta fixture='治具 "A"' 0 3 >/dev/null 2>&1
# A stop at the first failure: the reset fails, the rest of the list is left unrun.
printf '[fault]\nBoardReset#2 = 5\n' >"$work/resetfails.ini"
"$exe" --headless --results "$work/r" --sim "$work/resetfails.ini" --serial SN-2 14 14 8 15 \
    >/dev/null 2>&1
# A cancel: a signal while the loop compare waits for images that never come.
printf '[board]\ndeliverImages = off\n' >"$work/noimages.ini"
"$exe" --headless --results "$work/r" --sim "$work/noimages.ini" --serial SN-3 14 3 14 \
    >/dev/null 2>&1 &
pid=$!
for i in $(seq 100); do
    [ "$(cat "$work"/r/*.jsonl 2>/dev/null | grep -c '"serial":"SN-3"')" -ge 1 ] &&
        [ "$(grep -l '"serial":"SN-3"' "$work"/r/*.jsonl | xargs cat | wc -l)" -ge 2 ] && break
    sleep 0.1
done
sleep 0.3
kill -INT $pid
wait $pid
records=("$work"/r/*.jsonl)
check "three records" test ${#records[@]} -eq 3

"$exe" --export junit "${records[@]}" -o "$work/junit.xml"
"$exe" --export csv "${records[@]}" -o "$work/runs.csv"
"$exe" --export html "${records[@]}" -o "$work/report.html"

# Every reader must see: 2 + 4 + 3 planned tests; failures: loop compare and the reset;
# skipped: D/A確認 and スキャンエラー情報表示 (unrun), the cancelled compare and the reset
# after it (unrun).
check "junit2json reads the export" \
    bash -c "'$bin/junit2json' '$work/junit.xml' >'$work/junit.json' 2>'$work/junit2json.err'"
check "junit2json: the test cases, skipped ones included, and the Japanese class names" \
    node -e '
const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
const cases = r.testsuite.flatMap(s => s.testcase || []);
const skipped = cases.filter(c => c.skipped).length;
const failed = cases.filter(c => c.failure).length;
const errors = cases.filter(c => c.error).length;
const names = cases.map(c => c.classname);
if (cases.length !== 9 || skipped !== 4 || failed !== 1 || errors !== 1) { console.error(cases.length, skipped, failed, errors); process.exit(1); }
if (!names.includes("ZorvaneTP.DSPダウンロード")) { console.error(names); process.exit(1); }
const compare = cases.find(c => c.failure);
const props = Object.fromEntries((compare.properties || []).map(p => [p.name, p.value]));
if (!/^4194304 words \.\.0 failed$/.test(props["pass0,1.image0.differingWords"]) ||
    props["pass0,1.image0.stuckAt1Bits"] !== "0x00020000 mask" || !/ s$/.test(props.duration)) { console.error(props); process.exit(1); }
' "$work/junit.json"

check "test-results-parser: totals of passed, failed and skipped" \
    node -e '
const { parse } = require(process.argv[1] + "/node_modules/test-results-parser");
const r = parse({ type: "junit", files: [process.argv[2]] });
if (r.passed !== 3 || r.failed !== 1 || r.errors !== 1 || r.skipped !== 4) { console.error(r.total, r.passed, r.failed, r.errors, r.skipped); process.exit(1); }
const compare = r.suites.flatMap(s => s.cases).find(c => c.status === "FAIL" && /0x20000000/.test(c.failure));
if (!compare || !/failed$/.test(compare.metadata["pass0,1.image0.differingWords"])) { console.error(compare); process.exit(1); }
' "$npm" "$work/junit.xml"

"$exe" --export junit "${records[0]}" -o "$work/first.xml"
"$exe" --export junit "${records[@]:1}" -o "$work/rest.xml"
check "junit-report-merger merges two exports" \
    "$bin/jrm" "$work/merged.xml" "$work/first.xml" "$work/rest.xml"
check "the merged report is well-formed and holds both" \
    bash -c "xmllint --noout '$work/merged.xml' && test \$(grep -c '<testcase ' '$work/merged.xml') -eq 9"
check "the merged report keeps every test case's measurements" \
    bash -c "test \$(grep -c 'property name=\"duration\"' '$work/merged.xml') -eq \$(grep -c 'property name=\"duration\"' '$work/junit.xml')"

check "xunit-viewer renders the export" \
    "$bin/xunit-viewer" -r "$work/junit.xml" -o "$work/viewer.html"
(cd "$work" && "$bin/xunit-viewer" -r junit.xml -c -n -C false >"$work/viewer.txt" 2>&1)
# Its summary line names the counts in an order of its own.
check "xunit-viewer counts the failure, the error and the skipped tests" \
    bash -c "grep -a 'skipped' '$work/viewer.txt' | grep -q '1 failure' && grep -a 'skipped' '$work/viewer.txt' | grep -q '1 error' && grep -aq '4 skipped' '$work/viewer.txt'"
check "xunit-viewer shows the diagnosis" grep -q '誤りビット 17' "$work/viewer.txt"

check "python3-junitparser: cases, skips, failures and the diagnosis as the case's output" \
    "$py" - "$work/junit.xml" <<'PY'
import sys
from junitparser import JUnitXml, Skipped, Failure
xml = JUnitXml.fromfile(sys.argv[1])
cases = [c for suite in xml for c in suite]
kinds = [type(r).__name__ for c in cases for r in c.result]
assert len(cases) == 9, len(cases)
assert kinds.count("Skipped") == 4 and kinds.count("Failure") == 1, kinds
assert kinds.count("Error") == 1, kinds
# Its cases keep the measurements as the case's own properties.
compare = [c for c in cases if any(type(r).__name__ == "Failure" for r in c.result)][0]
props = {p.get("name"): p.get("value") for p in compare._elem.iter("property")}
assert props["pass0,1.image0.differingWords"] == "4194304 words ..0 failed", props
diagnosed = [c for c in cases if c.system_out and "誤りビット 17" in c.system_out]
assert diagnosed and diagnosed[0].classname.startswith("ZorvaneTP.基板内ループ試験"), cases
stamps = [suite.timestamp for suite in xml]
assert all(s and (s.endswith("Z") or s[-6] in "+-") for s in stamps), stamps
PY

check "Python's csv module: every row whole, with diagnosis, unrun, cancel and meta" \
    "$py" - "$work/runs.csv" <<'PY'
import csv, sys
with open(sys.argv[1], newline="", encoding="utf-8-sig") as f:
    rows = list(csv.reader(f))
header, body = rows[0], rows[1:]
assert all(len(r) == len(header) for r in rows), [len(r) for r in rows]
col = {name: i for i, name in enumerate(header)}
assert len(body) == 9, len(body)
verdicts = [r[col["verdict"]] for r in body]
assert verdicts.count("未実行") == 3 and verdicts.count("キャンセル") == 1, verdicts
assert any("誤りビット 17" in r[col["diagnosis"]] for r in body)
assert [r[col["meta.lot"]] for r in body].count("L-42") == 2
assert '治具 "A"' in [r[col["meta.fixture"]] for r in body]
assert "山田 太郎" in [r[col["operator"]] for r in body]
PY

check "HTML: a diagnosis section and the unrun tests" \
    bash -c "grep -q '<section class=\"diagnosis\">' '$work/report.html' && grep -q '<td>未実行</td>' '$work/report.html'"
exit $fail
