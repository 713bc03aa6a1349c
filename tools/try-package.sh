#!/usr/bin/env bash
# Tries the Debian package on clean Debian 12 roots (../shared/tools/
# fresh-debian.sh): builds it from the committed tree in one clean root
# (tools/package.sh), then, in a second clean root made from the same
# untouched base, installs it with apt, starts deskseek from the desktop
# entry's Exec under Xvfb, indexes a home, finds a word, and removes the
# package again (tools/try-installed.sh). Run as root from anywhere:
#   sudo bash tools/try-package.sh [FOLDER [JOBS]]
# FOLDER (default /var/tmp/deskseek-try) holds the roots, their logs and the
# package; JOBS limits the build's parallel jobs (default: every core).
# Only what is committed is tried.
set -euo pipefail
cd "$(dirname "$0")/.."
[[ $(id -u) -eq 0 ]] || { echo "try-package: run as root (sudo)" >&2; exit 2; }
fresh=../shared/tools/fresh-debian.sh
[[ -f $fresh ]] || { echo "try-package: $fresh is missing" >&2; exit 2; }
folder=${1:-/var/tmp/deskseek-try}
jobs=${2:-}
mkdir -p "$folder"
root=$folder/root

echo "try-package: building the package in a clean root ($folder/build.log)"
bash "$fresh" "$root" . "bash tools/package.sh $jobs" >"$folder/build.log" 2>&1 \
  || { tail -20 "$folder/build.log" >&2; echo "try-package: the build failed" >&2; exit 1; }
deb=$root$(tail -1 "$folder/build.log")
[[ -f $deb ]] || { echo "try-package: no package at $deb" >&2; exit 1; }
cp "$deb" "$folder/"
echo "try-package: built $folder/$(basename "$deb")"

# fresh-debian.sh tries what a repository holds committed: the second root
# gets one of its own with the package and the check in it.
carry=$folder/carry
rm -rf "$carry"
mkdir -p "$carry"
cp "$deb" tools/try-installed.sh "$carry/"
git -C "$carry" init -q
git -C "$carry" add -A
git -C "$carry" -c user.name=try-package -c user.email=try@localhost commit -qm "the package to try"

echo "try-package: installing and trying it in a second clean root ($folder/install.log)"
if bash "$fresh" "$root" "$carry" "bash try-installed.sh" >"$folder/install.log" 2>&1; then
  grep '^try-installed:' "$folder/install.log"
  echo "try-package: passed"
else
  tail -40 "$folder/install.log" >&2
  echo "try-package: FAILED" >&2
  exit 1
fi
