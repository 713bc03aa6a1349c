#!/usr/bin/env bash
# How deskseek's rebuild grows with the corpus: the text corpus, and copies of
# it making it 4 and 16 times as large, each rebuilt once by compare_run.
#
#   bench/growth.sh [--sizes "1 4 16"] [--corpus DIR] [--work DIR] [--build DIR]
#                   [--before DIR] [--rounds N] [--keep]
#
#   --sizes L   the multiples measured, in order (default "1 4 16")
#   --corpus D  where the corpora are, built there by corpus.sh when missing
#               (default /tmp/corpus); only its txt folder is used
#   --work D    the copies, the indexes and the logs (default /tmp/deskseek-growth)
#   --build D   a build folder configured with -DDESKSEEK_BENCH=ON; compare_run
#               is built there (default build-bench)
#   --before D  a second build folder configured with -DDESKSEEK_BENCH=ON (an
#               earlier tree's, say): each size is rebuilt by its compare_run
#               too, right before this tree's, and both are printed side by side
#   --rounds N  rebuild every size N times (default 1), a round going through
#               all sizes in order; each size is reported by its round of
#               median CPU, so that a core slowed for part of a run (as on a
#               shared host) does not decide the figure
#   --keep      keep each size's index (by default it is removed once measured)
#   --hold-freed-pages
#               on a virtual machine whose kernel reports freed memory to the
#               host (free page reporting of virtio-balloon), stop the
#               reporting for the run and restore it at the end, after writing
#               once into the free memory the host may have taken (needs root)
#
# Copy 0 is the corpus itself (hard links); copy K (K >= 1) is the corpus with
# the words of every tenth line (lines K mod 10, 10 + K mod 10, ...) changed by
# a suffix of the copy's own, so that the vocabulary grows with the size as a
# larger real collection's would. Size N is copies 0 .. N-1 side by side (hard
# links of the copies, made once and reused). Before each rebuild the text of
# its size is read once, so that no size pays for reading its files from the
# disk: copies not read since they were made would otherwise cost the larger
# sizes disk reads (and their system time) that the smaller ones do not pay.
#
# For each size it prints the text, user and system CPU, wall time, CPU per
# 100 MB of text, the index's size, the bytes written (write_bytes of
# /proc/PID/io, 0 where the work folder is on tmpfs, and wchar, the bytes
# passed to write calls) with their ratio to the index, and how many times the
# main word list (merges) and the join pair (joins) were replaced, and how
# much freed memory the kernel reported to the host meanwhile ("reported MB",
# "-" on a kernel without free page reporting). On such a virtual machine the
# host takes a reported page back, and writing into it again costs the
# guest several times the system time of a page it kept: a 2 GB file written
# a few seconds after one was deleted took 1.8 to 3.6 s of system time here,
# 0.3 s with the reporting stopped. The longer rebuilds write the most into
# freed pages, so that cost grows with the size; --hold-freed-pages measures
# without it, as on a machine that keeps its own memory. Run it by hand, on
# a quiet core:
#   nice -n 10 taskset -c 7 bench/growth.sh
set -euo pipefail

SRC=$(cd "$(dirname "$0")/.." && pwd)
SIZES="1 4 16"
CORPUS=/tmp/corpus
WORK=/tmp/deskseek-growth
BUILD=$SRC/build-bench
KEEP=0
HOLD=0
ROUNDS=1
BEFORE=
while [ $# -gt 0 ]; do
  case $1 in
    --sizes) SIZES=$2; shift 2 ;;
    --corpus) CORPUS=$2; shift 2 ;;
    --work) WORK=$2; shift 2 ;;
    --build) BUILD=$2; shift 2 ;;
    --before) BEFORE=$2; shift 2 ;;
    --rounds) ROUNDS=$2; shift 2 ;;
    --keep) KEEP=1; shift ;;
    --hold-freed-pages) HOLD=1; shift ;;
    -h|--help) sed -n '2,51p' "$0"; exit 0 ;;
    *) echo "growth.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
case $ROUNDS in ''|*[!0-9]*|0) echo "growth.sh: rounds must be a number of at least 1" >&2; exit 2 ;; esac
for n in $SIZES; do
  case $n in ''|*[!0-9]*) echo "growth.sh: sizes must be numbers" >&2; exit 2 ;; esac
  [ "$n" -ge 1 ] || { echo "growth.sh: sizes must be at least 1" >&2; exit 2; }
done

