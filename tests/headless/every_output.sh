#!/usr/bin/env bash
# Every file the program writes, against every way its write can fail: a full disk, a
# read-only file system, a file size limit, /dev/full, and an output that is one of the
# inputs. Each output is whole or absent, the failure is said on standard error naming the
# file, and the program ends with 74 (64 for an output that is an input, refused before
# anything is written). The run record never fails its run: there the run passes, the
# failure is said, and no record file without its whole header is left.
set -u
exe=$1
src=$2
. "$(dirname "$0")/../support/checks.sh"

printf '[MainTestDialog]\ndspFilePath = %s/data/zv2test.idm\n' "$src" >"$work/p.ini"
"$exe" --headless --results "$work/records" リセット >/dev/null 2>&1
record=$(ls "$work"/records/*.jsonl)
cp "$work/p.ini" "$work/p.ini.orig"
cp "$record" "$work/record.orig"

# The command that writes OUT (a file; a folder for --save-ad).
command_for() { # output, OUT
    case $1 in
        log) echo "--headless --no-record --params $work/p.ini --log $2 リセット" ;;
        report) echo "--headless --no-record --params $work/p.ini --report $2 リセット" ;;
        save-read) echo "--headless --no-record --params $work/p.ini --save-read $2 DSPダウンロード 1" ;;
        save-ad) echo "--headless --no-record --params $work/p.ini --save-ad $2 DSPダウンロード 5" ;;
        export) echo "--export csv $record -o $2" ;;
        record) echo "--headless --params $work/p.ini --results $2 リセット" ;;
    esac
}

# A sanitizer's runtime writes a file of its own before main and cannot start under a file
# size limit at all (killed by SIGXFSZ, 128 + 25): such a build skips those rows.
size_limit_rc=$( (ulimit -f 0; exec "$exe" --version >/dev/null 2>&1); echo $?) 2>/dev/null
# A file system of our own (full, or read-only) needs a mount namespace.
can_mount=$(unshare -rm sh -c 'mount -t tmpfs none "$1"' sh "$work" 2>/dev/null && echo yes || echo no)

# Runs the program with ARGS where the condition holds; standard error to $work/err.
run_where() { # condition, folder the output goes in, args...
    local condition=$1 dir=$2
    shift 2
    case $condition in
        full | read-only)
            # 64 KiB of tmpfs with the output's folder in it, filled to its last block or
            # made read-only.
            unshare -rm sh -c 'mount -t tmpfs -o size=64k none "$2" && mkdir "$2/sub" &&
                if [ "$1" = full ]; then dd if=/dev/zero of="$2/fill" bs=4k 2>/dev/null; true
                else mount -o remount,ro "$2"; fi && shift 2 && exec "$@"' \
                sh "$condition" "$dir" "$exe" "$@" 2>&1 >/dev/null | cat >"$work/err"
            ;;
        size-limit)
            # Standard error through a pipe: the limit applies to files only.
            (ulimit -f 0; exec "$exe" "$@" 2>&1 >/dev/null) | cat >"$work/err"
            ;;
        *) "$exe" "$@" >/dev/null 2>"$work/err" ;;
    esac
    return "${PIPESTATUS[0]}"
}

# output|condition|expected exit|what the output path is
while IFS='|' read -r output condition want where; do
    what="$output, $condition"
    if [ "$condition" = size-limit ] && [ "$size_limit_rc" -eq 153 ]; then
        echo "skip $what: this build cannot start under a file size limit"
        continue
    fi
    if { [ "$condition" = full ] || [ "$condition" = read-only ]; } && [ "$can_mount" = no ]; then
        echo "skip $what: no mount namespace here to make a file system of"
        continue
    fi
    dir=$work/out-$output-$condition
    rm -rf "$dir"
    mkdir -p "$dir"
    case $where in
        file) out=$dir/out ;;
        folder) out=$dir/sub ;;
        dev-full) out=/dev/full ;;
        ad-dev-full) out=$dir/sub && mkdir -p "$out" && ln -s /dev/full "$out/AD1.dat" ;;
        params) out=$work/p.ini ;;
        params-in-folder) out=$dir/sub && mkdir -p "$out" && ln "$work/p.ini" "$out/AD1.dat" ;;
        record) out=$record ;;
    esac
    # shellcheck disable=SC2046
    run_where "$condition" "$dir" $(command_for "$output" "$out")
    rc=$?
    check "$what: exit $want" test "$rc" -eq "$want"
    if [ "$want" -eq 74 ]; then
        check "$what: the file is named on standard error" grep -q "^zorvanetp: .*cannot .* $out" "$work/err"
    elif [ "$want" -eq 64 ]; then
        check "$what: refused as an input" grep -q "is also an input" "$work/err"
        check "$what: the input is untouched" cmp -s "$work/p.ini" "$work/p.ini.orig"
        check "$what: the record is untouched" cmp -s "$record" "$work/record.orig"
    else
        check "$what: said once" test "$(grep -c 'run record cannot be written' "$work/err")" -eq 1
    fi
    # Whole or absent, and nothing left beside it. (Inside a namespace's own file system
    # nothing can outlive the program.)
    case $where in
        file) check "$what: no file" test -z "$(ls -A "$dir")" ;;
        folder) check "$what: no file" test -z "$(find "$dir" -type f)" ;;
        ad-dev-full) check "$what: no AD2.dat, nothing beside" test "$(ls -A "$out")" = AD1.dat ;;
    esac
done <<CASES
log|full|74|file
log|read-only|74|file
log|size-limit|74|file
log|dev-full|74|dev-full
log|input|64|params
report|full|74|file
report|read-only|74|file
report|size-limit|74|file
report|dev-full|74|dev-full
report|input|64|params
save-read|full|74|file
save-read|read-only|74|file
save-read|size-limit|74|file
save-read|dev-full|74|dev-full
save-read|input|64|params
save-ad|full|74|folder
save-ad|read-only|74|folder
save-ad|size-limit|74|folder
save-ad|dev-full|74|ad-dev-full
save-ad|input|64|params-in-folder
export|full|74|file
export|read-only|74|file
export|size-limit|74|file
export|dev-full|74|dev-full
export|input|64|record
record|full|0|folder
record|read-only|0|folder
record|size-limit|0|folder
CASES

# The same file under another name is still the input.
ln "$record" "$work/other-name.jsonl"
"$exe" --export junit "$work/other-name.jsonl" -o "$record" >/dev/null 2>"$work/err"
check "a hard link of the output as input: exit 64" test $? -eq 64
check "a hard link of the output as input: the record is untouched" cmp -s "$record" "$work/record.orig"
"$exe" --export csv - -o "$record" <"$record" >/dev/null 2>"$work/err"
check "standard input redirected from the output: exit 64" test $? -eq 64
exit $fail
