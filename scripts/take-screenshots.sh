#!/usr/bin/env bash
# Takes the README's screenshots under Xvfb against the development store.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${KESTROVA_BUILD_DIR:-$top/build}"
outdir="$top/docs/screenshots"
mkdir -p "$outdir"
shoot() { # screen scene file
  KESTROVA_SCREEN="$1" KESTROVA_DEMO_DIR="$build/demo-shots" KESTROVA_PROGRAM="$build/kestrova-screenshots" \
    DISPLAY= WAYLAND_DISPLAY= "$top/scripts/run-store.sh" "$outdir/$3" "$2"
}
shoot 720x1280 home home-720x1280.png
shoot 1440x1440 home home-1440x1440.png
shoot 720x1280 category:Games category-720x1280.png
shoot 720x1280 search:note search-720x1280.png
shoot 720x1280 detail:quillpad detail-720x1280.png
shoot 720x1280 viewer:quillpad viewer-720x1280.png
