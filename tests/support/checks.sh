# Sourced by the end-to-end scripts: a scratch folder $work, removed when the script ends
# (kept, and named, with KEEP=1), and
#   check DESCRIPTION COMMAND...
# which prints "ok" or "FAIL" with the description and remembers a failure in $fail for the
# script's "exit $fail".
work=$(mktemp -d)
if [ -n "${KEEP:-}" ]; then
    echo "scratch folder kept: $work"
else
    trap 'rm -rf "$work"' EXIT
fi
fail=0
check() { # description, condition...
    local what=$1
    shift
    if "$@"; then echo "ok   $what"; else echo "FAIL $what"; fail=1; fi
}
