#!/usr/bin/env bash
# Builds the fuzz targets and runs each for SECONDS (default 60) on a copy of its seed corpus, so
# the corpus in the tree never grows by itself. Fails when any target finds a crash; the input
# that caused it is kept in the build folder's fuzz-findings/ for the regression test.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]     e.g. scripts/fuzz.sh 600 parse_response token
#
# KM17_FUZZ_BUILD names another build folder (default: the fuzz preset's build-fuzz/).
# KM17_FUZZ_SEED fixes the fuzzers' random seed, so that a short run repeats what it tried (CI);
# without it every run explores afresh.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
shift || true
build="${KM17_FUZZ_BUILD:-build-fuzz}"

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for dir in fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

if [ "$build" = build-fuzz ]; then
  cmake --preset fuzz >/dev/null
else
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DKM17_FUZZ=ON -DKM17_BENCH=OFF >/dev/null
fi
cmake --build "$build" --target km17_fuzz -j "${KM17_JOBS:-$(nproc)}"

work="$(mktemp -d "${TMPDIR:-/tmp}/km17-fuzz.XXXXXX")"
trap 'rm -rf "$work"' EXIT
findings="$build/fuzz-findings"
mkdir -p "$findings"

# Findings must end the run: any sanitizer report is fatal, leaks included.
export ASAN_OPTIONS="${ASAN_OPTIONS:-halt_on_error=1:abort_on_error=1:detect_leaks=1:print_stacktrace=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
export QT_QPA_PLATFORM=offscreen KM17_LANG=EN

failed=()
for target in "${targets[@]}"; do
  program="$build/fuzz/fuzz_$target"
  if [ ! -x "$program" ]; then
    echo "fuzz: no program for target $target" >&2
    failed+=("$target")
    continue
  fi
  corpus="$work/$target"
  mkdir -p "$corpus"
  cp -R "fuzz/corpus/$target/." "$corpus/"
  log="$work/$target.log"
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
           -artifact_prefix="$findings/$target-")
  if [ -n "${KM17_FUZZ_SEED:-}" ]; then options+=(-seed="$KM17_FUZZ_SEED"); fi
  # Words the target's input is made of that the fuzzer could not guess from comparisons.
  if [ -f "fuzz/$target.dict" ]; then options+=(-dict="fuzz/$target.dict"); fi
  echo "fuzz: $target for ${seconds}s"
  if "$program" "${options[@]}" "$corpus" >"$log" 2>&1; then
    grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" | sed "s/^/fuzz: $target: /" || true
  else
    echo "fuzz: $target FAILED; the end of its output:" >&2
    tail -n 60 "$log" >&2
    failed+=("$target")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: findings in: ${failed[*]} (inputs in $findings)" >&2
  exit 1
fi
echo "fuzz: ${#targets[@]} targets ran ${seconds}s each without a finding"
