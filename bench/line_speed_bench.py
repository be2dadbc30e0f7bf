#!/usr/bin/env python3
"""Today's line speeds: a 1 MiB Halyxlink transfer between two real otty
binaries over tools/linesim at 11,520 and 400,000 characters a second (115,200
and 4,000,000 bit/s) with 1 ms and 5 ms one-way delay (a USB adapter's
latency), side by side in the same run with lrzsz sx to rx on the same line;
and the CPU otty uses while it waits for a device that has gone.

    bench/line_speed_bench.py transfer [SIZE]   default 1 MiB
    bench/line_speed_bench.py idle [SECONDS]    default 10
    bench/line_speed_bench.py all

Efficiency is bytes of file per second divided by the line's characters per
second; 128-byte CRC blocks cost 133 characters, so 96.2 % is the ceiling.
Times run from the receiver's start (the sender is already waiting) to the
file complete on disk. lrzsz reaches the line through the test's relay (see
transfer_util.Lrzsz), which costs it a little at the higher speed.

Builds otty and linesim in build-bench-transfer (Release) unless OTTY_BUILD
names a build directory.
"""

import sys
import time

import bench_util
from bench_util import lrzsz_run, otty_to_otty

bench_util.use_build("build-bench-transfer")

from harness import Otty  # noqa: E402

SPEEDS = (11520, 400000)
DELAYS_MS = (1, 5)
# The simulator's default look-ahead (4 ms) would take most of a 1 ms delay
# back; a tenth of a millisecond keeps the delays what they say.
LOOKAHEAD_MS = 0.1
LIMIT = bench_util.XMODEM_LIMIT


def start(line_path, cwd, cps):
    otty = Otty(line_path=line_path, cwd=cwd, env={"OTTY_CARRIER": "on"},
                config=f"BAUD {cps * 10}\r\n")
    otty.expect(f"On line at {cps * 10} baud, Boss!\r\n")
    otty.wait_for_raw()
    return otty


def otty_halyxlink(line_kwargs, size, timeout):
    cps = line_kwargs["cps"]
    return otty_to_otty(line_kwargs, size, timeout, start=lambda path, cwd: start(path, cwd, cps))


def window_bound(cps, delay_ms, window):
    """What a window of blocks allows: a block's ACK (three characters) is
    back one round trip after the block began; meanwhile at most `window`
    blocks can be sent. window=1 is stop and wait (plain XMODEM)."""
    block = 133 / cps
    round_trip = block + 2 * delay_ms / 1000 + 3 / cps
    if window * block >= round_trip:
        return LIMIT
    return window * 128 / (round_trip * cps)


def transfer(size):
    print(f"1 MiB transfer: {size:,} bytes; efficiency = bytes/s over the line's cps")
    print(f"{'cps':>8} {'delay':>5} {'':6} {'seconds':>8} {'CPU s':>7} {'bytes/s':>10} "
          f"{'efficiency':>10} {'window bound':>12}")
    for cps in SPEEDS:
        for delay in DELAYS_MS:
            line = {"cps": cps, "delay_ms": delay, "lookahead_ms": LOOKAHEAD_MS}
            budget = size / cps * 6 + 60
            rows = [("otty", otty_halyxlink(line, size, budget)),
                    ("lrzsz", lrzsz_run(line, size, budget))]
            for name, (seconds, cpu, ok) in rows:
                rate = size / seconds
                bound = f"{100 * window_bound(cps, delay, 4 if name == 'otty' else 1):11.1f} %"
                print(f"{cps:8,} {delay:3} ms {name:6} {seconds:8.2f} {cpu:7.2f} {rate:10,.0f} "
                      f"{bench_util.efficiency(size, seconds, cps):9.1f} % {bound}"
                      + ("" if ok else "  (FILE DIFFERS)"))
            (otty_s, _, _), (lrzsz_s, _, _) = rows[0][1], rows[1][1]
            print(f"{'':15} otty is {lrzsz_s / otty_s:.2f} x lrzsz")


def idle(seconds):
    """otty waiting for a device that has gone: CPU over the wait."""
    with Otty(config="BAUD 115200\r\n") as otty:
        otty.expect("Boss!\r\n")
        otty.close_line()
        otty.expect("waiting for it to come back\r\n")
        cpu = otty.cpu_seconds()
        began = time.monotonic()
        time.sleep(seconds)
        cpu = otty.cpu_seconds() - cpu
        wall = time.monotonic() - began
    print(f"waiting for a lost device: {cpu * 1000:.1f} ms CPU in {wall:.1f} s "
          f"= {100 * cpu / wall:.3f} % of a core")


def main(argv):
    what = argv[1] if len(argv) > 1 else "all"
    arg = int(argv[2]) if len(argv) > 2 else None
    bench_util.build()
    if what in ("idle", "all"):
        idle(arg or 10)
    if what in ("transfer", "all"):
        transfer(arg or 1024 * 1024)


if __name__ == "__main__":
    main(sys.argv)
