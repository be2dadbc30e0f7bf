#!/usr/bin/env bash
# Checks that the tools the demo or the tests need are there and, on Debian
# or Ubuntu, installs the missing ones with apt-get: as root directly, else
# through sudo; without either it prints the command to run and stops.
#
#   setup.sh demo|test
#
# demo.sh and test.sh run it first. When everything is there it prints
# nothing and takes no time.
set -euo pipefail

purpose=${1:-}
case $purpose in
  demo | test) ;;
  *)
    printf 'usage: %s demo|test\n' "$0" >&2
    exit 2
    ;;
esac

# What is needed: how to tell it is there (a command, or a file for a
# library), its Debian package, who needs it, and why.
needs=(
  "g++|g++|demo test|compiles OTTY"
  "cmake|cmake|demo test|configures the build"
  "make|make|demo test|runs the build"
  "/usr/include/gtest/gtest.h|libgtest-dev|test|the unit tests"
  "/usr/include/gmock/gmock.h|libgmock-dev|test|the unit tests"
  "/usr/include/lua5.4/lua.h|liblua5.4-dev|demo test|Lua 5.4, built in for scripts"
  "python3|python3|test|the end-to-end tests"
  "sx|lrzsz|test|a plain XMODEM peer for the transfer tests"
  "kermit|ckermit|test|C-Kermit, a Kermit peer for the transfer tests"
  "gkermit|gkermit|test|G-Kermit, a Kermit peer for the transfer tests"
  "tmux|tmux|test|runs the demo in the demo's test"
  "socat|socat|test|real pseudo-terminal pairs for the transfer tests against lrzsz"
  "ser2net|ser2net|test|a real telnet and RFC 2217 server for the network-line tests"
  "strace|strace|test|shows ser2net setting a break on its port (a pseudo-terminal shows none)"
  "dpkg-shlibdeps|dpkg-dev|test|finds the Debian package's dependencies (cpack -G DEB)"
)

present() {
  case $1 in
    /*) [ -e "$1" ] ;;
    *) command -v "$1" >/dev/null 2>&1 ;;
  esac
}

missing_packages=()
missing_lines=()
missing_things=()
for row in "${needs[@]}"; do
  IFS='|' read -r thing package users why <<<"$row"
  case " $users " in *" $purpose "*) ;; *) continue ;; esac
  present "$thing" && continue
  missing_things+=("$thing")
  case " ${missing_packages[*]-} " in *" $package "*) continue ;; esac
  missing_packages+=("$package")
  missing_lines+=("  $package: $why")
done
[ "${#missing_packages[@]}" -eq 0 ] && exit 0

say() { printf '%s\n' "$*" >&2; }

say "setup: the $purpose needs packages that are not installed:"
printf '%s\n' "${missing_lines[@]}" >&2
packages="${missing_packages[*]}"
install="apt-get install -y --no-install-recommends $packages"

if ! command -v apt-get >/dev/null 2>&1; then
  say "setup: there is no apt-get here; install them with your system's package manager,"
  say "then run ./scripts/$purpose.sh again."
  exit 1
fi

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
  say "setup: installing them with sudo (it may ask for your password)."
else
  say "setup: installing needs root, and there is no sudo. Run this as root:"
  say "  apt-get update && $install"
  say "then run ./scripts/$purpose.sh again."
  exit 1
fi

say "setup: apt-get update && $install"
export DEBIAN_FRONTEND=noninteractive
if ! "${as_root[@]}" apt-get update || ! "${as_root[@]}" apt-get install -y \
  --no-install-recommends "${missing_packages[@]}"; then
  say "setup: installing failed (see above). Run this as root, then try again:"
  say "  apt-get update && $install"
  exit 1
fi

for thing in "${missing_things[@]}"; do
  if ! present "$thing"; then
    say "setup: $thing is still missing after the install; install it by hand."
    exit 1
  fi
done
say "setup: done."
