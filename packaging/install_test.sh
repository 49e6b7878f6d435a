#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what a shop gets: every file in its place,
# a desktop entry and metadata that validate, manuals and completion that keep up with the
# programs' --help, --version, and the program folder an installed program chooses.
#
#   install_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$(cd "$1" && pwd)
version=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/km17-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/usr
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

cmake --install "$build" --prefix "$prefix" >/dev/null
export QT_QPA_PLATFORM=offscreen KM17_LANG=EN
# In the sanitizer build: leaks are the other tests' business, not what this one checks.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

app_id=org.km17.km17setup
for file in bin/km17setup bin/km17ctl bin/km17sim \
  share/applications/$app_id.desktop \
  share/icons/hicolor/scalable/apps/$app_id.svg \
  share/metainfo/$app_id.metainfo.xml \
  share/man/man1/km17setup.1.gz share/man/man1/km17ctl.1.gz share/man/man1/km17sim.1.gz \
  share/bash-completion/completions/km17ctl \
  lib/udev/rules.d/70-km17-adapters.rules; do
  [ -f "$prefix/$file" ] || fail "$file is not installed"
done

desktop-file-validate "$prefix/share/applications/$app_id.desktop" || fail "desktop entry does not validate"
appstreamcli validate --no-net --pedantic "$prefix/share/metainfo/$app_id.metainfo.xml" >"$work/appstream.txt" 2>&1 ||
  { cat "$work/appstream.txt" >&2; fail "metadata does not validate"; }
grep -q "version=\"$version\"" "$prefix/share/metainfo/$app_id.metainfo.xml" || fail "metadata lacks release $version"
grep -q "<svg" "$prefix/share/icons/hicolor/scalable/apps/$app_id.svg" || fail "icon is no SVG"

for program in km17setup km17ctl km17sim; do
  out=$("$prefix/bin/$program" --version 2>/dev/null) || fail "$program --version failed"
  [ "$out" = "$program $version" ] || fail "$program --version printed '$out', not '$program $version'"

  # Every option the program knows is in its manual, and the manual renders cleanly.
  page=$(zcat "$prefix/share/man/man1/$program.1.gz")
  plain=${page//\\-/-}
  for option in $("$prefix/bin/$program" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u); do
    [[ $plain == *"$option"* ]] || fail "$program.1 does not mention $option"
  done
  warnings=$(printf '%s\n' "$page" | groff -man -Tutf8 -ww -z 2>&1) || true
  [ -z "$warnings" ] || fail "$program.1 renders with warnings: $warnings"
done
commands=$("$prefix/bin/km17ctl" --help | sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z-]*\).*/\1/p')
[ -n "$commands" ] || fail "no commands found in km17ctl --help"
ctl_page=$(zcat "$prefix/share/man/man1/km17ctl.1.gz" | sed 's/\\-/-/g')
for command in $commands; do
  grep -qE "^\.BI? $command( |\$)" <<<"$ctl_page" || fail "km17ctl.1 does not describe $command"
done

# Completion, as bash runs it for the installed program.
complete_line() { # words... ; prints the candidates, one a line
  bash -c '
    source /usr/share/bash-completion/bash_completion
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    _km17ctl km17ctl "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf "%s\n" "${COMPREPLY[@]}"' _ "$prefix/share/bash-completion/completions/km17ctl" "$@"
}
export PATH="$prefix/bin:$PATH"
offered=$(complete_line km17ctl "")
for command in $commands; do
  grep -qx -- "$command" <<<"$offered" || fail "completion does not offer $command"
done
[ "$(complete_line km17ctl --sim)" = "--simulate" ] || fail "completion does not complete --sim"
[ "$(complete_line km17ctl --simulate K | tr '\n' ' ')" = "KM KN KR " ] || fail "completion of --simulate"
[ -z "$(complete_line km17ctl --simulate KR info "")" ] || fail "completion offers a second command"

# The installed program keeps its files in the user's data folder, not where it was started; the
# build tree's program keeps them in the current directory as before.
mkdir -p "$work/start" "$work/home" "$work/data"
(cd "$work/start" && HOME="$work/home" XDG_DATA_HOME="$work/data" \
  km17ctl --simulate KR --record info >/dev/null) || fail "installed km17ctl info failed"
ls "$work/data/km17/"KM17_Setting*.csv >/dev/null 2>&1 || fail "installed program kept no settings record in \$XDG_DATA_HOME/km17"
[ -z "$(ls -A "$work/start")" ] || fail "installed program wrote into the start folder: $(ls -A "$work/start")"
(cd "$work/start" && HOME="$work/home" XDG_DATA_HOME="$work/data2" \
  "$build/bin/km17ctl" --simulate KR --record info >/dev/null) || fail "build-tree km17ctl info failed"
ls "$work/start/"KM17_Setting*.csv >/dev/null 2>&1 || fail "build-tree program kept no settings record in the current folder"
[ ! -e "$work/data2" ] || fail "build-tree program wrote into \$XDG_DATA_HOME"

if [ "$failures" -gt 0 ]; then
  echo "install test: $failures failure(s)" >&2
  exit 1
fi
echo "install test: all checks passed"
