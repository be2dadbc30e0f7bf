#!/usr/bin/env python3
"""Kermit bench: one file of random bytes, side by side in one run, on the
9,600 bit/s line with 100 ms one-way delay (960 characters a second) and on
115,200 bit/s with 5 ms (11,520): otty sending to C-Kermit, C-Kermit sending
to otty (otty's receive started by the far end), the same with C-Kermit's
prefixing minimal (it then leaves most controls bare, which its usual
prefixing of about 30 byte values does not), and C-Kermit to C-Kermit. Both
ends offer long packets and sliding windows (31); C-Kermit asks for packets
of up to 9024 bytes, otty for about a second of the line.

    bench/kermit_bench.py [--receive] [SLOW_SIZE [FAST_SIZE]]
                          default 32 KiB, 256 KiB; --receive: without the
                          otty -> C-Kermit row

Efficiency is bytes of file per second divided by the line's characters a
second. Times run from the sender's start (the receiver already listens) to
the receiver's end: otty's "One file received.", C-Kermit's exit (C-Kermit
writes the file under its name as it comes, otty only once the end of file
has arrived, so a file complete on disk is no common mark).

Builds otty and linesim in build-bench-transfer (Release) unless OTTY_BUILD
names a build directory.
"""

import os
import sys
import time

import bench_util
from bench_util import NAME, complete, sending

bench_util.use_build("build-bench-transfer")

from test_kermit import MINIMAL, READY, WINDOWS_ON, CKermit, receiving  # noqa: E402
from transfer_util import LineSim, start_otty, transmit  # noqa: E402

LINES = [("9,600 bit/s, 100 ms", {"cps": 960, "delay_ms": 100}),
         ("115,200 bit/s, 5 ms", {"cps": 11_520, "delay_ms": 5})]


def otty_on(line_path, line_kwargs, cwd):
    """otty told the line's true speed: a Kermit end reckons with the time
    its output takes to leave, and a pseudo-terminal cannot say."""
    return start_otty(line_path, cwd=cwd, baud=line_kwargs["cps"] * 10)


def choose_kermit(otty):
    from harness import ESC
    otty.type(ESC + b"M")
    otty.expect("Pick one: ")
    otty.type(b"K")
    otty.expect("Kermit\r\n")


def ended(peer, path, data, timeout, began):
    """C-Kermit receiving: seconds to its exit, and whether the file is whole."""
    peer.wait(timeout)
    return time.monotonic() - began, complete(path, data)


def otty_to_ckermit(line_kwargs, size, timeout):
    with sending(size) as (source, target, data), LineSim(**line_kwargs) as line:
        sender = otty_on(line.a, line_kwargs, source)
        peer = CKermit(line.b, target, WINDOWS_ON, receiving())
        try:
            choose_kermit(sender)
            sender.expect(READY, timeout=30)
            began = time.monotonic()
            transmit(sender, NAME)
            result = ended(peer, os.path.join(target, NAME), data, timeout, began)
            sender.expect("One file sent.\r\n", timeout=30)
            return result
        finally:
            sender.close()
            peer.close()


def ckermit_to_otty(line_kwargs, size, timeout, settings=()):
    with sending(size) as (source, target, data), LineSim(**line_kwargs) as line:
        receiver = otty_on(line.b, line_kwargs, target)
        try:
            began = time.monotonic()
            peer = CKermit(line.a, source, WINDOWS_ON + list(settings), ["send " + NAME])
            receiver.expect("One file received.\a", timeout=timeout)
            seconds = time.monotonic() - began
            peer.close()
            return seconds, complete(os.path.join(target, NAME), data)
        finally:
            receiver.close()


def ckermit_to_ckermit(line_kwargs, size, timeout):
    with sending(size) as (source, target, data), LineSim(**line_kwargs) as line:
        peer = CKermit(line.b, target, WINDOWS_ON, ["receive"])
        time.sleep(0.5)  # C-Kermit has no other sign that it listens
        began = time.monotonic()
        sender = CKermit(line.a, source, WINDOWS_ON, ["send " + NAME])
        try:
            return ended(peer, os.path.join(target, NAME), data, timeout, began)
        finally:
            sender.close()
            peer.close()


def main(argv):
    receive_only = "--receive" in argv
    argv = [a for a in argv if a != "--receive"]
    sizes = [int(argv[1]) if len(argv) > 1 else 32 * 1024,
             int(argv[2]) if len(argv) > 2 else 256 * 1024]
    bench_util.build()
    for (title, line), size in zip(LINES, sizes):
        budget = size / line["cps"] * 3 + 60
        base = ("C-Kermit -> C-Kermit", ckermit_to_ckermit(line, size, budget))
        rows = [] if receive_only else [("otty -> C-Kermit", otty_to_ckermit(line, size, budget))]
        rows += [("C-Kermit -> otty", ckermit_to_otty(line, size, budget)),
                 ("C-Kermit (prefixing minimal) -> otty",
                  ckermit_to_otty(line, size, budget, MINIMAL))]
        print(f"\nKermit, {title}: {size:,} bytes")
        print(f"{'':38} {'seconds':>8} {'bytes/s':>8} {'efficiency':>10}")
        for name, (seconds, ok) in rows + [base]:
            print(f"{name:38} {seconds:8.1f} {size / seconds:8,.0f} "
                  f"{bench_util.efficiency(size, seconds, line['cps']):9.1f} %"
                  + ("" if ok else "   (FILE DIFFERS)"))
        for name, (seconds, _) in rows:
            print(f"{name} takes {seconds / base[1][0]:.2f} x the time of C-Kermit -> C-Kermit")


if __name__ == "__main__":
    main(sys.argv)
