#!/usr/bin/env bash
# Builds deskseek from scratch and runs every test twice: once in a normal
# build (build/) and once under AddressSanitizer and UndefinedBehaviorSanitizer
# (build-asan/), then builds the libFuzzer targets (build-fuzz/) and the whole
# tree under clang's thread-safety analysis (build-tsa/). Fails when a
# build or a test fails.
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

# The libFuzzer targets are only built here, with clang, to keep them
# compiling; tests/fuzz/run.sh runs them.
rm -rf build-fuzz
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DDESKSEEK_FUZZ=ON -DBUILD_TESTING=OFF -DDESKSEEK_BENCH=OFF
cmake --build build-fuzz --target fuzz_targets -j "$jobs"

# The whole tree built with clang's thread-safety analysis, which checks the
# lock annotations (platform/thread_annotations.h); its tests are not run.
rm -rf build-tsa
CC=clang CXX=clang++ cmake -S . -B build-tsa -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  "-DCMAKE_CXX_FLAGS=-Wthread-safety -Werror=thread-safety"
cmake --build build-tsa -j "$jobs"
