#!/usr/bin/env bash
# Builds and runs the node look-up bench against the build's core library.
exec "$(dirname "$0")/driver.sh" nodelist_lookup "$@"
