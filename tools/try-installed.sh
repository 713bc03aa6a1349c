#!/usr/bin/env bash
# The second half of tools/try-package.sh, run as root in a clean Debian 12
# root beside deskseek_*.deb: installs the package with apt, then, as a new
# user whose home holds one document, starts deskseek from the desktop
# entry's Exec under Xvfb, waits for the first run to index the home,
# starts it a second time (the running one takes over and the second ends),
# searches a word through the toolbar's message and finds the document, ends
# it, and removes the package, checking that nothing of it stays.
# Prints "try-installed: ..." for each step passed; ends non-zero on the
# first that fails.
set -euo pipefail

word=quokkaberry
user=deskseek-try
home=/home/$user
[[ ${1:-} == --session ]] && home=$HOME
data=$home/.local/share/deskseek
log=$data/INDX/log_0.txt

step() { echo "try-installed: $*"; }
fail() {
  echo "try-installed: FAILED: $*" >&2
  [[ -f $log ]] && { echo "--- $log" >&2; tail -40 "$log" >&2; }
  [[ -f $home/deskseek.out ]] && { echo "--- its output" >&2; tail -20 "$home/deskseek.out" >&2; }
  exit 1
}
# Waits up to $1 seconds for the log to hold a line matching $2.
wait_log() {
  local i
  for ((i = 0; i < $1 * 2; i++)); do
    grep -qE "$2" "$log" 2>/dev/null && return 0
    sleep 0.5
  done
  return 1
}

if [[ ${1:-} != --session ]]; then
  [[ $(id -u) -eq 0 ]] || { echo "try-installed: run as root" >&2; exit 2; }
  deb=$(ls "$PWD"/deskseek_*.deb)
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -q --no-install-recommends "$deb"
  for f in /usr/bin/deskseek /usr/bin/deskseek-toolbar /usr/lib/deskseek/deskseek \
           /usr/lib/deskseek/libdsplatform.so /usr/lib/deskseek/eng.txt \
           /usr/share/applications/deskseek.desktop \
           /usr/share/icons/hicolor/scalable/apps/deskseek.svg; do
    [[ -e $f ]] || fail "$f was not installed"
  done
  step "installed $(dpkg-query -W -f='${Package} ${Version}' deskseek)"
  # The virtual display alone: not a dependency of the package.
  apt-get install -y -q --no-install-recommends xvfb xauth
  useradd -m -d "$home" "$user"
  mkdir -p "$home/Documents"
  echo "A note on the $word harvest of this year." >"$home/Documents/harvest.txt"
  echo "A note on the apple harvest of this year." >"$home/Documents/apples.txt"
  chown -R "$user" "$home"
  exec_line=$(sed -n 's/^Exec=//p' /usr/share/applications/deskseek.desktop)
  [[ -n $exec_line ]] || fail "the desktop entry has no Exec"
  runuser -u "$user" -- env -i HOME="$home" USER="$user" PATH=/usr/bin:/bin \
    xvfb-run -a bash "$0" --session "$exec_line"
  apt-get remove -y -q deskseek
  for f in /usr/bin/deskseek /usr/bin/deskseek-toolbar /usr/lib/deskseek \
           /usr/share/applications/deskseek.desktop \
           /usr/share/icons/hicolor/scalable/apps/deskseek.svg; do
    [[ ! -e $f && ! -L $f ]] || fail "$f stayed after apt-get remove"
  done
  step "removed: nothing of the package stays"
  exit 0
fi

# The session: as the user, on the virtual display. The program writes its
# log lines on its standard error too, at every level.
exec_line=$2
out=$home/deskseek.out
cd "$home"
bash -c "exec $exec_line" >"$out" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT
wait_log 300 '\[INDX_FINISH\] terminated=0' || fail "the first run did not end"
kill -0 "$pid" 2>/dev/null || fail "deskseek ended"
ls "$data"/INDX/1_* >/dev/null || fail "no index in $data/INDX"
step "started from the desktop entry's Exec ($exec_line), indexed $home"

program=$(readlink -f "$(command -v deskseek)")
autostart=$home/.config/autostart/deskseek.desktop
grep -qxF "Exec=\"$program\" hide" "$autostart" 2>/dev/null \
  || fail "the autostart entry does not name $program: $(grep -s '^Exec' "$autostart")"
step "the autostart entry names the installed program ($program)"

timeout 60 bash -c "exec $exec_line" >"$home/second.out" 2>&1 || fail "a second start did not end by itself"
grep -q 'another instance runs' "$home/second.out" || fail "a second start did not hand over"
step "a second start handed over to the running one and ended"

before=$(wc -l <"$out")
deskseek-toolbar --text "$word" >/dev/null || fail "the toolbar's message got no reply"
for ((i = 0; i < 120; i++)); do
  found=$(tail -n +"$((before + 1))" "$out" | grep -oE '\[Search\] [0-9]+ documents found' | tail -1 || true)
  [[ -n $found ]] && break
  sleep 0.5
done
[[ $found == "[Search] 1 documents found" ]] || fail "the search for $word gave \"$found\", not its one document"
step "a search for \"$word\" found its one document"

kill -TERM "$pid"
for ((i = 0; i < 60; i++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.5; done
kill -0 "$pid" 2>/dev/null && fail "deskseek did not end on SIGTERM"
trap - EXIT
step "ended"
