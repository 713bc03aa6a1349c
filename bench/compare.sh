#!/usr/bin/env bash
# Compares deskseek's indexing and searching with SQLite FTS5 and with a
# read-and-tokenise floor on the two real-text corpora (html and txt).
#
#   bench/compare.sh [--rounds N] [--subset N] [--corpus DIR] [--work DIR]
#                    [--build DIR] [--before DIR] [--reps N]
#
#   --rounds N  rounds of each measurement, interleaved (default 5)
#   --subset N  measure only the first N files of each corpus (hard links
#               under the work folder), for quick runs
#   --corpus D  where the corpora are, built there by corpus.sh when missing
#               (default /tmp/corpus)
#   --work D    indexes, lists and logs (default /tmp/deskseek-compare)
#   --build D   a build folder configured with -DDESKSEEK_BENCH=ON; compare_run
#               is built there when missing (default build-bench)
#   --before D  a second build folder configured with -DDESKSEEK_BENCH=ON
#               (an earlier tree, say): its compare_run is measured in the
#               same rounds as "before", so that two versions are compared
#               in one run
#   --reps N    repetitions of each query (default 21)
#
# corpus.sh, fts5base.py and tokbase.cpp come from the shared bench folder:
# DESKSEEK_BENCH_SHARED, else ../shared/bench beside the source tree, else
# /work/shared/bench. On a busy machine run it as
#   nice -n 10 taskset -c 7 bench/compare.sh
# (the affinity and the niceness pass to every measured program).
#
# Every round runs, per corpus, deskseek's rebuild (through the engine's run
# steps, one thread, formats txt and html), FTS5 (porter tokenizer) on the
# same files and the floor; CPU seconds (user + system), wall seconds and peak
# RSS come from /usr/bin/time. The table gives the medians over the rounds.
# The query part runs on the html indexes of the last round: four frequent
# words, four rare ones, two AND and two OR queries, in-process medians
# (deskseek's whole search sorted by weight; FTS5's top 20 by rank), then the
# first page of 20 snippets.
set -euo pipefail

SRC=$(cd "$(dirname "$0")/.." && pwd)
ROUNDS=5
SUBSET=0
CORPUS=/tmp/corpus
WORK=/tmp/deskseek-compare
BUILD=$SRC/build-bench
REPS=21
BEFORE=
while [ $# -gt 0 ]; do
  case $1 in
    --rounds) ROUNDS=$2; shift 2 ;;
    --subset) SUBSET=$2; shift 2 ;;
    --corpus) CORPUS=$2; shift 2 ;;
    --work) WORK=$2; shift 2 ;;
    --build) BUILD=$2; shift 2 ;;
    --reps) REPS=$2; shift 2 ;;
    --before) BEFORE=$2; shift 2 ;;
    -h|--help) sed -n '2,30p' "$0"; exit 0 ;;
    *) echo "compare.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
case $ROUNDS$SUBSET$REPS in *[!0-9]*) echo "compare.sh: counts must be numbers" >&2; exit 2 ;; esac
[ "$ROUNDS" -ge 1 ] && [ "$REPS" -ge 1 ] || { echo "compare.sh: counts must be at least 1" >&2; exit 2; }

SHARED=${DESKSEEK_BENCH_SHARED:-}
if [ -z "$SHARED" ]; then
  for d in "$SRC/../shared/bench" /work/shared/bench; do
    [ -f "$d/corpus.sh" ] && { SHARED=$(cd "$d" && pwd); break; }
  done
