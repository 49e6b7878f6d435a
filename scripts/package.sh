#!/usr/bin/env bash
# Builds the three programs and the Debian package km17_VERSION_ARCH.deb with CPack, in the
# default build folder (build/package/). Prints the package's path on the last line.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target km17setup km17ctl km17sim km17_manuals -j "${KM17_JOBS:-$(nproc)}"
rm -f build/package/*.deb
(cd build && cpack -G DEB >/dev/null)
ls build/package/*.deb
