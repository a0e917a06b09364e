#!/usr/bin/env bash
# Takes the README's screenshots under Xvfb against the development store.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${KESTROVA_BUILD_DIR:-$top/build}"
outdir="$top/docs/screenshots"
mkdir -p "$outdir"
# shoot SCREEN SCENE FILE [DEMO-FOLDER [DEVSTORE-SWITCHES]]
# Scenes that install or send get a fresh demo folder of their own.
shoot() {
  local demo="$build/${4:-demo-shots}"
  [ -z "${4:-}" ] || rm -rf "$demo"
  KESTROVA_SCREEN="$1" KESTROVA_DEMO_DIR="$demo" KESTROVA_PROGRAM="$build/kestrova-screenshots" \
    KESTROVA_DEVSTORE_ARGS="${5:-}" DISPLAY= WAYLAND_DISPLAY= "$top/scripts/run-store.sh" "$outdir/$3" "$2"
}
shoot 720x1280 home home-720x1280.png
shoot 1440x1440 home home-1440x1440.png
shoot 720x1280 category:Games category-720x1280.png
shoot 720x1280 search:note search-720x1280.png
shoot 720x1280 detail:quillpad detail-720x1280.png
shoot 720x1280 viewer:quillpad viewer-720x1280.png
shoot 720x1280 about about-720x1280.png
shoot 720x1280 update update-prompt-720x1280.png demo-shots-update "--latest-build 9999"
# Downloads trickle at 320 KB/s so that one is still running when the sheet opens.
shoot 720x1280 queue queue-720x1280.png demo-shots-queue "--trickle-ms 100 --trickle-bytes 32768"
shoot 720x1280 report-sending report-sending-720x1280.png demo-shots-report
shoot 720x1280 report-sent report-sent-720x1280.png demo-shots-report
