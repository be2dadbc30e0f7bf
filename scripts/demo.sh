#!/usr/bin/env bash
# The demo: OTTY on one end of a virtual null-modem line at 9600 bit/s, and a
# second OTTY answering by itself on the other end. Quit with Escape Q.
#
#   demo.sh                  start the demo
#   demo.sh far KEYS [LINE]  while it runs, press Escape and KEYS at the far
#                            end, then type LINE and Enter there if given
#                            (far r: receive; far mx: choose XMODEM there)
#
# Environment: OTTY_BUILD, the build directory (default build/);
# OTTY_DEMO_DIR, where the demo's homes, files and logs go (default
# $OTTY_BUILD/demo). Both ends work on copies made afresh at every start, so
# nothing in the repository changes.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${OTTY_BUILD:-$root/build}
demo=${OTTY_DEMO_DIR:-$build/demo}
case $build in /*) ;; *) build=$PWD/$build ;; esac
case $demo in /*) ;; *) demo=$PWD/$demo ;; esac
pids=()

say() { printf '%s\n' "$*" >&2; }

# Ends what the demo started, politely first; nothing may outlive it.
cleanup() {
  local pid tries
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do
    for ((tries = 0; tries < 30; tries++)); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  pids=()
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# Shows the build's own progress lines; the full output stays in the log.
build_otty() {
  local log=$build/demo-build.log
  mkdir -p "$build"
  if [ ! -f "$build/CMakeCache.txt" ]; then
    say "demo: configuring the build in $build ..."
    # The demo builds no tests: GoogleTest is asked for only where it is there.
    local tests=OFF
    [ -e /usr/include/gtest/gtest.h ] && [ -e /usr/include/gmock/gmock.h ] && tests=ON
    if ! cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOTTY_TESTS=$tests \
      >"$log" 2>&1; then
      cat "$log" >&2
      say "demo: configuring the build failed (see above)."
      exit 1
    fi
  fi
  if [ -x "$build/otty" ] && [ -x "$build/linesim" ]; then
    say "demo: building otty and linesim ..."
  else
    say "demo: building otty and linesim (the first build takes a minute or two) ..."
  fi
  if ! cmake --build "$build" -j"$(nproc)" --target otty linesim 2>&1 | tee "$log" |
    awk '/^\[ *[0-9]+%\]/ { print "demo: " $0; fflush() }' >&2; then
    cat "$log" >&2
    say "demo: building otty and linesim failed (see above)."
    exit 1
  fi
  say "demo: built."
}

# Fresh copies: received files land here, never in examples/.
lay_out_demo() {
  mkdir -p "$demo"
  exec 9>"$demo/.lock"
  if ! flock -n 9; then
    say "demo: another demo is running in $demo; quit it first (Escape Q)."
    exit 1
  fi
  rm -rf "$demo/home" "$demo/remote" "$demo/local" "$demo/remote.keys"
  cp -R "$root/examples/home" "$demo/home"
  cp -R "$root/examples/remote" "$demo/remote"
  cp -R "$root/examples/local" "$demo/local"
}

# Waits up to ten seconds for a pattern in a file while a process lives.
wait_for() {
  local pattern=$1 file=$2 pid=$3 tries
  for ((tries = 0; tries < 100; tries++)); do
    grep -q -- "$pattern" "$file" 2>/dev/null && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

start_line() {
  "$build/linesim" --cps 960 >"$demo/linesim.out" 2>"$demo/linesim.log" 9>&- &
  pids+=($!)
  if ! wait_for '^B ' "$demo/linesim.out" "$!"; then
    cat "$demo/linesim.log" >&2
    say "demo: the line simulator did not start."
    exit 1
  fi
  line_a=$(sed -n 's/^A //p' "$demo/linesim.out")
  line_b=$(sed -n 's/^B //p' "$demo/linesim.out")
}

# The far end reads its keys from a FIFO that nobody writes to: an idle
# keyboard that never ends.
start_far_end() {
  mkfifo "$demo/remote.keys"
  exec 3<>"$demo/remote.keys"
  (cd "$demo/remote" &&
    ORVIN="$demo/remote/home" OTTY_COM1="$line_b" OTTY_CARRIER=on OTTY_CHARSET=raw \
      exec "$build/otty" <"$demo/remote.keys" >"$demo/remote.log" 2>&1 3>&- 9>&-) &
  pids+=($!)
  if ! wait_for 'On line at' "$demo/remote.log" "$!"; then
    cat "$demo/remote.log" >&2
    say "demo: the far end's OTTY did not start (its output is above)."
    exit 1
  fi
}

# The far end's keyboard is a FIFO; this writes keys into it. A pause after
# Escape keeps it from reading as the start of a function key.
far_keys() {
  local keys=${1:-} fifo=$demo/remote.keys i
  if [ -z "$keys" ]; then
    say "usage: demo.sh far KEYS [LINE]   e.g. far mx, far r, far t NEWS.TXT"
    exit 2
  fi
  if [ ! -p "$fifo" ] || flock -n "$demo/.lock" true; then
    say "demo: no demo is running in $demo; start one with ./scripts/demo.sh"
    exit 1
  fi
  {
    printf '\033'
    sleep 0.3
    for ((i = 0; i < ${#keys}; i++)); do
      printf '%s' "${keys:i:1}"
      sleep 0.2
    done
    if [ $# -ge 2 ]; then printf '%s\n' "$2"; fi
  } >"$fifo"
}

if [ "${1:-}" = far ]; then
  trap - EXIT
  shift
  far_keys "$@"
  exit 0
fi

"$root/scripts/setup.sh" demo
build_otty
lay_out_demo
say "demo: starting the virtual line and the far end's OTTY ..."
start_line
start_far_end

say "demo: ready."
say "Demo line at 9600 bit/s: $line_a (this OTTY) <-> $line_b (the far end)."
say "The far end answers from $demo/remote; its screen goes to $demo/remote.log."
say "Your files are in $demo/local. Escape ? for help, Escape A to ask for a file,"
say "Escape Q to quit."
cd "$demo/local"
status=0
ORVIN="$demo/home" OTTY_COM1="$line_a" OTTY_CARRIER=on "$build/otty" 3>&- 9>&- || status=$?
exit "$status"
