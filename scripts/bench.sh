#!/usr/bin/env bash
# Builds the benchmarks and the programs, then runs
#   - km17bench: link operations against km17sim on a pseudo-terminal at 9600, 115200 and 921600
#     baud, the simulator's pacing error, km17setup's start-up and each program's peak memory;
#   - km17fleetbench: the fleet records on a SQLite file and on a throwaway PostgreSQL cluster
#     (started and removed by tests/fleet/with_postgresql.sh);
# and writes everything, with the machine and its load, to bench/results.md, and the fleet part
# to bench/fleet_results.md.
# Extra arguments go to km17bench (for example --reps 9600:2,115200:5).
# KM17_BENCH_FLEET: km17fleetbench's size (default "--instruments 10000 --operations 100").
# KM17_BENCH_PARTS: which parts run (default "link fleet-sqlite fleet-postgresql").
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KM17_BENCH_BUILD:-build-bench}
parts=${KM17_BENCH_PARTS:-link fleet-sqlite fleet-postgresql}
fleet_size=${KM17_BENCH_FLEET:---instruments 10000 --operations 100}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKM17_BENCH=ON >/dev/null
cmake --build "$build" --target km17bench km17fleetbench km17sim km17ctl km17setup -j 2

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
load() { cut -d' ' -f1-3 /proc/loadavg; }
machine="$(nproc) CPU(s), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"

{
  echo "Measured $(date -u '+%Y-%m-%d %H:%M UTC') on $machine; build type RelWithDebInfo."
  echo "The machine is shared: the load average (1, 5, 15 minutes) is given before and after each part."
} >"$scratch/head.md"

if [[ " $parts " == *" link "* ]]; then
  before=$(load)
  "$build/bin/km17bench" --programs --markdown "$scratch/link.md" "$@" >/dev/null
  {
    echo
    echo "## Link operations, simulator pacing, programs"
    echo
    echo "Load average $before before and $(load) after."
    echo
    cat "$scratch/link.md"
  } >"$scratch/link-part.md"
fi

fleet_header='| Database | What | Runs | Result |
|---|---|---:|---|'
# shellcheck disable=SC2086 # the size is words
if [[ " $parts " == *" fleet-sqlite "* ]]; then
  before=$(load)
  "$build/bin/km17fleetbench" --db "sqlite:$scratch/fleet.sqlite" $fleet_size >"$scratch/fleet-sqlite.md"
  echo "SQLite (a file in $(dirname "$scratch")): load average $before before and $(load) after." >>"$scratch/fleet-loads.md"
fi
if [[ " $parts " == *" fleet-postgresql "* ]]; then
  before=$(load)
  # shellcheck disable=SC2016,SC2086 # expanded by the inner shell, where the cluster's URL is known
  tests/fleet/with_postgresql.sh sh -c '"$0" --db "$KM17_TEST_PG_URL" "$@"' \
    "$build/bin/km17fleetbench" $fleet_size >"$scratch/fleet-postgresql.md"
  echo "PostgreSQL $(ls /usr/lib/postgresql | sort -V | tail -n 1) (throwaway cluster on a local socket, fsync off): load average $before before and $(load) after." >>"$scratch/fleet-loads.md"
fi
if [ -e "$scratch/fleet-loads.md" ]; then
  {
    echo
    echo "## Fleet records ($fleet_size; every instrument is due, the worst case for due)"
    echo
    sed 's/$/  /' "$scratch/fleet-loads.md"
    echo
    echo "$fleet_header"
    cat "$scratch"/fleet-sqlite.md "$scratch"/fleet-postgresql.md 2>/dev/null || true
  } >"$scratch/fleet-part.md"
  cat "$scratch/head.md" "$scratch/fleet-part.md" >bench/fleet_results.md
fi

cat "$scratch/head.md" "$scratch"/link-part.md "$scratch"/fleet-part.md 2>/dev/null >bench/results.md || true
cat bench/results.md
