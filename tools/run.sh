#!/usr/bin/env bash
# Installs what deskseek needs (tools/setup.sh), builds it and starts it.
# With no display ($DISPLAY and $WAYLAND_DISPLAY both empty) it starts under
# a virtual X server (xvfb-run -a) and says so. Arguments go to deskseek
# ("hide" starts it in the tray, "stb" runs the toolbar's query).
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh
# The same tree as the test command's first build (CMakePresets.json's
# "default": Release, in build/), so that either reuses what the other built.
cmake --preset default >/dev/null
cmake --build --preset default

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "run: no display (\$DISPLAY and \$WAYLAND_DISPLAY are empty): starting deskseek under Xvfb (xvfb-run -a)"
  exec xvfb-run -a build/bin/deskseek "$@"
fi
exec build/bin/deskseek "$@"
