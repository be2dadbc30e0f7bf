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
import resource
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD_GIVEN = "OTTY_BUILD" in os.environ
BUILD = os.environ.get("OTTY_BUILD") or os.path.join(SOURCE, "build-bench-transfer")
os.environ["OTTY_BUILD"] = BUILD
os.environ["OTTY_BIN"] = os.path.join(BUILD, "otty")
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))

from transfer_util import (LineSim, Lrzsz, choose_method, padded, receive,  # noqa: E402
                           start_otty, file_bytes, transmit, wait_until)

CPS = 960
DELAY_MS = 100
LIMIT = 128 / 133


def build():
    if BUILD_GIVEN:
        return
    subprocess.run(["cmake", "-S", SOURCE, "-B", BUILD, "-DCMAKE_BUILD_TYPE=Release",
                    "-DOTTY_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", BUILD, "-j2", "--target", "otty", "linesim"], check=True,
                   stdout=subprocess.DEVNULL)


def file_in(directory, size):
    data = file_bytes(size, seed=size)
    with open(os.path.join(directory, "bench.dat"), "wb") as f:
        f.write(data)
    return data


def complete(path, expected):
    try:
        with open(path, "rb") as f:
            return f.read() == expected
    except OSError:
        return False


def otty_run(line_kwargs, size, timeout):
    with tempfile.TemporaryDirectory() as source, tempfile.TemporaryDirectory() as target:
        return otty_files(line_kwargs, size, timeout, source, target)


def otty_files(line_kwargs, size, timeout, source, target):
    data = file_in(source, size)
    with LineSim(**line_kwargs) as line:
        sender = start_otty(line.a, cwd=source)
        receiver = start_otty(line.b, cwd=target)
        try:
            choose_method(sender, b"X")
            choose_method(receiver, b"X")
            cpu = sender.cpu_seconds() + receiver.cpu_seconds()
            transmit(sender, "bench.dat")
            began = time.monotonic()
            receive(receiver, "bench.dat")
            receiver.expect("One file received.\a", timeout=timeout)
            seconds = time.monotonic() - began
            sender.expect("One file sent.\r\n", timeout=30)
            cpu = sender.cpu_seconds() + receiver.cpu_seconds() - cpu
            ok = complete(os.path.join(target, "bench.dat"), data)
        finally:
            sender.close()
            receiver.close()
    return seconds, cpu, ok


def lrzsz_run(line_kwargs, size, timeout):
    with tempfile.TemporaryDirectory() as source, tempfile.TemporaryDirectory() as target:
        return lrzsz_files(line_kwargs, size, timeout, source, target)


def lrzsz_files(line_kwargs, size, timeout, source, target):
    data = file_in(source, size)
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    with LineSim(**line_kwargs) as line:
        sx = Lrzsz(["sx", "-q", "bench.dat"], line.a, cwd=source)
        began = time.monotonic()
        rx = Lrzsz(["rx", "-q", "-c", "bench.dat"], line.b, cwd=target)
        path = os.path.join(target, "bench.dat")
        wait_until(lambda: complete(path, padded(data)), timeout)
        seconds = time.monotonic() - began
        rx.wait(timeout)
        sx.wait(timeout)
        rx.close()
        sx.close()
        line_cpu = line.cpu_seconds()  # a child too, but not one of the two ends
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime + after.ru_stime) - (before.ru_utime + before.ru_stime) - line_cpu
    return seconds, cpu, complete(path, padded(data))


def report(title, size, rows, efficiency):
    print(f"\n{title}: {size:,} bytes")
    print(f"{'':8} {'seconds':>8} {'CPU s':>7} {'bytes/s':>10}" + (" efficiency" if efficiency else ""))
    for name, (seconds, cpu, ok) in rows:
        rate = size / seconds
        line = f"{name:8} {seconds:8.2f} {cpu:7.2f} {rate:10,.0f}"
        if efficiency:
            line += f" {100 * rate / CPS:9.1f} %"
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
        with tempfile.TemporaryDirectory() as source, tempfile.TemporaryDirectory() as target, \
                LineSim(**line_kwargs) as line:
            data = file_in(source, size)
            sender = start_otty(line.a, cwd=source)
            receiver = start_otty(line.b, cwd=target)
            try:
                mark = len(receiver.screen)
                if way == "T":
                    receive(receiver)
                    receiver.expect("NAK block 1 Init")
                    sender.type(b"\x1bT")
                    sender.expect("Transmit what? ")
                    sender.type(b"bench.dat")
                    time.sleep(0.2)
                    began = time.monotonic()
                    sender.type(b"\r")
                else:
                    receiver.type(b"\x1bA")
                    receiver.expect("Ask for what? ")
                    receiver.type(b"bench.dat")
                    time.sleep(0.2)
                    began = time.monotonic()
                    receiver.type(b"\r")
                receiver.expect("Receiving", timeout=60)
                first = time.monotonic() - began
                receiver.expect("One file received.\a", timeout=budget)
                seconds = time.monotonic() - began
                ok = complete(os.path.join(target, "bench.dat"), data)
                waited = b"Time" in receiver.screen[mark:].split(b"Receiving")[0]
            finally:
                sender.close()
                receiver.close()
        rows.append((f"otty {way}", first, seconds, ok, waited))
    with tempfile.TemporaryDirectory() as source, tempfile.TemporaryDirectory() as target, \
            LineSim(**line_kwargs) as line:
        data = file_in(source, size)
        rx = Lrzsz(["rx", "-q", "-c", "bench.dat"], line.b, cwd=target)
        time.sleep(1)
        began = time.monotonic()
        sx = Lrzsz(["sx", "-q", "bench.dat"], line.a, cwd=source)
        path = os.path.join(target, "bench.dat")
        wait_until(lambda: complete(path, padded(data)), budget)
        seconds = time.monotonic() - began
        rx.wait(budget)
        sx.wait(budget)
        rx.close()
        sx.close()
        rows.append(("lrzsz", None, seconds, complete(path, padded(data)), False))
    print(f"\n9,600 bit/s, 100 ms one-way delay, {size:,} bytes, from the later side's Enter")
    print(f"{'':8} {'1st block s':>11} {'seconds':>8} {'efficiency':>10}")
    for name, first, seconds, ok, waited in rows:
        first_text = "-" if first is None else f"{first:.2f}"
        note = ("" if ok else "   (FILE DIFFERS)") + ("   (waited for a 2nd request)" if waited else "")
        print(f"{name:8} {first_text:>11} {seconds:8.2f} {100 * size / seconds / CPS:9.1f} %" + note)
    print(f"physical limit {100 * LIMIT:.1f} %")


def main(argv):
    what = argv[1] if len(argv) > 1 else "all"
    size = int(argv[2]) if len(argv) > 2 else None
    build()
    if what in ("efficiency", "all"):
        efficiency(size or 32 * 1024)
    if what in ("speed", "all"):
        speed(size or 4 * 1024 * 1024)
    if what in ("enter", "all"):
        enter_runs(size or 64 * 1024)


if __name__ == "__main__":
    main(sys.argv)
