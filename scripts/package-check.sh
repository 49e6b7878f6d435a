#!/usr/bin/env bash
# CI's package step: builds the Debian package, installs it with apt, runs the installed programs
# from PATH, validates the desktop entry and the metadata, and removes the package again.
set -euo pipefail
cd "$(dirname "$0")/.."
deb=$(bash scripts/package.sh | tail -n 1)
echo "package: $deb"
dpkg-deb --info "$deb" | sed -n 's/^ \(Package\|Version\|Depends\):/package: &/p'

export DEBIAN_FRONTEND=noninteractive
remove() { apt-get remove -y --purge km17 >/dev/null 2>&1 || true; }
trap remove EXIT
apt-get install -y --no-install-recommends "$(realpath "$deb")"

work=$(mktemp -d "${TMPDIR:-/tmp}/km17-package.XXXXXX")
trap 'remove; rm -rf "$work"' EXIT
cd "$work"
export HOME="$work" XDG_DATA_HOME="$work/data" QT_QPA_PLATFORM=offscreen
[ "$(command -v km17ctl)" = /usr/bin/km17ctl ] || { echo "package: km17ctl is not on PATH from /usr/bin" >&2; exit 1; }
km17ctl --simulate KR info
km17sim --help >/dev/null
version=$(dpkg-query -W -f='${Version}' km17)
for program in km17setup km17ctl km17sim; do
  [ "$($program --version)" = "$program $version" ] || { echo "package: $program --version differs from $version" >&2; exit 1; }
done
[ -d "$XDG_DATA_HOME/km17" ] || { echo "package: the program folder is not in \$XDG_DATA_HOME" >&2; exit 1; }
desktop-file-validate /usr/share/applications/org.km17.km17setup.desktop
appstreamcli validate --no-net /usr/share/metainfo/org.km17.km17setup.metainfo.xml
test -f /usr/lib/udev/rules.d/70-km17-adapters.rules
man -w km17ctl >/dev/null

cd /
remove
trap 'rm -rf "$work"' EXIT
if dpkg-query -W -f='${Status}' km17 2>/dev/null | grep -q "install ok installed" || [ -e /usr/bin/km17ctl ]; then
  echo "package: km17 is still installed after removal" >&2
  exit 1
fi
echo "package: installed, checked and removed"
