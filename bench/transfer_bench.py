#!/usr/bin/env python3
"""Block-layer bench: one file between two real otty binaries (XMODEM method,
through the T and R commands) and, side by side in the same run, lrzsz sx to
rx on the same simulated line.

    bench/transfer_bench.py efficiency [SIZE]   9,600 bit/s (960 characters per
                                                second) with 100 ms one-way
                                                delay; default 32 KiB
    bench/transfer_bench.py speed [SIZE]        unlimited speed; default 4 MiB
    bench/transfer_bench.py enter [SIZE]        960 characters per second, 100 ms
                                                one-way delay, Halyxlink; default
                                                64 KiB; timed from the later
                                                side's Enter (below)
    bench/transfer_bench.py all

Efficiency is bytes of file per second divided by 960; the physical limit for
128-byte CRC blocks is 128/133 = 96.2 %. Times run from the receiver's start
(the sender is already waiting) to the file complete on disk. CPU is that of
the two ends (for lrzsz: sx and rx, not the test's relay).

The enter mode times what an operator waits for: otty T typed after the far
side's R, and otty A (the far otty answers by itself), each from the Enter
that ends the command to the first block (the receiver's "Receiving" line)
and to the receiver's summary line; lrzsz sx started after rx to rx's file
complete, in the same run.

Builds otty and linesim in build-bench-transfer (Release) unless OTTY_BUILD
names a build directory.
"""

import os
import sys
import time

import bench_util
from bench_util import (CPS, DELAY_MS, NAME, complete, lrzsz_run, otty_to_otty, sending,
                        sx_to_rx)

bench_util.use_build("build-bench-transfer")

from transfer_util import LineSim, receive, start_otty  # noqa: E402

LIMIT = bench_util.XMODEM_LIMIT


def otty_run(line_kwargs, size, timeout):
    return otty_to_otty(line_kwargs, size, timeout, method=b"X")


def report(title, size, rows, efficiency):
    print(f"\n{title}: {size:,} bytes")
    print(f"{'':8} {'seconds':>8} {'CPU s':>7} {'bytes/s':>10}" + (" efficiency" if efficiency else ""))
    for name, (seconds, cpu, ok) in rows:
        line = f"{name:8} {seconds:8.2f} {cpu:7.2f} {size / seconds:10,.0f}"
        if efficiency:
            line += f" {bench_util.efficiency(size, seconds, CPS):9.1f} %"
        print(line + ("" if ok else "   (FILE DIFFERS)"))
    return rows


def efficiency(size):
    line = {"cps": CPS, "delay_ms": DELAY_MS}
    budget = size / CPS * 4 + 60
    rows = report("9,600 bit/s, 100 ms one-way delay", size,
                  [("otty", otty_run(line, size, budget)), ("lrzsz", lrzsz_run(line, size, budget))],
                  True)
    (otty_s, _, _), (lrzsz_s, _, _) = rows[0][1], rows[1][1]
    print(f"physical limit {100 * LIMIT:.1f} %; otty is {lrzsz_s / otty_s:.2f} x lrzsz")


def speed(size):
    rows = report("unlimited speed", size,
                  [("otty", otty_run({}, size, 300)), ("lrzsz", lrzsz_run({}, size, 300))], False)
    (otty_s, _, _), (lrzsz_s, _, _) = rows[0][1], rows[1][1]
    print(f"otty is {lrzsz_s / otty_s:.2f} x lrzsz")


def enter_runs(size):
    line_kwargs = {"cps": CPS, "delay_ms": DELAY_MS}
    budget = size / CPS * 4 + 60
    rows = []
    for way in ("T", "A"):
        with sending(size) as (source, target, data), LineSim(**line_kwargs) as line:
            sender = start_otty(line.a, cwd=source)
            receiver = start_otty(line.b, cwd=target)
            try:
                mark = len(receiver.screen)
                if way == "T":
                    receive(receiver)
                    receiver.expect("NAK block 1 Init")
                    operator, prompt = sender, "Transmit what? "
                else:
                    operator, prompt = receiver, "Ask for what? "
                operator.type(b"\x1b" + way.encode())
                operator.expect(prompt)
                operator.type(NAME.encode())
                time.sleep(0.2)
                began = time.monotonic()
                operator.type(b"\r")
                receiver.expect("Receiving", timeout=60)
                first = time.monotonic() - began
                receiver.expect("One file received.\a", timeout=budget)
                seconds = time.monotonic() - began
                ok = complete(os.path.join(target, NAME), data)
                waited = b"Time" in receiver.screen[mark:].split(b"Receiving")[0]
            finally:
                sender.close()
                receiver.close()
        rows.append((f"otty {way}", first, seconds, ok, waited))
    with sending(size) as (source, target, data), LineSim(**line_kwargs) as line:
        seconds, ok = sx_to_rx(line, source, target, data, budget, rx_first=True)
        rows.append(("lrzsz", None, seconds, ok, False))
    print(f"\n9,600 bit/s, 100 ms one-way delay, {size:,} bytes, from the later side's Enter")
    print(f"{'':8} {'1st block s':>11} {'seconds':>8} {'efficiency':>10}")
    for name, first, seconds, ok, waited in rows:
        first_text = "-" if first is None else f"{first:.2f}"
        note = ("" if ok else "   (FILE DIFFERS)") + ("   (waited for a 2nd request)" if waited else "")
        print(f"{name:8} {first_text:>11} {seconds:8.2f} "
              f"{bench_util.efficiency(size, seconds, CPS):9.1f} %" + note)
    print(f"physical limit {100 * LIMIT:.1f} %")


def main(argv):
    what = argv[1] if len(argv) > 1 else "all"
    size = int(argv[2]) if len(argv) > 2 else None
    bench_util.build()
    if what in ("efficiency", "all"):
        efficiency(size or 32 * 1024)
    if what in ("speed", "all"):
        speed(size or 4 * 1024 * 1024)
    if what in ("enter", "all"):
        enter_runs(size or 64 * 1024)


if __name__ == "__main__":
    main(sys.argv)
