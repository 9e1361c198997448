#!/usr/bin/env bash
# Fails when a C++ file of the tree differs from the committed .clang-format, naming each one.
# "tools/check-format.sh --fix" rewrites them instead.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
format=${CLANG_FORMAT:-clang-format}
command -v "$format" >/dev/null || "$top/tools/install-deps.sh" clang-format
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = --fix ]; then
    "$format" -i "${files[@]}"
    exit 0
fi
bad=0
for f in "${files[@]}"; do
    if ! "$format" --dry-run --Werror "$f" >/dev/null 2>&1; then
        echo "not formatted: $f (tools/check-format.sh --fix)"
        bad=1
    fi
done
exit $bad
