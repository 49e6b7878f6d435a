#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program against a simulated instrument.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default
cmake --build --preset default -j "$(nproc)"
MODEL="${1:-KR}"
# The program's files (configuration, traffic log, settings record, backups) stay in the build.
FOLDER=build/program-folder
mkdir -p "$FOLDER"
if [ -x build/bin/km17setup ]; then
  exec build/bin/km17setup --simulate "$MODEL" --folder "$FOLDER"
elif [ -x build/bin/km17ctl ]; then
  exec build/bin/km17ctl --simulate "$MODEL" --folder "$FOLDER" info
else
  exec build/bin/km17sim --model "$MODEL" --pty
fi