SHARED=${DESKSEEK_BENCH_SHARED:-}
if [ -z "$SHARED" ]; then
  for d in "$SRC/../shared/bench" /work/shared/bench; do
    [ -f "$d/corpus.sh" ] && { SHARED=$(cd "$d" && pwd); break; }
  done
fi
[ -x /usr/bin/time ] || { echo "growth.sh: needs /usr/bin/time (apt-get install time)" >&2; exit 1; }
PY=/usr/bin/python3

if [ ! -d "$CORPUS/txt" ]; then
  [ -n "$SHARED" ] && [ -f "$SHARED/corpus.sh" ] || { echo "growth.sh: no $CORPUS/txt and no shared bench folder (set DESKSEEK_BENCH_SHARED)" >&2; exit 1; }
  if [ ! -d /usr/share/doc/linux-doc-6.1 ] || [ ! -d /usr/share/doc/python3.11/html ]; then
    echo "growth.sh: the corpora come from Debian's documentation: apt-get install linux-doc-6.1 python3.11-doc" >&2
    exit 1
  fi
  echo "building the corpora in $CORPUS"
  bash "$SHARED/corpus.sh" "$CORPUS"
fi
TXT=$(cd "$CORPUS/txt" && pwd)

echo "building compare_run in $BUILD"
[ -f "$BUILD/build.ninja" ] || cmake -S "$SRC" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDESKSEEK_BENCH=ON >/dev/null
cmake --build "$BUILD" -j2 --target compare_run >/dev/null
RUN=$BUILD/bin/compare_run
# The builds measured, in the order each size is rebuilt by them.
BUILDS=(this)
declare -A RUNNER=([this]=$RUN)
if [ -n "$BEFORE" ]; then
  echo "building compare_run in $BEFORE"
  cmake --build "$BEFORE" -j2 --target compare_run >/dev/null
  BUILDS=(before this)
  RUNNER[before]=$BEFORE/bin/compare_run
fi

mkdir -p "$WORK/copies"
# copy K: made once, marked complete when whole.
make_copy() {
  local k=$1 out=$WORK/copies/c$k
  [ -f "$out.complete" ] && return 0
  rm -rf "$out"
  if [ "$k" -eq 0 ]; then
    cp -al "$TXT" "$out" 2>/dev/null || cp -a "$TXT" "$out"
  else
    "$PY" - "$TXT" "$out" "$k" <<'PYEOF'
import os, re, sys
src, dst, k = sys.argv[1], sys.argv[2], int(sys.argv[3])
word = re.compile(rb"[A-Za-z0-9_]+")
suffix = b"q%d" % k
for root, _, files in os.walk(src):
    rel = os.path.relpath(root, src)
    os.makedirs(os.path.join(dst, rel), exist_ok=True)
    for f in files:
        with open(os.path.join(root, f), "rb") as fh:
            lines = fh.read().split(b"\n")
        for i in range(k % 10, len(lines), 10):
            lines[i] = word.sub(lambda m: m.group(0) + suffix, lines[i])
        with open(os.path.join(dst, rel, f), "wb") as fh:
            fh.write(b"\n".join(lines))
PYEOF
  fi
  touch "$out.complete"
}

# Free page reporting: what the kernel has reported so far, and the order
# of the blocks it reports (above the largest order, nothing is).
REPORTING=/sys/module/page_reporting/parameters
reported_kib() { cat "$REPORTING/reported_kib" 2>/dev/null || echo -; }
if [ "$HOLD" -eq 1 ]; then
  [ -w "$REPORTING/page_reporting_order" ] || { echo "growth.sh: --hold-freed-pages needs root and a kernel with free page reporting" >&2; exit 1; }
  ORDER=$(cat "$REPORTING/page_reporting_order")
  trap 'echo "$ORDER" > "$REPORTING/page_reporting_order"' EXIT
  echo 11 > "$REPORTING/page_reporting_order"
  echo "free page reporting held (order $ORDER restored at the end)"
  # Memory reported before stays the host's until the guest writes into it:
  # each free page is written once now, so that no rebuild pays for that.
  "$PY" - <<'PYEOF'
import mmap
free = next(int(l.split()[1]) for l in open("/proc/meminfo") if l.startswith("MemFree:")) * 1024
chunks, left, page = [], free * 9 // 10, mmap.PAGESIZE
while left > 0:
    size = min(left, 1 << 30)
    m = mmap.mmap(-1, size)
    for off in range(0, size, page):
        m[off] = 1
    chunks.append(m)
    left -= size
