#!/usr/bin/env python3
"""Batch bench: 50 files of 2 KiB over a simulated 9,600 bit/s line with 100 ms
one-way delay, sent as one Halyxlink batch and as one Modem7 batch, against the
physical limit (every block's bytes, block 0 included, at 960 characters per
second), with lrzsz sx/rx sending the same files one by one as the baseline.

    bench/batch_transfer.py [build directory]     (default: build-bench)

Builds otty_core and the bench driver (bench/batch_transfer.cpp) itself.
"""

import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

import bench_util
from bench_util import CPS, DELAY_MS, SOURCE

BUILD = bench_util.point_at(sys.argv[1] if len(sys.argv) > 1
                            else os.path.join(SOURCE, "build-bench"))

from transfer_util import LineSim, Lrzsz  # noqa: E402

FILES = 50
SIZE = 2048
BLOCK = 133  # SOH, number pair, 128 data bytes, CRC


def build():
    bench_util.cmake_build(BUILD, ["otty_core", "linesim"])
    driver = os.path.join(BUILD, "batch_transfer")
    subprocess.run(["g++", "-std=c++20", "-O2", "-I" + os.path.join(SOURCE, "src"),
                    os.path.join(SOURCE, "bench", "batch_transfer.cpp"),
                    os.path.join(BUILD, "libotty_core.a"), "-o", driver], check=True)
    return driver


def line():
    """Two pseudo-terminals joined by the paced, delayed line, until closed."""
    return LineSim(cps=CPS, delay_ms=DELAY_MS, seconds=0)


def make_files(directory):
    rng = random.Random(4)
    names = []
    for i in range(FILES):
        name = f"F{i:02d}.DAT"
        with open(os.path.join(directory, name), "wb") as f:
            f.write(bytes(rng.getrandbits(8) for _ in range(SIZE)))
        names.append(name)
    return names


def same_files(names, sent, received):
    for name in names:
        path = os.path.join(received, name)
        if not os.path.exists(path):
            return False
        with open(os.path.join(sent, name), "rb") as a, open(path, "rb") as b:
            if a.read() != b.read():
                return False
    return True


def run_batch(driver, method, work, names):
    sent, received = os.path.join(work, "send"), os.path.join(work, method)
    os.makedirs(received)
    with line() as sim:
        log = open(os.path.join(work, method + ".log"), "w")
        receiver = subprocess.Popen([driver, "receive", method, sim.b], cwd=received,
                                    stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        start = time.monotonic()
        sender = subprocess.Popen([driver, "send", method, sim.a, "*.*"], cwd=sent,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.PIPE, text=True)
        receiver.wait(timeout=1800)  # the batch ends when the receiver has its end
        took = time.monotonic() - start
        note = sender.communicate(timeout=120)[1].strip()
    ok = same_files(names, sent, received)
    return took, ok, note


def run_lrzsz(work, names):
    """sx to rx, one process pair per file, each on a socketpair relayed to
    the line so that its last bytes are not lost on the pty."""
    sent, received = os.path.join(work, "send"), os.path.join(work, "lrzsz")
    os.makedirs(received)
    with line() as sim:
        start = time.monotonic()
        try:
            for name in names:
                rx = Lrzsz(["rx", "-c", name], sim.b, cwd=received)
                sx = Lrzsz(["sx", name], sim.a, cwd=sent)
                sx.wait(300)
                rx.wait(60)
                sx.close()
                rx.close()
        finally:
            took = time.monotonic() - start
    return took, same_files(names, sent, received)


def main():
    driver = build()
    work = tempfile.mkdtemp(prefix="otty-batch-bench-")
    try:
        os.makedirs(os.path.join(work, "send"))
        names = make_files(os.path.join(work, "send"))
        blocks = (SIZE + 127) // 128
        limit_ours = FILES * (blocks + 1) * BLOCK / CPS
        limit_plain = FILES * blocks * BLOCK / CPS
        print(f"{FILES} files of {SIZE} bytes, {CPS} characters/s each way, {DELAY_MS} ms one-way delay")
        print(f"physical limit with block 0: {limit_ours:7.1f} s   without: {limit_plain:7.1f} s")
        for method in ("halyxlink", "modem7"):
            took, ok, note = run_batch(driver, method, work, names)
            print(f"{method:10s} {took:7.1f} s  {took / limit_ours:5.2f} x limit  "
                  f"{'all files intact' if ok else 'FILES MISSING OR DIFFERENT'}  ({note})")
        if shutil.which("sx") and shutil.which("rx"):
            took, ok = run_lrzsz(work, names)
            print(f"{'lrzsz sx':10s} {took:7.1f} s  {took / limit_plain:5.2f} x its limit  "
                  f"{'all files intact' if ok else 'FILES MISSING OR DIFFERENT'}  (one sx per file)")
        else:
            print("lrzsz sx/rx not installed: no baseline")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
