#!/usr/bin/env bash
# Fails when a C++ file of ours differs from what clang-format (the repo's .clang-format) makes
# of it, and names the file. `--fix` rewrites the drifted files in place instead.
# Only tracked and new files under our own source folders are checked; build folders and
# anything generated stay out.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files --cached --others --exclude-standard -- \
  'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h' \
  'fuzz/*.cpp' 'fuzz/*.h' 'tools/*.cpp' 'tools/*.h')
[ ${#files[@]} -gt 0 ] || exit 0
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
if ! clang-format --dry-run -Werror "${files[@]}"; then
  echo "format: the files above drift from .clang-format; run: bash tools/check-format.sh --fix" >&2
  exit 1
fi
