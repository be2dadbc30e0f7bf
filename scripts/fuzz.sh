#!/usr/bin/env bash
# Builds the libFuzzer targets (clang 14, ASan and UBSan) and runs each one
# for a while over a copy of its seed corpus, then prints a table of
# executions. A crash, leak, sanitizer report or hang fails the run; its
# reproducer is left in the artifact directory.
#
#   scripts/fuzz.sh [seconds-per-target] [target ...]
#
# Defaults: 60 seconds, every fuzz/*_fuzz.cpp. Environment: FUZZ_BUILD (build
# directory, default build-fuzz), FUZZ_JOBS (targets run side by side,
# default 1), FUZZ_KEEP_CORPUS=1 (keep what each run found in the working
# corpus rather than starting from the seeds).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
build="${FUZZ_BUILD:-build-fuzz}"
jobs="${FUZZ_JOBS:-1}"

if [ "$#" -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for source in fuzz/*_fuzz.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi

CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -DOTTY_FUZZ=ON -DOTTY_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 --target "${targets[@]}" >/dev/null

# Absolute: the targets change directory while they run.
work="$(realpath -m "$build/fuzz-work")"
# Scratch directories on tmpfs: the targets write files for every input.
[ -d /dev/shm ] && [ -w /dev/shm ] && export TMPDIR="${TMPDIR:-/dev/shm}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

run_target() {
  local target="$1"
  local corpus="$work/corpus/$target" artifacts="$work/artifacts/$target/" log="$work/$target.log"
  mkdir -p "$corpus" "$artifacts"
  [ "${FUZZ_KEEP_CORPUS:-0}" = 1 ] || rm -f "$corpus"/*
  local dict=()
  [ -f "fuzz/$target.dict" ] && dict=("-dict=fuzz/$target.dict")
  nice "$build/$target" "$corpus" "$PWD/fuzz/corpus/$target" "${dict[@]/#-dict=/-dict=$PWD/}" \
    -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=8192 \
    -print_final_stats=1 -artifact_prefix="$artifacts" >"$log" 2>&1
}

mkdir -p "$work"
failed=()
running=0
pids=()
names=()
for target in "${targets[@]}"; do
  run_target "$target" &
  pids+=($!)
  names+=("$target")
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait "${pids[0]}" || failed+=("${names[0]}")
    pids=("${pids[@]:1}")
    names=("${names[@]:1}")
    running=$((running - 1))
  fi
done
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || failed+=("${names[$i]}")
done

printf '%-24s %10s %14s %8s\n' target exec/s executions corpus
for target in "${targets[@]}"; do
  log="$work/$target.log"
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  size=$(find "$work/corpus/$target" -type f | wc -l)
  printf '%-24s %10s %14s %8s\n' "$target" "${rate:--}" "${runs:--}" "$size"
done

if [ "${#failed[@]}" -gt 0 ]; then
  for target in "${failed[@]}"; do
    echo "FAILED: $target (log $work/$target.log, reproducer in $work/artifacts/$target/)" >&2
    grep -m5 -E "ERROR|SUMMARY|runtime error" "$work/$target.log" >&2 || true
  done
  exit 1
fi
