#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs one or all
# of them for a given time each.
#
#   tests/fuzz/run.sh [TARGET|all] [SECONDS] [libFuzzer options...]
#
# TARGET is the name of a target (tests/fuzz/TARGET_fuzz.cpp: chmplain,
# rtfplain, index_files, index_records, indx_conf, mime_adapter, query_parser,
# registry_file, dbx_reader, mbox_cutter, tbb_reader, firefox_readers, abook,
# plug_msg), all
# by default; SECONDS defaults to 60. Each target is
# seeded from tests/fixtures/TARGET/, else from the fixtures folder of its
# format (tests/fixtures/chm/ for chmplain, tests/fixtures/rtf/ for
# rtfplain), from tests/fuzz/corpus/TARGET/ (inputs that once found a fault,
# kept so that every run tries them again), and from build-fuzz/seeds/TARGET/:
# run.sh passes that folder in
# FUZZ_SEED_DIR, and a target that makes its own seeds writes them there when
# it starts (index_files: each file of the small index it builds;
# registry_file: the text of a small hive). What a target learns is kept in
# build-fuzz/corpus/TARGET/ and what it finds (crash-*, timeout-*, oom-*) in
# build-fuzz/artifacts/TARGET/.
# Default limits: -rss_limit_mb=2048 -timeout=10 (later options override them);
# tests/fuzz/TARGET.dict, when present, is passed as the target's dictionary.
# FUZZ_BUILD_DIR names another build folder than build-fuzz.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${FUZZ_BUILD_DIR:-build-fuzz}

target=${1:-all}
seconds=${2:-60}
shift $(( $# < 2 ? $# : 2 ))

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DDESKSEEK_FUZZ=ON -DBUILD_TESTING=OFF -DDESKSEEK_BENCH=OFF >/dev/null
cmake --build "$build" --target fuzz_targets -j "$(nproc)"

if [[ $target == all ]]; then
  targets=()
  for source in tests/fuzz/*_fuzz.cpp; do
    name=$(basename "$source" _fuzz.cpp)
    [[ -x $build/bin/${name}_fuzz ]] && targets+=("$name")
  done
else
  targets=("$target")
fi
[[ ${#targets[@]} -gt 0 ]] || { echo "run.sh: no fuzz target built" >&2; exit 1; }

status=0
for name in "${targets[@]}"; do
  binary=$build/bin/${name}_fuzz
  [[ -x $binary ]] || { echo "run.sh: no fuzz target $binary" >&2; exit 1; }
  corpus=$build/corpus/$name
  artifacts=$build/artifacts/$name
  made_seeds=$build/seeds/$name
  mkdir -p "$corpus" "$artifacts" "$made_seeds"
  seeds=("$made_seeds")
  for dir in "tests/fixtures/$name" "tests/fixtures/${name%plain}"; do
    if [[ -d $dir ]]; then seeds+=("$dir"); break; fi
  done
  if [[ -d tests/fuzz/corpus/$name ]]; then seeds+=("tests/fuzz/corpus/$name"); fi
  options=(-max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10
           -artifact_prefix="$artifacts/" -print_final_stats=1)
  [[ -f tests/fuzz/$name.dict ]] && options+=(-dict="tests/fuzz/$name.dict")
  echo "run.sh: $name for ${seconds}s"
  FUZZ_SEED_DIR=$made_seeds "$binary" "$corpus" "${seeds[@]}" "${options[@]}" "$@" || status=1
done
exit $status
