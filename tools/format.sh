#!/usr/bin/env bash
# Formats the C and C++ sources with clang-format and the tree's
# .clang-format; with --check, changes nothing and fails naming each file
# that clang-format would change.
#
#   tools/format.sh [--check] [FILE...]     (all tracked sources by default)
set -euo pipefail
cd "$(dirname "$0")/.."

check=0
if [[ ${1:-} == --check ]]; then check=1; shift; fi
if [[ $# -gt 0 ]]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h')
fi
[[ ${#files[@]} -gt 0 ]] || exit 0

if [[ $check -eq 1 ]]; then
  printf '%s\0' "${files[@]}" |
    xargs -0 -P "$(nproc)" -n 40 clang-format --dry-run -Werror --style=file || {
      echo "format.sh: the files above differ from .clang-format: run bash tools/format.sh" >&2
      exit 1
    }
else
  printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 40 clang-format -i --style=file
fi
