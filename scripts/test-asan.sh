#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test, so
# memory faults and undefined behaviour fail the run instead of passing by luck.
#
# KM17_ASAN_BUILD names another build folder (default: the asan preset's build-asan/).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

build="${KM17_ASAN_BUILD:-build-asan}"
if [ "$build" = build-asan ]; then
  cmake --preset asan
else
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
    -DKM17_SANITIZE=ON -DKM17_BENCH=OFF
fi
cmake --build "$build" -j "${KM17_JOBS:-$(nproc)}"

# Any finding ends the test with a failure and a stack trace.
export ASAN_OPTIONS="${ASAN_OPTIONS:-halt_on_error=1:abort_on_error=1:detect_leaks=1:print_stacktrace=1:strict_string_checks=1:detect_stack_use_after_return=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
ctest --test-dir "$build" --output-on-failure -j "${KM17_JOBS:-$(nproc)}"
