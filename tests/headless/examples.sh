#!/usr/bin/env bash
# Every example the documentation gives, run as it stands and ending as its text says: the
# README, the man page, --help and the Windows zip's README. Each example found in them needs
# its row in the table below, and each row its example, so a new or changed example is run
# here. The examples run in an empty folder; the files they name come from the program's data
# folders, as they do for an installed program.
set -u
exe=$(realpath "$1")
src=$2
. "$(dirname "$0")/../support/checks.sh"
build=$(cd "$(dirname "$exe")/.." && pwd)

# Example, then its end: the exit status and, for a run, its status line.
declare -A expected=(
    ["./run"]="0 正常終了"
    ["./run --sim my-scenario.ini"]="0 正常終了"
    ["./run --headless --report r.json リセット"]="0 正常終了"
    ["zorvanetp --help"]="0"
    ["zorvanetp --version"]="0"
    ["zorvanetp --list > /dev/full"]="74"
    ["zorvanetp --headless --count 2 14"]="0 正常終了"
    ["zorvanetp --headless --params demo-params.ini 0 7 13"]="0 正常終了"
    ["zorvanetp --headless --plan production-check.plan --serial SN0001 --operator 山田"]="0 正常終了"
    ["zorvanetp --headless --plan demo-run.plan --report run.json --log run.log"]="0 正常終了"
    ["zorvanetp --headless --plan production-check.plan --serial SN0001 --meta lot=L24-117"]="0 正常終了"
    ["zorvanetp --history --json"]="0"
    ["zorvanetp --headless --params demo-params.ini --set TargetMemoryParams.size=0x400 --set TargetMemoryParams.mode=2 0 1"]="0 正常終了"
    ["zorvanetp --headless --set TargetMemoryParams.size=0x400 --set TargetMemoryParams.mode=2 1"]="0 正常終了"
    ["zorvanetp --headless --sim-default リセット"]="0 正常終了"
    ["zorvanetp --headless --sim-default --plan production-check.plan"]="0 正常終了"
    ["zorvanetp --headless --sim example-scenario.ini --params demo-params.ini 0 1"]="0 正常終了"
)

# The examples as each document writes them.
{
    # README: command lines of the code blocks, and commands in backticks, without the
    # synopses (brackets, capitalised placeholders).
    sed -n 's/^    \(\(zorvanetp\|\.\/run\)\( .*\)\?\)$/\1/p' "$src/README.md" | sed 's/ *#.*$//'
    grep -o '`\(zorvanetp --\|\./run\)[^`]*`' "$src/README.md" | tr -d '`'
    # The man page's EXAMPLES.
    sed -n '/^\.EX$/,/^\.EE$/p' "$src/packaging/zorvanetp.1.in" | grep '^zorvanetp' | sed 's/\\-/-/g'
    # --help's Examples.
    "$exe" --help | sed -n '/^Examples:$/,$p' | sed -n 's/^  \(zorvanetp .*\)$/\1/p'
    # The zip's README.
    sed -n 's/^  \(zorvanetp .*\)$/\1/p' "$src/packaging/windows/README.txt" | sed 's/\r$//'
} | grep -v -e '\[' -e '\.\.\.' -e '\b[A-Z][A-Z]\+\b' -e '^\./run-' | sort -u >"$work/examples.txt"

while IFS= read -r example; do
    [ -n "${expected[$example]+x}" ] || echo "an example without its expected end: $example"
done <"$work/examples.txt" >"$work/unknown.txt"
check "every documented example has its row" test ! -s "$work/unknown.txt"
cat "$work/unknown.txt"
for example in "${!expected[@]}"; do
    grep -qxF -- "$example" "$work/examples.txt" || echo "no document gives: $example"
done >"$work/stale.txt"
check "every row is a documented example" test ! -s "$work/stale.txt"
cat "$work/stale.txt"

# The files the zip's examples name are in the zip (its README lists what it holds).
for file in $(grep -o '[a-z-]*\.\(plan\|ini\)' "$src/packaging/windows/README.txt" | sort -u); do
    grep -q "^  $file " "$src/packaging/windows/README.txt" || echo "the zip lacks $file"
done >"$work/zip.txt"
# And the zip is made with every sample file its README lists.
for file in $(sed -n 's/^  \([a-z-]*\.\(plan\|ini\|idm\)\) .*/\1/p' "$src/packaging/windows/README.txt"); do
    grep -q "data/$file" "$src/tools/build-windows.sh" || echo "build-windows.sh does not pack $file"
done >>"$work/zip.txt"
check "the zip holds the files its examples name" test ! -s "$work/zip.txt"
cat "$work/zip.txt"

n=0
while IFS= read -r example; do
    [ -n "${expected[$example]+x}" ] || continue
    n=$((n + 1))
    folder=$work/example-$n
    mkdir -p "$folder"
    # The files the texts call the operator's own: a scenario without faults.
    printf '[board]\nfitted = 0\n' >"$folder/my-scenario.ini"
    # The zip's examples run in its folder, which holds the example scenario.
    cp "$src/data/example-scenario.ini" "$folder/"
    command=${example/#zorvanetp/\"\$exe\"}
    command=${command/#.\/run/BUILD_DIR=\"\$build\" \"\$src/run\"}
    # Without a display the window's examples run the demonstration, as the README says.
    (cd "$folder" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
        XDG_DATA_HOME="$work/data" exe="$exe" build="$build" src="$src" \
        bash -c "$command" >"$work/out" 2>"$work/err")
    rc=$?
    read -r status line <<<"${expected[$example]}"
    check "$example: exit $status" test $rc -eq "$status"
    if [ -n "$line" ]; then
        check "$example: ends $line" test "$(tail -n 3 "$work/out" | head -n 1)" = "$line"
    fi
    [ $rc -eq "$status" ] || sed 's/^/    /' "$work/err" | head -5
done <"$work/examples.txt"
check "the examples ran" test $n -ge 12
check "./run writes --report in the caller's folder" \
    bash -c "ls '$work'/example-*/r.json >/dev/null 2>&1"
exit $fail