fi
[ -n "$SHARED" ] && [ -f "$SHARED/corpus.sh" ] || { echo "compare.sh: no shared bench folder (set DESKSEEK_BENCH_SHARED)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "compare.sh: needs /usr/bin/time (apt-get install time)" >&2; exit 1; }
PY=/usr/bin/python3

# Queries in deskseek's syntax (space: AND, " | ": OR), chosen on the html
# corpus: frequent words in nearly every page, rare ones in a few.
FREQUENT=(the function python kernel)
RARE=(binhex kqueue tomllib pickletools)
ANDS=("memory device" "class method")
ORS=("thread | process" "socket | pipe")
SNIPPET_QUERY="memory device"

mkdir -p "$WORK"
if [ ! -d "$CORPUS/html" ] || [ ! -d "$CORPUS/txt" ]; then
  if [ ! -d /usr/share/doc/linux-doc-6.1 ] || [ ! -d /usr/share/doc/python3.11/html ]; then
    echo "compare.sh: the corpora come from Debian's documentation: apt-get install linux-doc-6.1 python3.11-doc" >&2
    exit 1
  fi
  echo "building the corpora in $CORPUS"
  bash "$SHARED/corpus.sh" "$CORPUS"
fi

# Built every time (a no-op when up to date), so a stale binary is never measured.
echo "building compare_run in $BUILD"
[ -f "$BUILD/build.ninja" ] || cmake -S "$SRC" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDESKSEEK_BENCH=ON >/dev/null
cmake --build "$BUILD" -j2 --target compare_run >/dev/null
RUN=$BUILD/bin/compare_run
BEFORE_RUN=
if [ -n "$BEFORE" ]; then
  echo "building compare_run in $BEFORE"
  cmake --build "$BEFORE" -j2 --target compare_run >/dev/null
  BEFORE_RUN=$BEFORE/bin/compare_run
fi
TOOLS="deskseek${BEFORE_RUN:+ before} fts5 floor"
g++ -O2 -o "$WORK/tokbase" "$SHARED/tokbase.cpp"

# The folder of each corpus that is measured and the list of its files.
declare -A DIR
for c in html txt; do
  if [ "$SUBSET" -gt 0 ]; then
    DIR[$c]=$WORK/subset-$SUBSET/$c
    if [ ! -f "${DIR[$c]}.complete" ]; then
      rm -rf "${DIR[$c]}"; mkdir -p "${DIR[$c]}"
      (cd "$CORPUS/$c" && find . -type f | LC_ALL=C sort | sed -n "1,${SUBSET}p") > "$WORK/subset.$c.list"
      # Hard links where the work folder is on the corpus's file system, copies elsewhere.
      (cd "$CORPUS/$c" && { xargs -d '\n' cp --parents -l -t "${DIR[$c]}" < "$WORK/subset.$c.list" 2>/dev/null ||
                           xargs -d '\n' cp --parents -t "${DIR[$c]}" < "$WORK/subset.$c.list"; })
      touch "${DIR[$c]}.complete"
    fi
  else
    DIR[$c]=$(cd "$CORPUS/$c" && pwd)
  fi
  find "${DIR[$c]}" -type f | LC_ALL=C sort > "$WORK/$c.list"
done

RESULTS=$WORK/results.tsv
: > "$RESULTS"
# measure TOOL CORPUS ROUND INDEXBYTES-COMMAND -- COMMAND...: one timed run,
# appended to the results as "tool corpus round cpu wall rss_kb index_bytes".
measure() {
  local tool=$1 c=$2 r=$3; shift 3
  local tf=$WORK/time.$tool.$c log=$WORK/log.$tool.$c
  if ! /usr/bin/time -f "%U %S %e %M" -o "$tf" "$@" > "$log" 2>&1; then
    echo "compare.sh: $tool on $c failed (round $r), see $log" >&2; exit 1
  fi
  local index=0
  case $tool in
    deskseek|before) index=$(sed -n 's/.*index_bytes \([0-9]*\).*/\1/p' "$log") ;;
    fts5) index=$(stat -c %s "$WORK/fts5.$c.db") ;;
  esac
  read -r u s e m < <(tail -n 1 "$tf")
  echo "$tool $c $r $(awk -v u="$u" -v s="$s" 'BEGIN { printf "%.2f", u + s }') $e $m ${index:-0}" >> "$RESULTS"
}

