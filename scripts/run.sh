#!/usr/bin/env bash
# Sets up, builds and opens qtool on the bundled demo database.
#   scripts/run.sh            (build directory: build, or $QTOOL_BUILD_DIR)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
build="${QTOOL_BUILD_DIR:-build}"

scripts/setup.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
# qtool alone (its demo files come with it); the tests are scripts/test.sh's.
cmake --build "$build" -j2 --target qtool

if locale -a 2>/dev/null | grep -qi '^zh_TW\.utf-\?8$'; then
  export LANG=zh_TW.UTF-8
else
  export LANG=C.UTF-8
fi
unset LC_ALL

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display (DISPLAY is empty): running qtool under a virtual X server (xvfb-run -a); nothing will appear on screen." >&2
  exec xvfb-run -a "$build/qtool" "$@"
fi
exec "$build/qtool" "$@"
