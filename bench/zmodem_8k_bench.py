#!/usr/bin/env python3
"""ZMODEM subpackets of 8 KiB against 1 KiB, side by side in one run: sz to
otty with sz's own 1 KiB and with --start-8k (the same two programs, only the
subpacket size differs), and otty to otty (which grows to 8 KiB on a clean
line), on 960 characters a second with 100 ms one way and on 400,000 with
5 ms. Efficiency is bytes of file per second over the line's characters per
second; CPU is otty's per MiB: the receiver's, both ends' for otty to otty.

    bench/zmodem_8k_bench.py [SLOW_SIZE [FAST_SIZE]]   default 64 KiB, 8 MiB

Builds otty and linesim in build-bench-zmodem (Release) unless OTTY_BUILD
names a build directory.
"""

import os
import sys
import tempfile
import time

import bench_util
from bench_util import NAME, file_in, otty_to_otty

bench_util.use_build("build-bench-zmodem")

from transfer_util import LineSim, Lrzsz, start_otty  # noqa: E402

SERIAL_BUFFER = 4096
MIB = 1 << 20
LINES = ((960, 100), (400_000, 5))


def sz_to_otty(line_kwargs, size, timeout, options):
    with tempfile.TemporaryDirectory() as source, LineSim(**line_kwargs) as line:
        data = file_in(source, size)
        otty = start_otty(line.b)
        try:
            cpu = otty.cpu_seconds()
            began = time.monotonic()
            sz = Lrzsz(["sz", "-q"] + options + [NAME], line.a, cwd=source, buffer=SERIAL_BUFFER)
            otty.expect("One file received.", timeout=timeout)
            seconds = time.monotonic() - began
            cpu = otty.cpu_seconds() - cpu
            sz.wait(timeout)
            sz.close()
            with open(os.path.join(otty.cwd, NAME), "rb") as f:
                ok = f.read() == data
        finally:
            otty.close()
    return seconds, cpu, ok


def main(argv):
    sizes = [int(argv[1]) if len(argv) > 1 else 64 * 1024,
             int(argv[2]) if len(argv) > 2 else 8 * MIB]
    bench_util.build()
    print(f"{'line':>18} {'run':>22} {'bytes':>10} {'seconds':>8} {'efficiency':>10} "
          f"{'otty CPU/MiB':>12}")
    for (cps, delay_ms), size in zip(LINES, sizes):
        line = {"cps": cps, "delay_ms": delay_ms}
        timeout = size / cps * 4 + 60
        runs = (("sz -> otty, 1 KiB", lambda: sz_to_otty(line, size, timeout, [])),
                ("sz -> otty, 8 KiB", lambda: sz_to_otty(line, size, timeout, ["--start-8k"])),
                ("otty -> otty, to 8 KiB", lambda: otty_to_otty(line, size, timeout, method=b"Z")))
        for name, run in runs:
            seconds, cpu, ok = run()
            print(f"{cps:>9,} cps {delay_ms:>3} ms {name:>22} {size:>10,} {seconds:8.2f} "
                  f"{bench_util.efficiency(size, seconds, cps):9.1f} % {cpu * MIB / size:12.3f}"
                  + ("" if ok else "   (FILE DIFFERS)"), flush=True)


if __name__ == "__main__":
    main(sys.argv)
