#!/usr/bin/env python3
"""otty under valgrind memcheck: one start-up that compiles the example node
list (then Quit), and one Halyxlink batch and one Modem7 batch between two
ottys over tools/linesim, both ends under valgrind. Every run must end with
no memcheck error and no leak (definite, indirect or possible).

    bench/soak_valgrind.py

Uses the build in OTTY_BUILD (default build), which should be an ordinary
build without sanitizers. Takes a minute or two.
"""

import glob
import os
import re
import shutil
import stat
import sys
import tempfile

import bench_util
from bench_util import SOURCE, quit_otty

OTTY = os.path.join(bench_util.use_build("build"), "otty")

from harness import Otty  # noqa: E402
from transfer_util import (LineSim, choose_method, file_bytes, receive,  # noqa: E402
                           transmit)

SLOW = 120  # seconds: valgrind makes otty some twenty times slower


def wrapper(work, logs):
    """An executable that runs otty under memcheck, one log per process."""
    path = os.path.join(work, "otty-memcheck")
    with open(path, "w") as f:
        f.write("#!/bin/sh\n"
                f"exec valgrind --tool=memcheck --leak-check=full --show-leak-kinds=all "
                f"--errors-for-leak-kinds=definite,indirect,possible --track-fds=no "
                f"--log-file={logs}/memcheck-%p.log '{OTTY}' \"$@\"\n")
    os.chmod(path, os.stat(path).st_mode | stat.S_IEXEC)
    return path


def start(binary, **kwargs):
    otty = Otty(binary=binary, **kwargs)
    otty.expect("Boss!\r\n", timeout=SLOW)
    otty.wait_for_raw(timeout=SLOW)
    return otty


def startup_with_compile(binary, work):
    home = os.path.join(work, "home")
    shutil.copytree(os.path.join(SOURCE, "examples", "home"), home)
    otty = start(binary, home=home)
    compiled = b"Compiled" in otty.screen
    return [("start-up, node list compiled" if compiled else "start-up (NO COMPILE SEEN)",
             quit_otty(otty, SLOW, SLOW))]


def batch(binary, work, method_key, name):
    source = os.path.join(work, name + "-send")
    os.makedirs(source)
    for i, size in enumerate((1, 128, 129, 5000)):
        with open(os.path.join(source, f"F{i}.DAT"), "wb") as f:
            f.write(file_bytes(size, seed=i))
    with LineSim() as line:
        sender = start(binary, line_path=line.a, cwd=source, env={"OTTY_CARRIER": "on"})
        receiver = start(binary, line_path=line.b, env={"OTTY_CARRIER": "on"})
        choose_method(sender, method_key)
        choose_method(receiver, method_key)
        transmit(sender, "*.DAT")
        receive(receiver)
        receiver.expect("4 files received.", timeout=SLOW * 3)
        sender.expect("4 files sent.", timeout=SLOW)
        return [(name + " sender", quit_otty(sender, SLOW, SLOW)),
                (name + " receiver", quit_otty(receiver, SLOW, SLOW))]


def summary(log):
    with open(log) as f:
        text = f.read()
    errors = re.search(r"ERROR SUMMARY: (\d+) errors", text)
    leaks = {kind: re.search(kind + r": ([\d,]+) bytes", text)
             for kind in ("definitely lost", "indirectly lost", "possibly lost", "still reachable")}
    leaked = {k: int(m.group(1).replace(",", "")) if m else 0 for k, m in leaks.items()}
    return int(errors.group(1)) if errors else -1, leaked


def main():
    if shutil.which("valgrind") is None:
        sys.exit("valgrind is not installed")
    work = tempfile.mkdtemp(prefix="otty-memcheck-")
    logs = os.path.join(work, "logs")
    os.makedirs(logs)
    binary = wrapper(work, logs)
    runs = startup_with_compile(binary, work)
    runs += batch(binary, work, b"S", "halyxlink")
    runs += batch(binary, work, b"7", "modem7")
    bad = False
    for name, status in runs:
        print(f"{name:32} exit status {status}")
        bad = bad or status != 0
    print(f"\n{'memcheck log':24} {'errors':>6} {'definite':>9} {'indirect':>9} {'possible':>9} {'reachable':>9}")
    for log in sorted(glob.glob(os.path.join(logs, "memcheck-*.log"))):
        errors, leaked = summary(log)
        print(f"{os.path.basename(log):24} {errors:6} {leaked['definitely lost']:9} "
              f"{leaked['indirectly lost']:9} {leaked['possibly lost']:9} {leaked['still reachable']:9}")
        bad = bad or errors != 0
    print(f"\nlogs in {logs}")
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
