#!/usr/bin/env bash
# Installs what is missing, builds, and runs the store against a demo device
# root, talking to the development store server (kestrova-devstore) on
# loopback. Without a display it runs under Xvfb and saves a screenshot.
#
#   KESTROVA_DEMO_DIR        demo folder (default build/demo): device root, home,
#                            the server's data and the assets copy
#   KESTROVA_DEVSTORE=0      do not start the development store; use the
#                            KESTROVA_API_BASE_URL, ... settings as they are
#   KESTROVA_PROGRAM         program to run instead of build/kestrova (e.g. build/kestrova-screenshots)
#   KESTROVA_DEVSTORE_ARGS   extra switches for the development store, e.g.
#                            "--catalog-gzip --cut-after 4000" (see kestrova-devstore --help)
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
build="${KESTROVA_BUILD_DIR:-$top/build}"

demo="${KESTROVA_DEMO_DIR:-$build/demo}"
mkdir -p "$demo"
demo="$(cd "$demo" && pwd)"
export KESTROVA_DEVICE_ROOT="${KESTROVA_DEVICE_ROOT:-$demo/root}"
export KESTROVA_HOME="${KESTROVA_HOME:-$KESTROVA_DEVICE_ROOT/accounts/1000/appdata/com.fernquarry.kestrova.testDev_kestrova/data}"
export KESTROVA_SCREEN="${KESTROVA_SCREEN:-720x1280}"
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
mkdir -p "$KESTROVA_DEVICE_ROOT/apps" "$KESTROVA_DEVICE_ROOT/accounts/1000/shared/downloads" \
  "$KESTROVA_DEVICE_ROOT/accounts/1000/shared/misc" "$KESTROVA_HOME"

# The program's files, copied so that the demo can add the development
# store's CA to cacert.pem without touching the build.
rm -rf "$demo/assets"
cp -r "$top/assets" "$demo/assets"
export KESTROVA_ASSETS_DIR="$demo/assets"

devstore_pid=""
# shellcheck disable=SC2317 # run by the EXIT trap
stop_devstore() {
  if [ -n "$devstore_pid" ] && kill -0 "$devstore_pid" 2>/dev/null; then
    kill "$devstore_pid" 2>/dev/null || true
    wait "$devstore_pid" 2>/dev/null || true
  fi
}
trap stop_devstore EXIT
trap 'exit 130' INT TERM

if [ "${KESTROVA_DEVSTORE:-1}" != "0" ]; then
  # One key for both sides; made for this run when none is set, and never written down.
  if [ -z "${KESTROVA_SIGNING_KEY:-}" ]; then
    KESTROVA_SIGNING_KEY="$(openssl rand -hex 32)"
  fi
  export KESTROVA_SIGNING_KEY
  ports="$demo/devstore/ports.json"
  mkdir -p "$demo/devstore"
  rm -f "$ports"
  # shellcheck disable=SC2086 # the extra switches are meant to split into words
  "$build/kestrova-devstore" --data-dir "$demo/devstore" --port-file "$ports" \
    ${KESTROVA_DEVSTORE_ARGS:-} >"$demo/devstore.log" 2>&1 &
  devstore_pid=$!
  for _ in $(seq 1 600); do
    [ -s "$ports" ] && break
    if ! kill -0 "$devstore_pid" 2>/dev/null; then
      echo "kestrova-devstore did not start:" >&2
      cat "$demo/devstore.log" >&2
      exit 1
    fi
    sleep 0.1
  done
  [ -s "$ports" ] || { echo "kestrova-devstore did not start listening (see $demo/devstore.log)" >&2; exit 1; }
  json_value() { sed -n "s/^ *\"$1\": *\"\\([^\"]*\\)\".*/\\1/p" "$ports"; }
  KESTROVA_API_BASE_URL="$(json_value https_origin)"
  KESTROVA_FALLBACK_URL="$(json_value http_origin)"
  KESTROVA_STORAGE_HOST="127.0.0.1"
  export KESTROVA_API_BASE_URL KESTROVA_FALLBACK_URL KESTROVA_STORAGE_HOST
  cat "$(json_value ca_file)" >>"$KESTROVA_ASSETS_DIR/cacert.pem"
  store="$(json_value store_dir)"
  echo "Development store: $KESTROVA_API_BASE_URL (fallback $KESTROVA_FALLBACK_URL), log $demo/devstore.log"

  # An older build of one app is installed once, so that the store offers its update.
  installed=("$KESTROVA_DEVICE_ROOT"/apps/com.fernquarry.quillpad.*)
  if [ ! -e "${installed[0]}" ] && [ -f "$store/bars/quillpad-1.1.0.7.bar" ]; then
    /bin/sh "$KESTROVA_ASSETS_DIR/barinstall.sh" "$store/bars/quillpad-1.1.0.7.bar" >/dev/null ||
      echo "Could not pre-install the older Quill Pad build; the update demo is left out" >&2
  fi
fi

# The store looks for some of its files in the current folder, too.
cd "$demo"
status=0
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export KESTROVA_SCREENSHOT="${KESTROVA_SCREENSHOT:-$demo/screenshot.png}"
  export KESTROVA_EXIT_AFTER_SCREENSHOT="${KESTROVA_EXIT_AFTER_SCREENSHOT:-1}"
  echo "No display: running headless under Xvfb; the screenshot goes to $KESTROVA_SCREENSHOT"
  xvfb-run -a -s "-screen 0 1920x1080x24" "${KESTROVA_PROGRAM:-$build/kestrova}" "$@" || status=$?
  if [ -f "$KESTROVA_SCREENSHOT" ]; then echo "Screenshot: $KESTROVA_SCREENSHOT"; fi
else
  "${KESTROVA_PROGRAM:-$build/kestrova}" "$@" || status=$?
fi
exit "$status"
