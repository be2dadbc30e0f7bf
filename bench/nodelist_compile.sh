#!/usr/bin/env bash
# Builds and runs the node list compile bench against the build's core library.
exec "$(dirname "$0")/driver.sh" nodelist_compile "$@"
