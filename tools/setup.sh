#!/usr/bin/env bash
# Installs the Debian 12 packages that deskseek's build and tests need, and
# those the program itself runs (tools/run.sh calls this first).
# Idempotent: asks apt only for what is missing, and runs `apt-get update`
# only when something is. Run as root (or with sudo available).
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libicu-dev libchm-dev libwv-dev libpoppler-cpp-dev
  libexpat1-dev libjpeg-dev libx11-dev libxss-dev
  libgsf-1-dev
  clang libclang-rt-14-dev lld clang-format
  libpff-dev libgmime-3.0-dev
  libarchive-dev zip
  libdeflate-dev libisal-dev libsqlite3-dev
  qt6-base-dev xvfb xauth fonts-dejavu-core
  # What the program starts: xdg-open (Open, Go to folder), xdg-email
  # (Send By Email), xdg-mime (the desktop's mail handler).
  xdg-utils
  # The package command's dependency scan (tools/package.sh: CPack finds the
  # binaries with file, dpkg-shlibdeps their libraries' packages).
  dpkg-dev file
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && { echo "setup: all packages present"; exit 0; }

as_root=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "setup: run as root to install: ${missing[*]}" >&2; exit 1; }
  as_root=(sudo)
fi
echo "setup: installing ${missing[*]}"
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
