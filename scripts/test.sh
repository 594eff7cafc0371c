#!/usr/bin/env bash
# Builds and runs the whole suite twice: a plain build, and one with
# AddressSanitizer, UndefinedBehaviorSanitizer and leak detection.
# Benchmarks are built and smoke-run only.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

run_variant() {
  local name=$1; shift
  echo "=== build: $name"
  cmake -S . -B "build/$name" -G Ninja "$@" >/dev/null
  cmake --build "build/$name" -j "$jobs"
  echo "=== test: $name"
  ctest --test-dir "build/$name" --output-on-failure --timeout 600 -j "$jobs"
  echo "=== benchmark smoke run: $name"
  "build/$name/bench/nubo_bench" --benchmark_min_time=0.001 >/dev/null
  "build/$name/bench/nubo_bench_sm" --benchmark_min_time=0.001 >/dev/null
  "build/$name/bench/nubo_bench_ke" --benchmark_min_time=0.001 >/dev/null
}

run_variant plain -DCMAKE_BUILD_TYPE=RelWithDebInfo
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_variant sanitize -DCMAKE_BUILD_TYPE=Debug -DNUBO_SANITIZE=ON

# The Windows build and its tests under wine (NUBO_SKIP_WINDOWS=1 leaves them out).
if [ "${NUBO_SKIP_WINDOWS:-0}" != 1 ]; then
  scripts/test-windows.sh
fi
