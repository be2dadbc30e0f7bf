#!/usr/bin/env bash
# Builds bench/NAME.cpp against the build's core library and runs it.
#   bench/driver.sh NAME [BUILD]     (default build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."
name=$1
build=${2:-build-bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DOTTY_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target otty_core otty_fakes >/dev/null
g++ -std=c++20 -O2 -Isrc "bench/$name.cpp" "$build/libotty_fakes.a" "$build/libotty_core.a" -o "$build/$name"
"$build/$name"
