#!/usr/bin/env bash
# Run records end to end through the built program: a killed run, a full disk, the JUnit
# export against the schema CI report tools use, and the HTML report in a headless browser.
set -u
exe=$1
src=$2
. "$(dirname "$0")/../support/checks.sh"
export XDG_DATA_HOME=$work/data

# SIGKILL while entry 3 waits for images that never come: the two finished tests are there.
printf '[board]\ndeliverImages = off\n' >"$work/noimages.ini"
"$exe" --headless --results "$work/killed" --sim "$work/noimages.ini" --serial K-1 14 14 3 \
    >/dev/null 2>&1 &
pid=$!
for i in $(seq 100); do
    [ "$(cat "$work"/killed/*.jsonl 2>/dev/null | wc -l)" -ge 3 ] && break
    sleep 0.1
done
sleep 0.3
kill -KILL $pid
wait $pid 2>/dev/null
record=$(ls "$work"/killed/*.jsonl)
check "killed run: header and both finished tests" test "$(wc -l <"$record")" -eq 3
check "killed run: no closing line" bash -c "! grep -q '\"record\":\"end\"' '$record'"
"$exe" --history --results "$work/killed" >"$work/history.txt"
check "history shows the killed run as interrupted" grep -q "K-1	-	interrupted" "$work/history.txt"

# A file size limit of 3 KiB: the header fits, the later lines do not.
(ulimit -f 3; exec "$exe" --headless --results "$work/full" 14 14 14 14 14 14 14 14) \
    >"$work/full.out" 2>"$work/full.err"
rc=$?
check "full disk: the run goes on and passes" test $rc -eq 0
check "full disk: every test ran" test "$(grep -c '^リセット = 正常$' "$work/full.out")" -eq 8
check "full disk: said once on stderr" test "$(grep -c 'run record cannot be written' "$work/full.err")" -eq 1
check "full disk: nothing else on stderr" test "$(wc -l <"$work/full.err")" -eq 1

# The report gives each clock time again as an ISO 8601 date-time with its zone.
"$exe" --headless --no-record --report "$work/report.json" 14 >/dev/null
iso='[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}[+-][0-9]{2}:[0-9]{2}'
check "report: start and end date-times beside the clock times" \
    bash -c "grep -Eq '\"startDateTime\": \"$iso\"' '$work/report.json' &&
             grep -Eq '\"endDateTime\": \"$iso\"' '$work/report.json' &&
             grep -Eq '\"startTime\": \"[0-9]{2}:[0-9]{2}:[0-9]{2}\"' '$work/report.json'"

# Records of three kinds for the exports: a pass, a failure, the killed run.
printf '[fault]\nBoardReset#2 = 5\n' >"$work/resetfails.ini"
"$exe" --headless --results "$work/r" --serial 'S<1>&"' 14 >/dev/null
"$exe" --headless --results "$work/r" --sim "$work/resetfails.ini" --continue 14 14 8 >/dev/null
cp "$record" "$work/r/killed.jsonl"
"$exe" --export junit "$work"/r/*.jsonl -o "$work/junit.xml"
check "JUnit export validates against the schema" \
    xmllint --noout --schema "$src/tests/record/junit.xsd" "$work/junit.xml"
# The reset's library code is an error (the test could not do its work), not a failure.
check "JUnit: the failing reset and the interrupted run are errors" \
    grep -q '<testsuites name="ZorvaneTP" tests="7" failures="0" errors="2"' "$work/junit.xml"
check "JUnit: the reset's error carries its code" \
    grep -q '<error message="result 0x00000005 (5)" type="0x00000005">' "$work/junit.xml"
check "JUnit: each test case has its duration as a property" \
    test "$(grep -c '<property name="duration" value="' "$work/junit.xml")" -eq 6

"$exe" --export html "$work"/r/*.jsonl -o "$work/report.html"
check "HTML report refers to no other file" \
    bash -c "! grep -Eq '(src|href)=' '$work/report.html'"
sandbox=()
[ "$(id -u)" -eq 0 ] && sandbox=(--no-sandbox)
timeout 60 chromium --headless --disable-gpu --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync --user-data-dir="$work/chromium" "${sandbox[@]}" \
    --dump-dom "file://$work/report.html" >"$work/dom.html" 2>/dev/null
check "the browser shows three verdict tables" test "$(grep -c '<table class="verdicts">' "$work/dom.html")" -eq 3
check "the browser shows the failed test's row in red" \
    grep -q '<tr class="red"><td>1</td><td>14</td><td>リセット</td><td>0x00000005</td>' "$work/dom.html"
check "the browser shows the escaped serial as text" grep -q 'S&lt;1&gt;&amp;"' "$work/dom.html"

"$exe" --export csv "$work"/r/*.jsonl -o "$work/runs.csv"
check "CSV starts with the UTF-8 byte order mark" \
    test "$(head -c 3 "$work/runs.csv" | od -An -tx1 | tr -d ' ')" = "efbbbf"
"$exe" --export xml "$work"/r/*.jsonl 2>/dev/null
check "an unknown export format is a usage error" test $? -eq 64
"$exe" --export csv "$work/missing.jsonl" 2>/dev/null
check "a missing record is an error" test $? -eq 64

# A damaged record among good ones: named on stderr, and the others still exported.
printf '{"record":"header","format":2}\n{"record":"test","result":9.3e18}\n' >"$work/r/damaged.jsonl"
"$exe" --export junit "$work"/r/*.jsonl >"$work/partial.xml" 2>"$work/partial.err"
check "a damaged record: the others are exported" test $? -eq 0
check "a damaged record: named with its line" grep -q "damaged.jsonl:2: \"result\"" "$work/partial.err"
check "a damaged record: the others' test cases are there" \
    test "$(grep -c '<testcase ' "$work/partial.xml")" -eq 7
rm "$work/r/damaged.jsonl"

# A results folder on a read-only file system names that cause (a private mount namespace,
# where the machine allows one).
if unshare -rm true 2>/dev/null; then
    mkdir -p "$work/ro"
    unshare -rm sh -c 'mount -t tmpfs -o ro none "$1" && exec "$2" --headless --results "$1/results" 14' \
        sh "$work/ro" "$exe" >/dev/null 2>"$work/ro.err"
    check "read-only results folder: the run still passes" test $? -eq 0
    check "read-only results folder: the real cause" grep -q "Read-only file system" "$work/ro.err"
else
    echo "skip read-only results folder: no private mount namespace here"
fi
exit $fail
