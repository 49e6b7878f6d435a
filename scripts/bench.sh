#!/usr/bin/env bash
# Builds km17bench and km17sim, runs the whole-run benchmarks against the simulator on a
# pseudo-terminal and writes the table, with the machine it ran on, to bench/results.md.
# Extra arguments go to km17bench (for example --reps 9600:2,115200:5).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KM17_BENCH_BUILD:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKM17_BENCH=ON >/dev/null
cmake --build "$build" --target km17bench km17sim -j 2

out=bench/results.md
table=$(mktemp)
trap 'rm -f "$table"' EXIT
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
"$build/bin/km17bench" --markdown "$table" "$@" >/dev/null
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

{
  echo "Measured $(date -u '+%Y-%m-%d %H:%M UTC') on $(nproc) CPU(s), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'),"
  echo "load average $load_before before and $load_after after the run; build type RelWithDebInfo."
  echo
  cat "$table"
} >"$out"
cat "$out"
