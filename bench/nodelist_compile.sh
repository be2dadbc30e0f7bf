#!/usr/bin/env bash
# Builds and runs the node list compile bench against the build's core library.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DOTTY_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target otty_core otty_fakes >/dev/null
g++ -std=c++20 -O2 -Isrc bench/nodelist_compile.cpp "$build/libotty_fakes.a" "$build/libotty_core.a" -o "$build/nodelist_compile"
"$build/nodelist_compile"
