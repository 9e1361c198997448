#!/usr/bin/env bash
# What a headless run writes beside its log on standard output: --log and --report are whole
# or not written at all (the old file then stays as it was, and nothing is left beside it),
# a file that cannot be written ends the run with 74 whatever the verdict, and every verdict
# line on standard output starts a line of its own.
set -u
exe=$1
. "$(dirname "$0")/../support/checks.sh"

# A passing run (exit 0 when the outputs are written) whose report is some KiB long.
run() { # expected exit, description, option, FILE, shell command run first (in the subshell)
    local want=$1 what=$2 option=$3 file=$4 before=$5
    local old=""
    [ -f "$file" ] && old=$(cat "$file")
    # Standard error through a pipe: a file size limit applies to files only.
    (eval "$before"; exec "$exe" --headless --no-record "$option" "$file" リセット 2>&1 >/dev/null) \
        | cat >"$work/err"
    local rc=${PIPESTATUS[0]}
    check "$what: exit $want" test "$rc" -eq "$want"
    if [ "$want" -eq 74 ]; then
        check "$what: said on standard error" grep -q "^zorvanetp: cannot write $file (" "$work/err"
        check "$what: the old file is untouched" test "$(cat "$file" 2>/dev/null)" = "$old"
        check "$what: no file left beside it" \
            test -z "$(find "$(dirname "$file")" -name "$(basename "$file").new*" 2>/dev/null)"
    elif [ "$option" = --report ]; then
        check "$what: valid JSON" python3 -c "import json,sys; json.load(open(sys.argv[1]))" "$file"
    else
        check "$what: written whole" grep -q '^リセット = 正常' "$file"
    fi
}
# A sanitizer's runtime writes a file of its own before main and cannot start under a file
# size limit at all (killed by SIGXFSZ, 128 + 25): such a build skips those rows.
size_limit_rc=$( (ulimit -f 0; exec "$exe" --version >/dev/null 2>&1); echo $?) 2>/dev/null
size_limit_startable=$([ "$size_limit_rc" -eq 153 ] && echo no || echo yes)
while IFS='|' read -r want what option name before; do
    if [ "$size_limit_startable" = no ] && [[ $before == ulimit\ -f* ]]; then
        echo "skip $what: this build cannot start under a file size limit"
        continue
    fi
    file=$work/$name
    [ -d "$(dirname "$file")" ] && echo old >"$file"
    run "$want" "$what" "$option" "$file" "$before"
done <<CASES
0|report written|--report|report.json|:
0|log written|--log|run.log|:
74|report beyond a file size limit|--report|report.json|ulimit -f 1
74|log beyond a file size limit|--log|run.log|ulimit -f 0
74|report in a missing folder|--report|missing/report.json|:
CASES

# A test that replaces the log with a message without a line end: the log file keeps its
# bytes, standard output starts the verdict on a line of its own.
printf '[fault]\nBoardRequestImage = 5\n' >"$work/request.ini"
"$exe" --headless --no-record --sim "$work/request.ini" --log "$work/request.log" 3 \
    >"$work/request.out" 2>&1
check "failed image request: exit 1" test $? -eq 1
check "failed image request: the verdict starts a line on standard output" \
    grep -qx '基板内ループ試験(ﾃﾞｰﾀｺﾝﾍﾟｱ確認) = 異常' "$work/request.out"
check "failed image request: the message has its own line" \
    grep -qx '画像データ取得要求が失敗しました。' "$work/request.out"
printf '画像データ取得要求が失敗しました。基板内ループ試験(ﾃﾞｰﾀｺﾝﾍﾟｱ確認) = 異常\r\n' >"$work/request.want"
check "failed image request: the log file keeps its exact bytes" cmp -s "$work/request.log" "$work/request.want"
exit $fail
