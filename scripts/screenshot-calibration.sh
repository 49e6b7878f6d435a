#!/usr/bin/env bash
# Screenshot of the calibration screen after a minute of simulated readings, rendered on a
# virtual X display. Usage: scripts/screenshot-calibration.sh [OUTPUT.png] [KM|KN|KR]
set -euo pipefail
cd "$(dirname "$0")/.."
OUT="${1:-calibration-screen.png}"
MODEL="${2:-KM}"
BUILD="${BUILD_DIR:-build}"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" --target km17_calibration_screenshot -j2
xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" env QT_QPA_PLATFORM=xcb KM17_LANG="${KM17_LANG:-EN}" \
  "$BUILD/tests/km17_calibration_screenshot" "$OUT" "$MODEL"
