#!/usr/bin/env bash
# Every outside program that deskseek starts by name (a string literal
# "xdg-..." in the sources, and the programs of tools/run.sh) comes from a
# Debian package that tools/setup.sh installs: a fresh machine set up by the
# script can open files, show folders and write mail. Usage: the project root.
set -euo pipefail
root="${1:?project root}"

# Which package ships each program deskseek may start.
declare -A package_of=(
  [xdg-open]=xdg-utils [xdg-email]=xdg-utils [xdg-mime]=xdg-utils
  [xvfb-run]=xvfb
)

# The package list of the setup script (the words of its packages=( ... )).
installed=$(sed -n '/^packages=(/,/^)/p' "$root/tools/setup.sh" | sed 's/#.*//' | tr -s ' ()' '\n\n\n')

programs=$(grep -rhoE '"xdg-[a-z]+"' "$root/ui" "$root/platform" "$root/readers" "$root/pipeline" "$root/engine" |
           tr -d '"' | sort -u)
programs+=$'\n'$(grep -oE '\bxvfb-run\b' "$root/tools/run.sh" | sort -u)

failed=0
for program in $programs; do
  package=${package_of[$program]:-}
  if [[ -z "$package" ]]; then
    echo "no package is known for $program: add it to this check and to tools/setup.sh"
    failed=1
  elif ! grep -qx -- "$package" <<<"$installed"; then
    echo "$program is started by deskseek but tools/setup.sh does not install $package"
    failed=1
  fi
done
[[ -n "$programs" ]] || { echo "no programs found: the search is broken"; failed=1; }
exit $failed
