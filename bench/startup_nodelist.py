#!/usr/bin/env python3
"""Start-up time to the banner with a current compiled node list of 100,000 nodes in
1,000 nets, against a start with no node list at all. The compiled list is not read
through at start-up, so the two should be within 2x of each other.

Run: OTTY_BIN=build/otty python3 bench/startup_nodelist.py
"""

import os
import shutil
import statistics
import tempfile
import time

import bench_util

bench_util.use_e2e()

from harness import ESC, Otty  # noqa: E402

RUNS = 9


def raw_list():
    lines = []
    for net in range(1, 1001):
        lines.append(f"HOST {net} 0 9600 Net_{net} 1-555-555-0100 Some_Where\r\n")
        for node in range(1, 100):
            lines.append(f"{node} 0 2400 Node_{node} 1-555-555-{1000 + node} Some_Place\r\n")
    return "".join(lines).encode()


def start_once(home):
    began = time.monotonic()
    otty = Otty(home=home)
    try:
        otty.expect(rb"On line at \d+ baud, Boss!\r\n", timeout=60, regex=True)
        took = time.monotonic() - began
        otty.type(ESC + b"q")
        otty.wait(10)
        return took, otty.screen
    finally:
        otty.close()


def main():
    work = tempfile.mkdtemp(prefix="otty-bench-startup-")
    try:
        with_list = os.path.join(work, "with-list")
        without = os.path.join(work, "without")
        for home in (with_list, without):
            os.makedirs(home)
            with open(os.path.join(home, "CONFIG.ORV"), "wb") as f:
                f.write(b"BAUD 2400\r\n")
        with open(os.path.join(with_list, "NODELIST.BBS"), "wb") as f:
            f.write(raw_list())
        old = time.time() - 3600
        os.utime(os.path.join(with_list, "NODELIST.BBS"), (old, old))
        took, screen = start_once(with_list)  # compiles once
        assert b"Compiled 100000 nodes in 1000 nets" in screen, screen[-200:]
        print(f"first start, compiling: {took * 1000:.1f} ms")

        timings = {}
        for name, home in (("current list", with_list), ("no list", without)):
            runs = []
            for _ in range(RUNS):
                took, screen = start_once(home)
                assert b"Compiling" not in screen
                runs.append(took)
            timings[name] = statistics.median(runs)
            print(f"{name:13s} median of {RUNS}: {timings[name] * 1000:.1f} ms")
        ratio = timings["current list"] / timings["no list"]
        print(f"ratio: {ratio:.2f} (goal: within 2x)")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
