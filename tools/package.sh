#!/usr/bin/env bash
# Builds the Debian package of deskseek from scratch: installs what the build
# needs (tools/setup.sh), configures a fresh Release tree without the tests
# and benchmarks in build-package/, builds it and packs the install into
# deskseek_<version>_<arch>.deb with CPack (its dependencies from
# dpkg-shlibdeps, plus xdg-utils). Prints the package's path last.
# Install it with `apt-get install ./build-package/deskseek_*.deb`.
#   bash tools/package.sh [JOBS]     (JOBS: parallel build jobs; default every core)
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh >&2
rm -rf build-package
cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DBUILD_TESTING=OFF -DDESKSEEK_BENCH=OFF >&2
cmake --build build-package ${1:+-j "$1"} >&2
(cd build-package && cpack -G DEB) >&2
deb=$(ls build-package/deskseek_*.deb)
echo "$PWD/$deb"
