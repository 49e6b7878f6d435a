#!/usr/bin/env bash
# Renders every window of the program in English and in Japanese on a 1024x768 virtual display:
# main window (plain and with the service commands), password, port choice, factory settings,
# progress and calibration screen, each also at a 12-point font where the font is configurable.
# Writes PNGs under build/screenshots/en and build/screenshots/jp.
# Usage: scripts/screenshots.sh [KM|KN|KR]
set -euo pipefail
cd "$(dirname "$0")/.."
MODEL="${1:-KR}"
BUILD="${BUILD_DIR:-build}"
OUT="$BUILD/screenshots"
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$BUILD" --target km17setup_screenshot km17_calibration_screenshot -j2
for lang in EN JP; do
  dir="$OUT/$(echo "$lang" | tr 'A-Z' 'a-z')"
  mkdir -p "$dir"
  xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" env QT_QPA_PLATFORM=xcb KM17_LANG="$lang" \
    "$BUILD/tests/km17setup_screenshot" --all "$dir" "$MODEL"
  xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" env QT_QPA_PLATFORM=xcb KM17_LANG="$lang" \
    "$BUILD/tests/km17_calibration_screenshot" "$dir/calibration.png" "$MODEL"
done
