#!/usr/bin/env bash
# Renders a calibration certificate to a PNG image to look at: a span of a simulated instrument
# with a registered cylinder, its certificate written by km17ctl, the page rendered by pdftoppm.
# Usage: scripts/certificate-image.sh [OUTPUT.png] [KM|KN|KR]   (KM17_LANG=JP for Japanese)
set -euo pipefail
cd "$(dirname "$0")/.."
OUT="$(realpath -m "${1:-certificate.png}")"
MODEL="${2:-KM}"
BUILD="${BUILD_DIR:-build}"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" --target km17ctl -j2
CTL="$(realpath "$BUILD/bin/km17ctl")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
case $MODEL in
KM) gas=CH4 unit=%LEL conc=50 ;;
KN) gas=O2 unit=vol% conc=20.9 ;;
KR) gas=CO unit=ppm conc=50 ;;
*) echo "model KM, KN or KR" >&2; exit 2 ;;
esac
export KM17_LANG="${KM17_LANG:-EN}"
"$CTL" --folder "$work" cylinder add LOT-0001 --gas "$gas" --conc "$conc" --unit "$unit" --expires 2099-12-31 >/dev/null
"$CTL" --folder "$work" --simulate "$MODEL" span --cylinder LOT-0001 --certificate "$work/certificate.pdf" >/dev/null
pdftoppm -r 100 -png -singlefile "$work/certificate.pdf" "${OUT%.png}"
echo "$OUT"
