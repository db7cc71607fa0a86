#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Formats every C++ source of the tree with clang-format and .clang-format.
# Usage: format.sh [--check]
#   --check  changes nothing: lists the files whose formatting differs and
#            fails when there is any
set -euo pipefail
cd "$(dirname "$0")/.."

check=0
case "${1:-}" in
  --check) check=1 ;;
  "") ;;
  *) echo "usage: format.sh [--check]" >&2; exit 2 ;;
esac

if ! command -v clang-format >/dev/null; then
  echo "format.sh: clang-format is not installed" >&2
  exit 2
fi

mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.cc')
if (( ! check )); then
  clang-format -i --style=file "${files[@]}"
  exit 0
fi

differ=0
for f in "${files[@]}"; do
  if ! clang-format --style=file "$f" | cmp -s - "$f"; then
    echo "$f"
    differ=1
  fi
done
if (( differ )); then
  echo "format.sh: the files above differ from clang-format's output (./scripts/format.sh fixes them)" >&2
fi
exit "$differ"
