#!/usr/bin/env bash
# The checks CI runs after the README's test command: the tests again with
# AddressSanitizer and UndefinedBehaviorSanitizer (all but the slow ones), then
# each fuzz target for a few seconds over its seed corpus.
#
#   scripts/ci-extra.sh [fuzz-seconds-per-target]    (default 5)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-5}"
jobs="$(nproc)"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DOTTY_SANITIZE=ON >/dev/null
cmake --build build-sanitize -j"$jobs"
# Not the files marked slow: they wait out real time-outs (a minute and more)
# whose paths the unit tests already run here on the fake clock; the
# release run of scripts/test.sh runs them whole.
ctest --test-dir build-sanitize --output-on-failure -j"$jobs" -LE slow

if command -v clang++-14 >/dev/null; then
  FUZZ_BUILD=build-fuzz FUZZ_JOBS="$jobs" ./scripts/fuzz.sh "$seconds"
else
  echo "clang++-14 is not installed: the fuzz targets were not run" >&2
  exit 1
fi
