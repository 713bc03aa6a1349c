#!/usr/bin/env bash
# Builds deskseek from scratch and runs every test twice: once in a normal
# build (build/) and once under AddressSanitizer and UndefinedBehaviorSanitizer
# (build-asan/). Fails when a build or a test fails.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
run_suite() {
  local dir=$1; shift
  rm -rf "$dir"
  cmake -S . -B "$dir" -G Ninja "$@"
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DDESKSEEK_SANITIZE=ON -DDESKSEEK_BENCH=OFF
