"""Measures the terminal: CPU of an idle otty, and a 1 MiB burst from the line.

    OTTY_BIN=build/otty python3 bench/terminal_bench.py [--idle-seconds 10] [--runs 5]

(a RelWithDebInfo build, as scripts/test.sh makes; OTTY_BIN defaults to it).

Idle: otty in terminal mode on a quiet line for the given seconds; reports the
share of one core it used (the goal: under 1%).

Burst: 1 MiB of bytes (every value but ENQ, which would start the remote-control
answerer) written into the line as fast as the pty takes them. The screen must
show them intact (LF as CR LF, OTTY_CHARSET=raw); otty's CPU time for the run is
compared with that of cat copying the same bytes between two pseudo-terminals
(the goal: within 2x). CPU time is taken from the process's schedstat (in
nanoseconds) from the first byte written to the last byte seen, so start-up
does not count for either.
"""

import argparse
import os
import random
import subprocess
import threading
import time
import tty

import bench_util

bench_util.use_e2e()

from harness import ESC, Otty, cpu_seconds_of  # noqa: E402

BURST = 1 << 20


def burst_bytes(seed=1):
    rng = random.Random(seed)
    values = [b for b in range(256) if b != 0x05]
    return bytes(rng.choice(values) for _ in range(BURST))


def feed(fd, data):
    view = memoryview(data)
    while view:
        done = os.write(fd, view[:4096])
        view = view[done:]


def idle(seconds):
    with Otty() as otty:
        otty.expect("Boss!")
        otty.wait_for_raw()
        before = otty.cpu_seconds()
        otty.expect_quiet(seconds)
        used = otty.cpu_seconds() - before
        otty.type(ESC + b"q")
        otty.wait()
    return used / seconds * 100


def otty_burst(data):
    expected = data.replace(b"\n", b"\r\n")
    with Otty(env={"OTTY_CHARSET": "raw"}) as otty:
        otty.expect("Boss!\r\n\r\n")
        otty.wait_for_raw()
        start = len(otty.screen)
        cpu_before = otty.cpu_seconds()
        began = time.monotonic()
        writer = threading.Thread(target=feed, args=(otty.line_master, data))
        writer.start()
        otty._screen.wait_for(lambda s: len(s) >= start + len(expected), 120)
        elapsed = time.monotonic() - began
        cpu = otty.cpu_seconds() - cpu_before
        writer.join()
        intact = otty.screen[start:start + len(expected)] == expected
        otty.type(ESC + b"q")
        otty.wait()
    return cpu, elapsed, intact


def cat_burst(data):
    in_master, in_slave = os.openpty()
    out_master, out_slave = os.openpty()
    tty.setraw(in_slave)
    tty.setraw(out_slave)
    cat = subprocess.Popen(["cat"], stdin=in_slave, stdout=out_slave)
    os.write(in_master, b"!")  # cat is up and running once this comes back
    os.read(out_master, 1)
    got = bytearray()
    cpu_before = cpu_seconds_of(cat.pid)
    began = time.monotonic()
    writer = threading.Thread(target=feed, args=(in_master, data))
    writer.start()
    while len(got) < len(data):
        got += os.read(out_master, 65536)
    elapsed = time.monotonic() - began
    cpu = cpu_seconds_of(cat.pid) - cpu_before
    writer.join()
    cat.kill()
    cat.wait()
    for fd in (in_master, in_slave, out_master, out_slave):
        os.close(fd)
    return cpu, elapsed, bytes(got) == data


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--idle-seconds", type=float, default=10.0)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()

    print(f"idle: {idle(args.idle_seconds):.3f}% of one core over {args.idle_seconds:g} s")

    data = burst_bytes()
    totals = {"otty": 0.0, "cat": 0.0}
    for run in range(args.runs):
        o_cpu, o_time, o_ok = otty_burst(data)
        c_cpu, c_time, c_ok = cat_burst(data)
        totals["otty"] += o_cpu
        totals["cat"] += c_cpu
        print(f"run {run + 1}: otty {o_cpu * 1000:.1f} ms CPU, {o_time:.2f} s, "
              f"{'intact' if o_ok else 'DAMAGED'}; cat {c_cpu * 1000:.1f} ms CPU, "
              f"{c_time:.2f} s, {'intact' if c_ok else 'DAMAGED'}")
    ratio = totals["otty"] / totals["cat"] if totals["cat"] > 0 else float("inf")
    print(f"1 MiB burst, mean of {args.runs}: otty {totals['otty'] / args.runs * 1000:.1f} ms CPU,"
          f" cat {totals['cat'] / args.runs * 1000:.1f} ms CPU, ratio {ratio:.2f}")


if __name__ == "__main__":
    main()
