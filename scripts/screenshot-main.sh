#!/usr/bin/env bash
# Screenshot of the main window at its minimum size after reading a simulated instrument,
# rendered on a virtual X display. Usage: scripts/screenshot-main.sh [OUTPUT.png] [KM|KN|KR]
set -euo pipefail
cd "$(dirname "$0")/.."
OUT="${1:-main-window.png}"
MODEL="${2:-KR}"
BUILD="${BUILD_DIR:-build}"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" --target km17setup_screenshot -j2
xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" env QT_QPA_PLATFORM=xcb \
  "$BUILD/tests/km17setup_screenshot" "$OUT" "$MODEL"
