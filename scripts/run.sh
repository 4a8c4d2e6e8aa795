#!/usr/bin/env bash
# Sets up the machine (as root), builds the studio and starts it on the sample project.
#   scripts/run.sh [project.omx] [Qt options]
# Without a display (no DISPLAY or WAYLAND_DISPLAY) the studio runs on Qt's offscreen platform, where
# nothing is shown; to see it without a display, run it under Xvfb: xvfb-run -a scripts/run.sh
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${OMBRELUX_BUILD_DIR:-$root/build}"

if [ "$(id -u)" = 0 ]; then
  bash "$root/scripts/setup.sh"
fi
cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target ombrelux

project="$root/samples/Sample.omx"
if [ $# -gt 0 ] && [[ "$1" != -* ]]; then
  project="$1"
  shift
fi
if [ -z "${QT_QPA_PLATFORM:-}" ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display; starting on the offscreen platform (use xvfb-run -a to see the window)" >&2
  export QT_QPA_PLATFORM=offscreen
fi
exec "$build/bin/ombrelux" "$project" "$@"
