#!/usr/bin/env bash
# The install of a built tree, into a scratch folder (DESTDIR, prefix /usr):
# exactly the install folder /usr/lib/deskseek/ (the programs, libraries,
# converter helpers, eng.txt, the help pages), relative links to the two
# programs in /usr/bin, the desktop entry (valid when desktop-file-validate
# is there), the icons at the sizes their folders name and the package's
# copyright and changelog; every installed binary finds the platform library
# beside itself ($ORIGIN).
# Usage: check_install.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=${1:?build folder}
source=${2:?source folder}
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
failed=0
bad() { echo "$*"; failed=1; }

DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null
usr=$stage/usr
dir=$usr/lib/deskseek

# What is installed, and nothing else.
expected=(
  bin/deskseek bin/deskseek-toolbar
  lib/deskseek/deskseek lib/deskseek/deskseek-toolbar lib/deskseek/deskseek-outlook-host
  lib/deskseek/libdsplatform.so lib/deskseek/librtfplain.so lib/deskseek/libchmplain.so
  lib/deskseek/libZMOffPlug.so lib/deskseek/libdocplain.so lib/deskseek/docplain-wv
  lib/deskseek/libaddplain.so lib/deskseek/addplain-poppler lib/deskseek/eng.txt
  share/applications/deskseek.desktop share/icons/hicolor/scalable/apps/deskseek.svg
  share/doc/deskseek/copyright share/doc/deskseek/changelog.gz
)
for page in "$source"/ui/help/*.html; do expected+=("lib/deskseek/help/${page##*/}"); done
for size in 16 22 24 32 48 64 128 256; do
  expected+=("share/icons/hicolor/${size}x${size}/apps/deskseek.png")
done
diff <(printf '%s\n' "${expected[@]}" | sort) <(cd "$usr" && find . ! -type d | sed 's|^\./||' | sort) \
  || bad "the install differs from the expected files (< missing, > not expected)"

# The links in bin/ are relative and lead to the programs.
for program in deskseek deskseek-toolbar; do
  link=$usr/bin/$program
  if [[ ! -L $link ]]; then bad "bin/$program is not a link"; continue; fi
  target=$(readlink "$link")
  [[ $target == /* ]] && bad "bin/$program links to an absolute path: $target"
  [[ $(readlink -f "$link") == "$dir/$program" ]] || bad "bin/$program does not lead to lib/deskseek/$program"
done

# Each binary looks for its libraries in its own folder first.
for f in "$dir"/*; do
  [[ -f $f && $(head -c 4 "$f" | od -An -c | tr -d ' ') == 177ELF ]] || continue
  runpath=$(readelf -d "$f" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p')
  [[ $runpath == "\$ORIGIN" ]] || bad "${f##*/}: run path \"$runpath\", not \$ORIGIN"
  if readelf -d "$f" | grep -q 'NEEDED.*\[libdsplatform\.so\]'; then
    found=$(ldd "$f" | sed -n 's/.*libdsplatform\.so => \([^ ]*\).*/\1/p')
    [[ $found == "$dir/libdsplatform.so" ]] || bad "${f##*/} finds libdsplatform.so at \"$found\""
  fi
done

# Each PNG is as large as its folder says.
for png in "$usr"/share/icons/hicolor/*x*/apps/deskseek.png; do
  size=${png%/apps/*}
  size=${size##*/}
  read -r w h < <(od -An -tu1 -j16 -N8 "$png" |
    awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
  [[ "${w}x${h}" == "$size" ]] || bad "the icon in $size is ${w}x${h}"
done

entry=$usr/share/applications/deskseek.desktop
grep -qx 'Exec=deskseek' "$entry" || bad "the desktop entry does not start deskseek"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$entry" || bad "desktop-file-validate rejects the desktop entry"
else
  echo "desktop-file-validate is not installed (package desktop-file-utils): the entry is not validated"
fi
exit $failed
