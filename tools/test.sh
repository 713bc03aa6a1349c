#!/usr/bin/env bash
# Builds deskseek from scratch and runs every check, in two trees:
#   build/        GCC, Release, warnings as errors (the CMakePresets.json
#                 preset "default"): the whole suite, and the benchmarks built;
#   build-clang/  clang with AddressSanitizer and UndefinedBehaviorSanitizer,
#                 the thread-safety analysis of the product code as errors,
#                 clang's warnings as errors and the libFuzzer targets
#                 compiled (preset "sanitize"): the whole suite again;
#   build-tsan/   clang with ThreadSanitizer (preset "tsan"): the libraries
#                 and the platform, engine and pipeline test executables,
#                 running the suites that use threads (the test preset's
#                 filter); a data race or a lock-order inversion fails them.
# Before them the sources are checked against .clang-format. Fails when a
# check, a build or a test fails; prints how long each step took.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
start=$SECONDS
step() {
  local name=$1; shift
  local t0=$SECONDS
  "$@"
  echo "test.sh: $name took $((SECONDS - t0)) s (total $((SECONDS - start)) s)"
}

run_suite() {
  local preset=$1 dir=$2
  rm -rf "$dir"
  step "$preset configure" cmake --preset "$preset" >/dev/null
  step "$preset build" cmake --build --preset "$preset" -j "$jobs"
  # The suites wait on child processes, sockets and timers for much of their
  # time, so more of them run at once than there are cores.
  step "$preset tests" ctest --preset "$preset" -j $((jobs * 2))
}

step "format check" bash tools/format.sh --check
run_suite default build
run_suite sanitize build-clang
run_suite tsan build-tsan
