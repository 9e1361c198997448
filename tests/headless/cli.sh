#!/usr/bin/env bash
# The command-line conventions through the built program: --name=value, "--", one-line
# refusals with a hint, --help for help2man, options that belong to no mode refused, "-" for
# the standard streams, JSON Lines, and standard output that cannot be written (exit 74).
set -u
exe=$(realpath "$1")
. "$(dirname "$0")/../support/checks.sh"
cd "$work"
export XDG_DATA_HOME=$work/data
results=$work/results

refused() { # description, expected second line of standard error or "", arguments...
    local what=$1 line=$2
    shift 2
    "$exe" "$@" >"$work/out" 2>"$work/err"
    local rc=$?
    check "$what: exit 64" test $rc -eq 64
    check "$what: \"$line\"" test "$(head -n 1 "$work/err")" = "$line"
    check "$what: then the hint to --help" test "$(sed -n 2p "$work/err")" = "Try 'zorvanetp --help'."
    check "$what: nothing on standard output" test ! -s "$work/out"
}
refused "unknown option" "zorvanetp: unknown option '--bogus'" --bogus
refused "unknown option with a value" "zorvanetp: unknown option '--bogus'" --headless --bogus=1 リセット
refused "missing value" "zorvanetp: --count needs a value" --headless リセット --count
refused "value for an option without one" "zorvanetp: option '--list' takes no value" --list=x
refused "invalid UTF-8 in --serial" "zorvanetp: the value of --serial is not valid UTF-8" \
    --headless --serial $'SJIS\x82\xa0' リセット
refused "invalid UTF-8 in --meta" "zorvanetp: the value of --meta is not valid UTF-8" \
    --headless --meta $'lot=\xed\xa0\x80' リセット
# The window takes a run's list, count, policy, results folder, identity and metadata; what it
# has no place for it refuses before it opens.
for option in --params=p --set=S.k=1 --log=l --report=r --timeout=1 --no-record; do
    refused "the window and $option" "zorvanetp: ${option%%=*} only with --headless" "$option"
done
refused "the window and a --meta that --headless refuses" \
    "zorvanetp: --meta takes KEY=VALUE, KEY of letters, digits, '_', '-' and '.'" --meta 'lot no=1'
refused "--history with --plan" "zorvanetp: --plan does not go with --history" --history --plan p

"$exe" --help >"$work/help.txt"
check "--help exits 0" test $? -eq 0
check "--help starts with Usage:" grep -q '^Usage: zorvanetp' <(head -n 1 "$work/help.txt")
for status in 0 1 2 3 64 69 74 130 143; do
    grep -Eq "^ +$status  " "$work/help.txt" || echo "--help lacks exit status $status"
done >"$work/help-gaps.txt"
check "--help lists every exit status" test ! -s "$work/help-gaps.txt"
cat "$work/help-gaps.txt"

# --name=value and --name value, in any order with the tests; "--" ends the options.
"$exe" --headless --count=2 --results="$results" リセット >"$work/eq.out"
check "--count=2 runs twice" test "$(grep -c '^リセット = 正常$' "$work/eq.out")" -eq 2
"$exe" --headless リセット --count 2 --no-record >"$work/sp.out"
check "--count 2 after the test runs twice" test "$(grep -c '^リセット = 正常$' "$work/sp.out")" -eq 2
"$exe" --headless --no-record -- --count >/dev/null 2>"$work/dash.err"
check "after --, --count is a test name" grep -q 'unknown test "--count"' "$work/dash.err"

# JSON Lines.
"$exe" --list --json >"$work/list.jsonl"
check "--list --json: seventeen lines" test "$(wc -l <"$work/list.jsonl")" -eq 17
check "--list --json: one object a line" \
    test "$(grep -Ec '^\{"index":[0-9]+,"name":"[^"]+"\}$' "$work/list.jsonl")" -eq 17
