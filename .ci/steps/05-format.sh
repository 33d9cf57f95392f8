#!/usr/bin/env bash
# Every C and C++ file the project keeps follows .clang-format. Prints the
# files that do not and fails; `clang-format -i FILE` puts one right.
set -euo pipefail
command -v clang-format >/dev/null || scripts/install-deps.sh
bad=0
while IFS= read -r -d '' f; do
  if ! clang-format --dry-run --Werror "$f" >/dev/null 2>&1; then
    echo "format: $f does not follow .clang-format (clang-format -i $f)"
    bad=1
  fi
done < <(git ls-files -z -- '*.c' '*.cpp' '*.h')
if [ "$bad" -ne 0 ]; then exit 1; fi
echo "format: every C/C++ file follows .clang-format"
