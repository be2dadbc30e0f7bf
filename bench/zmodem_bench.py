#!/usr/bin/env python3
"""ZMODEM bench: one file from otty to lrzsz's rz (method Z, command T) and
from sz to otty (auto-start), side by side in the same run with sz to rz, on
the same simulated line.

    bench/zmodem_bench.py lines [SIZE]   960 characters a second with 0 and
                                         100 ms one-way delay, 400,000 with
                                         5 ms; default 1 MiB (at 960 cps a run
                                         takes about 18 minutes)
    bench/zmodem_bench.py cpu [SIZE]     unlimited speed, CPU seconds per MiB
                                         of each end; default 4 MiB
    bench/zmodem_bench.py all [SIZE]

Efficiency is bytes of file per second divided by the line's characters per
second. A run's time goes from the sender's start to the receiver's end (rz
exits, or otty reports the batch). The lrzsz programs run on a relay with a
serial port's buffer, as in the end-to-end tests.

Builds otty and linesim in build-bench-zmodem (Release) unless OTTY_BUILD
names a build directory.
"""

import os
import sys
import tempfile
import time

import bench_util
from bench_util import NAME, children_cpu, file_in

bench_util.use_build("build-bench-zmodem")

from transfer_util import LineSim, Lrzsz, choose_method, start_otty, transmit  # noqa: E402

SERIAL_BUFFER = 4096
MIB = 1 << 20


def source_with(size):
    directory = tempfile.mkdtemp(prefix="otty-zbench-")
    return directory, file_in(directory, size)


def check(path, data):
    with open(path, "rb") as f:
        if f.read() != data:
            raise SystemExit(f"{path}: the file did not arrive whole")


def sz_to_rz(line_kwargs, size, timeout):
    source, data = source_with(size)
    target = tempfile.mkdtemp(prefix="otty-zbench-")
    with LineSim(**line_kwargs) as line:
        cpu = children_cpu()
        rz = Lrzsz(["rz", "-q"], line.b, cwd=target, buffer=SERIAL_BUFFER)
        began = time.monotonic()
        sz = Lrzsz(["sz", "-q", NAME], line.a, cwd=source, buffer=SERIAL_BUFFER)
        rz.wait(timeout)
        seconds = time.monotonic() - began
        sz.wait(timeout)
        cpu = children_cpu() - cpu
    check(os.path.join(target, NAME), data)
    return seconds, cpu / 2, cpu / 2


def otty_to_rz(line_kwargs, size, timeout):
    source, data = source_with(size)
    target = tempfile.mkdtemp(prefix="otty-zbench-")
    with LineSim(**line_kwargs) as line:
        otty = start_otty(line.a, cwd=source)
        choose_method(otty, b"Z")
        cpu = children_cpu()
        otty_cpu = otty.cpu_seconds()
        rz = Lrzsz(["rz", "-q"], line.b, cwd=target, buffer=SERIAL_BUFFER)
        began = time.monotonic()
        transmit(otty, NAME)
        rz.wait(timeout)
        seconds = time.monotonic() - began
        otty.expect("One file sent.", timeout=timeout)
        otty_cpu = otty.cpu_seconds() - otty_cpu
        cpu = children_cpu() - cpu
        otty.close()
    check(os.path.join(target, NAME), data)
    return seconds, otty_cpu, cpu


def sz_to_otty(line_kwargs, size, timeout):
    source, data = source_with(size)
    with LineSim(**line_kwargs) as line:
        otty = start_otty(line.b)
        cpu = children_cpu()
        otty_cpu = otty.cpu_seconds()
        began = time.monotonic()
        sz = Lrzsz(["sz", "-q", NAME], line.a, cwd=source, buffer=SERIAL_BUFFER)
        otty.expect("One file received.", timeout=timeout)
        seconds = time.monotonic() - began
        otty_cpu = otty.cpu_seconds() - otty_cpu
        sz.wait(timeout)
        cpu = children_cpu() - cpu
        check(os.path.join(otty.cwd, NAME), data)
        otty.close()
    return seconds, cpu, otty_cpu


RUNS = [("sz -> rz", sz_to_rz), ("otty -> rz", otty_to_rz), ("sz -> otty", sz_to_otty)]


def lines(size):
    for cps, delay in ((960, 0), (960, 100), (400_000, 5)):
        timeout = size / cps * 3 + 60
        print(f"\n{size} bytes at {cps} characters a second, {delay} ms one way")
        print(f"{'':12}{'seconds':>10}{'of line':>10}{'vs sz->rz':>11}")
        base = None
        for name, run in RUNS:
            seconds, _, _ = run({"cps": cps, "delay_ms": delay}, size, timeout)
            base = base or seconds
            print(f"{name:12}{seconds:10.2f}{bench_util.efficiency(size, seconds, cps):9.1f}%"
                  f"{base / seconds:11.1%}", flush=True)


def cpu(size):
    print(f"\n{size} bytes at unlimited speed: CPU seconds per MiB")
    print(f"{'':12}{'seconds':>10}{'sender':>10}{'receiver':>10}")
    for name, run in RUNS:
        seconds, sender, receiver = run({}, size, 600)
        per = MIB / size
        print(f"{name:12}{seconds:10.2f}{sender * per:10.3f}{receiver * per:10.3f}", flush=True)


def main(argv):
    what = argv[1] if len(argv) > 1 else "all"
    bench_util.build()
    if what in ("lines", "all"):
        lines(int(argv[2]) if len(argv) > 2 else MIB)
    if what in ("cpu", "all"):
        cpu(int(argv[2]) if len(argv) > 2 and what == "cpu" else 4 * MIB)


if __name__ == "__main__":
    main(sys.argv)
