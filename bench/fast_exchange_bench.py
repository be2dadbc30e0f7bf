#!/usr/bin/env python3
"""Two OTTYs, before and after the fast exchange: one file by Halyxlink (T on
one end, R on the other) with both ends acting as OTTYs from before
(OTTY_FAST_EXCHANGE=off: blocks in a window of four) and as they are now
(block 0's mark taken up: ZMODEM), side by side in the same run with lrzsz's
sz to rz on the same simulated line. When OTTY_OLD_BIN names an otty built
from before the fast exchange (for example a git worktree of the commit
before it), both ends run that build as one more "before" row.

    bench/fast_exchange_bench.py [SIZE_SCALE]

Lines: 11,520 characters a second with 1 ms one way (256 KiB), 400,000 with
5 ms (2 MiB), 960 with 100 ms (32 KiB); SIZE_SCALE multiplies the sizes.
Efficiency is file bytes a second over the line's characters a second. A and
G run the same exchange (receive_files and transmit_files with Halyxlink).

Builds otty and linesim in build-bench-fast (Release) unless OTTY_BUILD
names a build directory.
"""

import os
import sys

import bench_util
from bench_util import otty_to_otty

bench_util.use_build("build-bench-fast")

from harness import Otty  # noqa: E402
from zmodem_bench import sz_to_rz  # noqa: E402

LINES = [(11_520, 1, 256 << 10), (400_000, 5, 2 << 20), (960, 100, 32 << 10)]


def starter(fast, binary=None):
    def start(line_path, cwd):
        env = {"OTTY_CARRIER": "on", "OTTY_FAST_EXCHANGE": "on" if fast else "off"}
        otty = Otty(line_path=line_path, cwd=cwd, env=env, binary=binary)
        otty.expect("Boss!\r\n")
        otty.wait_for_raw()
        return otty
    return start


def both_ends(result):
    seconds, sender_cpu, receiver_cpu = result
    return seconds, sender_cpu + receiver_cpu, True


def main(argv):
    scale = float(argv[1]) if len(argv) > 1 else 1.0
    bench_util.build()
    old = os.environ.get("OTTY_OLD_BIN")
    for cps, delay, size in LINES:
        size = int(size * scale)
        line = {"cps": cps, "delay_ms": delay}
        timeout = size / cps * 4 + 60
        print(f"\n{size:,} bytes at {cps:,} characters a second, {delay} ms one way")
        print(f"{'':16}{'seconds':>9}{'CPU s':>8}{'of line':>9}")
        rows = [("T/R before", lambda: otty_to_otty(line, size, timeout, start=starter(False))),
                ("T/R after", lambda: otty_to_otty(line, size, timeout, start=starter(True))),
                ("sz -> rz", lambda: both_ends(sz_to_rz(line, size, timeout)))]
        if old:
            rows.insert(0, ("T/R old build",
                            lambda: otty_to_otty(line, size, timeout, start=starter(True, old))))
        for name, run in rows:
            result = run()
            seconds, cpu = result[0], result[1]
            ok = result[-1]
            print(f"{name:16}{seconds:9.2f}{cpu:8.2f}{bench_util.efficiency(size, seconds, cps):8.1f}%"
                  + ("" if ok else "  (FILE DIFFERS)"), flush=True)


if __name__ == "__main__":
    main(sys.argv)