print(f"wrote once into {free * 9 // 10 >> 20} MB of free memory")
PYEOF
fi

RESULTS=$WORK/results.tsv
: > "$RESULTS"
for n in $SIZES; do
  dir=$WORK/x$n
  if [ ! -f "$dir.complete" ]; then
    echo "making the corpus x$n"
    rm -rf "$dir"; mkdir -p "$dir"
    for k in $(seq 0 $((n - 1))); do
      make_copy "$k"
      cp -al "$WORK/copies/c$k" "$dir/c$k" 2>/dev/null || cp -a "$WORK/copies/c$k" "$dir/c$k"
    done
    touch "$dir.complete"
  fi
done
for r in $(seq 1 "$ROUNDS"); do
for n in $SIZES; do
  dir=$WORK/x$n
  text=$(find "$dir" -type f -printf '%s\n' | awk '{ s += $1 } END { printf "%d", s }')
  for b in "${BUILDS[@]}"; do
    # Every size reads its text from the page cache, as the smaller ones
    # (whose files the earlier runs read) do anyway.
    find "$dir" -type f -print0 | xargs -0 cat > /dev/null
    home=$WORK/home-x$n-$b log=$WORK/log.x$n.$b tf=$WORK/time.x$n.$b
    echo "round $r/$ROUNDS: rebuilding x$n ($((text / 1000000)) MB) with $b"
    rep0=$(reported_kib)
    if ! /usr/bin/time -f "%U %S %e %M" -o "$tf" "${RUNNER[$b]}" rebuild "$dir" "$home" > "$log" 2>&1; then
      echo "growth.sh: the rebuild of x$n with $b failed, see $log" >&2; exit 1
    fi
    rep1=$(reported_kib)
    rep=-
    [ "$rep0" = - ] || [ "$rep1" = - ] || rep=$(( (rep1 - rep0) / 1024 ))
    read -r u s e m < <(tail -n 1 "$tf")
    field() { sed -n "s/.*$1 \([0-9]*\).*/\1/p" "$log"; }
    echo "$b $n $text $u $s $e $m $(field index_bytes) $(field write_bytes) $(field wchar) $(field merges) $(field joins) $rep" >> "$RESULTS"
    [ "$KEEP" -eq 1 ] || rm -rf "$home"
  done
done
done

echo
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
"$PY" - "$RESULTS" "$ROUNDS" <<'PYEOF'
import sys
rows = [l.split() for l in open(sys.argv[1]) if l.strip()]
rounds = int(sys.argv[2])
print(f"{'build':>6} {'size':>4} {'text MB':>8} {'user s':>7} {'sys s':>6} {'wall s':>7} {'CPU/100MB':>9} {'wall/100MB':>10}"
      f" {'index MB':>8} {'wr_bytes MB':>11} {'wr/idx':>6} {'wchar MB':>9} {'wchar/idx':>9} {'merges':>6} {'joins':>5}"
      f" {'reported MB':>11}")
# The runs of each build and size in order; each is reported by its run of
# median CPU.
runs = {}
for row in rows:
    runs.setdefault((row[0], row[1]), []).append(row)
base = {}
for (b, n), rs in runs.items():
    rs = sorted(rs, key=lambda r: float(r[3]) + float(r[4]))
    _, _, text, u, s, e, m, idx, wb, wc, merges, joins, rep = rs[len(rs) // 2]
    text, u, s, e, idx, wb, wc = int(text), float(u), float(s), float(e), int(idx), int(wb or 0), int(wc or 0)
    per = (u + s) / text * 1e8
    base.setdefault(b, per)
    spread = ""
    if rounds > 1:
        lo, hi = ((float(r[3]) + float(r[4])) / int(r[2]) * 1e8 for r in (rs[0], rs[-1]))
        spread = f"   CPU/100MB of all rounds: {lo:.2f}-{hi:.2f}"
    print(f"{b:>6} {n + 'x':>4} {text / 1e6:8.1f} {u:7.2f} {s:6.2f} {e:7.2f} {per:9.2f} {e / text * 1e8:10.2f}"
          f" {idx / 1e6:8.1f} {wb / 1e6:11.1f} {wb / max(idx, 1):6.2f} {wc / 1e6:9.1f} {wc / max(idx, 1):9.2f}"
          f" {merges:>6} {joins:>5} {rep:>11}   CPU/MB vs first: {per / base[b]:.2f}x{spread}")
PYEOF