for r in $(seq 1 "$ROUNDS"); do
  for c in html txt; do
    echo "round $r/$ROUNDS: $c"
    # With --before the two builds take turns at going first, so that what
    # the run before leaves the machine (dirty pages, caches) weighs on both.
    builds=(deskseek)
    if [ -n "$BEFORE_RUN" ]; then
      if [ $((r % 2)) -eq 0 ]; then builds=(before deskseek); else builds=(deskseek before); fi
    fi
    for b in "${builds[@]}"; do
      run=$RUN; [ "$b" = before ] && run=$BEFORE_RUN
      measure "$b" "$c" "$r" "$run" rebuild "${DIR[$c]}" "$WORK/$b.$c"
    done
    measure fts5 "$c" "$r" "$PY" "$SHARED/fts5base.py" "$WORK/$c.list" "$WORK/fts5.$c.db"
    measure floor "$c" "$r" sh -c "\"$WORK/tokbase\" < \"$WORK/$c.list\""
  done
done

echo
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)   rounds: $ROUNDS   $( [ "$SUBSET" -gt 0 ] && echo "subset: $SUBSET files a corpus" )"
"$PY" - "$RESULTS" "${DIR[html]}" "${DIR[txt]}" $TOOLS <<'PYEOF'
import os, statistics, sys
rows = [l.split() for l in open(sys.argv[1]) if l.strip()]
dirs = {'html': sys.argv[2], 'txt': sys.argv[3]}
tools = sys.argv[4:]
def med(tool, c, col):
    return statistics.median([float(r[col]) for r in rows if r[0] == tool and r[1] == c])
def text_bytes(d):
    return sum(os.path.getsize(os.path.join(p, f)) for p, _, fs in os.walk(d) for f in fs)
print(f"{'corpus':6} {'tool':8} {'CPU s':>8} {'wall s':>8} {'RSS MB':>8} {'index MB':>9} {'index/text':>10}")
for c in ('html', 'txt'):
    text = text_bytes(dirs[c])
    for tool in tools:
        idx = med(tool, c, 6)
        print(f"{c:6} {tool:8} {med(tool, c, 3):8.2f} {med(tool, c, 4):8.2f} {med(tool, c, 5) / 1024:8.1f} "
              + (f"{idx / 1e6:9.1f} {idx / text:10.2f}" if idx else f"{'-':>9} {'-':>10}"))
    print(f"{c:6} text {text / 1e6:.1f} MB   CPU deskseek/fts5 {med('deskseek', c, 3) / med('fts5', c, 3):.2f}x"
          f"   deskseek/floor {med('deskseek', c, 3) / max(med('floor', c, 3), 1e-3):.2f}x"
          f"   wall deskseek/fts5 {med('deskseek', c, 4) / med('fts5', c, 4):.2f}x"
          f"   RSS deskseek/fts5 {med('deskseek', c, 5) / med('fts5', c, 5):.2f}x")
    if 'before' in tools:
        print(f"{c:6} before: CPU before/fts5 {med('before', c, 3) / med('fts5', c, 3):.2f}x"
              f"   deskseek/before {med('deskseek', c, 3) / med('before', c, 3):.2f}x")
PYEOF

echo
echo "queries on the html indexes, medians of $REPS (ms): deskseek whole search | FTS5 top 20 by rank"
QUERIES=("${FREQUENT[@]}" "${RARE[@]}" "${ANDS[@]}" "${ORS[@]}")
"$RUN" query "$WORK/deskseek.html/program/INDX" "$REPS" "$SNIPPET_QUERY" "${QUERIES[@]}" > "$WORK/query.deskseek"
"$PY" "$SRC/bench/fts5query.py" "$WORK/fts5.html.db" "$REPS" "$SNIPPET_QUERY" "${QUERIES[@]}" > "$WORK/query.fts5"
paste "$WORK/query.deskseek" "$WORK/query.fts5" | awk -F'\t' '
  BEGIN { printf "%-8s %-20s %9s %10s %8s %10s %8s\n", "kind", "query", "ds hits", "ds ms", "fts rows", "fts ms", "ds/fts" }
  { printf "%-8s %-20s %9d %10.3f %8d %10.3f %8.2f\n", $1, $2, $3, $4, $7, $8, ($8 > 0 ? $4 / $8 : 0) }'