check "--list --json: entry 3" grep -qx '{"index":3,"name":"基板内ループ試験(ﾃﾞｰﾀｺﾝﾍﾟｱ確認)"}' "$work/list.jsonl"
"$exe" --headless --results "$results" --serial 'SN "7"' リセット >/dev/null
"$exe" --history --json --results "$results" >"$work/history.jsonl"
check "--history --json: a line per run" test "$(wc -l <"$work/history.jsonl")" -eq 2
check "--history --json: quotes escaped" grep -q '"serial":"SN \\"7\\""' "$work/history.jsonl"
check "--history --json: verdict and failed tests" \
    grep -q '"verdict":"正常終了","failedTests":\[\]' "$work/history.jsonl"
"$exe" --history --json --results "$results" --serial 'SN "7"' >"$work/one.jsonl"
check "--history --json --serial: that board's run" test "$(wc -l <"$work/one.jsonl")" -eq 1

# "-": standard output for -o, standard input for a file read.
record=$(ls "$results"/*.jsonl | head -n 1)
"$exe" --export csv -o - "$record" >"$work/dash.csv"
check "-o - writes standard output" grep -q 'リセット' "$work/dash.csv"
check "-o - makes no file named -" test ! -e ./-
printf '[HdDmaParams]\nbankSet = 0x80\n' | "$exe" --headless --no-record --params - リセット \
    >/dev/null 2>"$work/stdin.err"
check "--params - reads standard input" \
    test "$(cat "$work/stdin.err")" = "zorvanetp: -:2: [HdDmaParams] bankSet must be within 0x0-0x7F"

printf '[Plan]\ntests = リセット\ncount = 3\n' | "$exe" --headless --no-record --plan - >"$work/plan.out"
check "--plan - reads standard input" test "$(grep -c '^リセット = 正常$' "$work/plan.out")" -eq 3
# A RECORD of "-": the same export as from the file; a damaged one refused as a file is, by line.
"$exe" --export junit "$record" >"$work/file.xml"
"$exe" --export junit - <"$record" >"$work/stdin.xml"
check "--export junit - reads standard input" cmp -s "$work/file.xml" "$work/stdin.xml"
cat "$record" | "$exe" --export csv "$record" - >"$work/both.csv"
# The same rows from each (the record may hold more than one test line).
from_file=$(grep -c "^$(basename "$record")," "$work/both.csv" || true)
check "--export csv FILE -: the same rows from each" \
    test "$from_file" -ge 1 -a "$(grep -c '^-,' "$work/both.csv")" -eq "$from_file"
{ head -n 1 "$record"; printf '{"record":"test","name":"\xc0\xaf"}\n'; } |
    "$exe" --export html - >"$work/out" 2>"$work/err"
check "--export - of a damaged record: exit 64" test $? -eq 64
check "--export - of a damaged record: named - with its line" \
    grep -q '^zorvanetp: -:2: parse error' "$work/err"
check "--export - of a damaged record: nothing written" test ! -s "$work/out"
refused "--export with - twice" "zorvanetp: --export reads standard input (-) once" \
    --export csv - "$record" -

# --set after --params, through the same checks; a refusal names the argument's position.
"$exe" --headless --no-record --params "$work/set.ini" --set TargetMemoryParams.size=0x400 \
    --set=TargetMemoryParams.mode=2 --report "$work/set.json" 1 >/dev/null 2>"$work/set.err"
check "--set without a --params file that exists: the file is named" grep -q 'set.ini:0: cannot be read' "$work/set.err"
"$exe" --headless --no-record --set TargetMemoryParams.size=0x400 --set=TargetMemoryParams.mode=2 \
    --set TargetMemoryParams.size=0x200 --report "$work/set.json" 1 >"$work/set.out"
check "--set: the run passes" grep -qx '正常終了' "$work/set.out"
check "--set: the last value of a key wins" grep -q '"size": 512' "$work/set.json"
check "--set: the section's keys are taken together" grep -q '"mode": 2' "$work/set.json"
# Refused once the command line is read, with no hint to --help: standard error is this line.
refused_run() { # description, expected standard error, arguments...
    local what=$1 line=$2
    shift 2
    "$exe" "$@" >/dev/null 2>"$work/err" </dev/null
    local rc=$?
    check "$what: exit 64" test $rc -eq 64
    check "$what: \"$line\"" test "$(cat "$work/err")" = "$line"
}
printf '[Plan]\ntests = リセット\ncount = 0\n' >"$work/count0.plan"
printf '[Plan]\ntests = リセット\n\ncount =\n' >"$work/count-empty.plan"
printf '[Plan]\ncount = abc\ntests = リセット\n' >"$work/count-abc.plan"
refused "two readers of standard input" \
    "zorvanetp: standard input (-) is read once: --params and --sim both ask for it" \
    --headless --params - --sim - リセット
refused "--save-read -" "zorvanetp: --save-read takes a file: - (standard output) carries the log" \
    --headless --save-read - リセット
refused "--save-ad -" "zorvanetp: --save-ad takes a folder for AD1.dat and AD2.dat, not -" \
    --headless --save-ad - リセット
refused "--results - of a run" "zorvanetp: --results takes a folder of run records, not -" \
    --headless --results - リセット
refused "--results - of --history" "zorvanetp: --results takes a folder of run records, not -" \
    --history --results -
refused "--set with a tab in its value" \
    "zorvanetp: the value of --set SyncOutParams.ledOn holds a tab: a value is one line of text without control characters" \
    --headless --set $'SyncOutParams.ledOn=1\t' リセット
refused "--set with a blank in its name" \
    "zorvanetp: --set takes Section.key=value, the section and the key of letters, digits and '_' (\"Sync OutParams.ledOn\" is not)" \
    --headless --set 'Sync OutParams.ledOn=1' リセット
refused_run "--history of a folder that is not there" "zorvanetp: --results nope: no such folder" \
    --history --results nope
refused_run "--set of an unknown section" "zorvanetp: --set:4: unknown section [Bogus]" \
    --headless --no-record --set Bogus.x=1 リセット
refused_run "--set of an unknown key" "zorvanetp: --set:4: unknown key \"x\" in [SyncOutParams]" \
    --headless --no-record --set SyncOutParams.x=1 リセット
refused_run "a plan's count 0" "zorvanetp: $work/count0.plan:3: [Plan] count: 回数指定が０です。" \
    --headless --no-record --plan "$work/count0.plan"
refused_run "a plan's empty count" "zorvanetp: $work/count-empty.plan:4: [Plan] count: 回数指定が０です。" \
    --headless --no-record --plan "$work/count-empty.plan"
refused_run "a plan's count abc" "zorvanetp: $work/count-abc.plan:2: [Plan] count: 回数指定が０です。" \
    --headless --no-record --plan "$work/count-abc.plan"

"$exe" --headless --no-record --count 1 --set HdDmaParams.bankSet=0x80 リセット >/dev/null 2>"$work/set.err"
check "--set refused: exit 64" test $? -eq 64
check "--set refused: named by its position" \
    test "$(cat "$work/set.err")" = "zorvanetp: --set:6: [HdDmaParams] bankSet must be within 0x0-0x7F"

# --report - and --log - write standard output after the run's own lines.
"$exe" --headless --no-record --report - リセット >"$work/report.out"
check "--report - follows the closing lines" grep -q '"status": "正常終了"' "$work/report.out"
check "--report - makes no file named -" test ! -e ./-
"$exe" --headless --no-record --log - リセット | tail -c 20 >"$work/log.out"
check "--log - ends standard output with the log, CR LF kept" \
    cmp -s "$work/log.out" <(printf 'リセット = 正常\r\n' | tail -c 20)

# Standard output that cannot be written is an error.
full() { # description, arguments...
    local what=$1
    shift
    "$exe" "$@" >/dev/full 2>"$work/full.err"
    local rc=$?
    check "$what > /dev/full: exit 74" test $rc -eq 74
    check "$what > /dev/full: says so" grep -q '^zorvanetp: cannot write standard output' "$work/full.err"
}
if [ -w /dev/full ]; then
    full "--list" --list
    full "--help" --help
    full "--history" --history --results "$results"
    full "--export junit" --export junit "$record"
    full "a headless run" --headless --no-record リセット
fi
exit $fail
