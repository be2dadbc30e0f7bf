#!/usr/bin/env python3
"""YMODEM bench: one file on a line of 9,600 bit/s (960 characters a second)
with 100 ms one-way delay, side by side in one run: otty sending to lrzsz's
rb, sb sending to otty, and sb to rb.

    bench/ymodem_bench.py [SIZE]     default 256 KiB

Efficiency is bytes of file per second divided by 960; the physical limit for
1024-byte CRC blocks is 1024/1029 = 99.5 %, less one turn of the line (200 ms
and the one-byte ACK) per block for these stop-and-wait peers. Times run from
the start of the second program (the first is already waiting) to the file
complete on disk under its name. rb waits a second of silence before it
answers EOT and before each request for a file; these seconds count.

Builds otty and linesim in build-bench-transfer (Release) unless OTTY_BUILD
names a build directory.
"""

import os
import sys
import time

import bench_util
from bench_util import CPS, DELAY_MS, NAME, complete, sending

bench_util.use_build("build-bench-transfer")

from transfer_util import (LineSim, Lrzsz, choose_method, receive, start_otty,  # noqa: E402
                           transmit, wait_until)


def otty_to_rb(size, timeout):
    with sending(size) as (source, target, data), LineSim(cps=CPS, delay_ms=DELAY_MS) as line:
        sender = start_otty(line.a, cwd=source)
        try:
            choose_method(sender, b"Y")
            transmit(sender, NAME)
            sender.expect("Ready to send")
            began = time.monotonic()
            rb = Lrzsz(["rb"], line.b, cwd=target)
            path = os.path.join(target, NAME)
            wait_until(lambda: complete(path, data), timeout, step=0.2)
            seconds = time.monotonic() - began
            sender.expect("One file sent.\r\n", timeout=30)
            rb.wait(30)
            rb.close()
            return seconds, complete(path, data)
        finally:
            sender.close()


def sb_to_otty(size, timeout):
    with sending(size) as (source, target, data), LineSim(cps=CPS, delay_ms=DELAY_MS) as line:
        receiver = start_otty(line.b, cwd=target)
        try:
            choose_method(receiver, b"Y")
            receive(receiver)
            began = time.monotonic()
            sb = Lrzsz(["sb", "-k", NAME], line.a, cwd=source)
            path = os.path.join(target, NAME)
            wait_until(lambda: complete(path, data), timeout, step=0.2)
            seconds = time.monotonic() - began
            receiver.expect("One file received.\a", timeout=30)
            sb.wait(30)
            sb.close()
            return seconds, complete(path, data)
        finally:
            receiver.close()


def sb_to_rb(size, timeout):
    with sending(size) as (source, target, data), LineSim(cps=CPS, delay_ms=DELAY_MS) as line:
        sb = Lrzsz(["sb", "-k", NAME], line.a, cwd=source)
        began = time.monotonic()
        rb = Lrzsz(["rb"], line.b, cwd=target)
        path = os.path.join(target, NAME)
        wait_until(lambda: complete(path, data), timeout, step=0.2)
        seconds = time.monotonic() - began
        rb.wait(30)
        sb.wait(30)
        rb.close()
        sb.close()
        return seconds, complete(path, data)


def main(argv):
    size = int(argv[1]) if len(argv) > 1 else 256 * 1024
    bench_util.build()
    budget = size / CPS * 3 + 60
    rows = [("otty -> rb", otty_to_rb(size, budget)), ("sb -> otty", sb_to_otty(size, budget)),
            ("sb -> rb", sb_to_rb(size, budget))]
    print(f"\nYMODEM, 9,600 bit/s, {DELAY_MS} ms one-way delay: {size:,} bytes")
    print(f"{'':12} {'seconds':>8} {'bytes/s':>8} {'efficiency':>10}")
    for name, (seconds, ok) in rows:
        print(f"{name:12} {seconds:8.1f} {size / seconds:8,.0f} "
              f"{bench_util.efficiency(size, seconds, CPS):9.1f} %"
              + ("" if ok else "   (FILE DIFFERS)"))
    base = rows[2][1][0]
    for name, (seconds, _) in rows[:2]:
        print(f"{name} takes {seconds / base:.2f} x the time of sb -> rb")


if __name__ == "__main__":
    main(sys.argv)
