#!/usr/bin/env bash
# Installs what is missing, builds, and runs the store against a demo device
# root. Without a display it runs under Xvfb and saves a screenshot.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
build="${KESTROVA_BUILD_DIR:-$top/build}"

demo="${KESTROVA_DEMO_DIR:-$top/build/demo}"
mkdir -p "$demo/root"
export KESTROVA_DEVICE_ROOT="${KESTROVA_DEVICE_ROOT:-$demo/root}"
export KESTROVA_SCREEN="${KESTROVA_SCREEN:-720x1280}"
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export KESTROVA_SCREENSHOT="${KESTROVA_SCREENSHOT:-$demo/screenshot.png}"
  export KESTROVA_EXIT_AFTER_SCREENSHOT="${KESTROVA_EXIT_AFTER_SCREENSHOT:-1}"
  echo "No display: running headless under Xvfb; the screenshot goes to $KESTROVA_SCREENSHOT"
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$build/kestrova" "$@"
fi
exec "$build/kestrova" "$@"
