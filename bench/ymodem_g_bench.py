#!/usr/bin/env python3
"""YMODEM-G against YMODEM, otty to otty, side by side in one run on two
lines: 960 characters a second with 100 ms one-way delay, and 400,000 a
second with 5 ms. Efficiency is bytes of file per second over the line's
characters per second; YMODEM waits one turn of the line per 1024-byte
block, YMODEM-G none.

    bench/ymodem_g_bench.py [SLOW_SIZE [FAST_SIZE]]   default 32 KiB, 2 MiB

Builds otty and linesim in build-bench-transfer (Release) unless OTTY_BUILD
names a build directory.
"""

import sys

import bench_util
from bench_util import otty_to_otty

bench_util.use_build("build-bench-transfer")

LINES = ((960, 100), (400_000, 5))


def main(argv):
    sizes = [int(argv[1]) if len(argv) > 1 else 32 * 1024,
             int(argv[2]) if len(argv) > 2 else 2 * 1024 * 1024]
    bench_util.build()
    print(f"{'line':>18} {'method':>9} {'bytes':>9} {'seconds':>8} {'efficiency':>10}")
    for (cps, delay_ms), size in zip(LINES, sizes):
        budget = size / cps * 4 + 60
        for key, name in ((b"Y", "YMODEM"), (b"G", "YMODEM-G")):
            seconds, _, ok = otty_to_otty({"cps": cps, "delay_ms": delay_ms}, size, budget,
                                          method=key)
            print(f"{cps:>9,} cps {delay_ms:>3} ms {name:>9} {size:>9,} {seconds:8.2f} "
                  f"{bench_util.efficiency(size, seconds, cps):9.1f} %"
                  + ("" if ok else "   (FILE DIFFERS)"))


if __name__ == "__main__":
    main(sys.argv)
