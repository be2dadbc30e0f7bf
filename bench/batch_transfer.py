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
import selectors
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import tty

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FILES = 50
SIZE = 2048
CPS = 960
DELAY_MS = 100
BLOCK = 133  # SOH, number pair, 128 data bytes, CRC


def build(build_dir):
    subprocess.run(["cmake", "-S", SOURCE, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
                    "-DOTTY_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "-j2", "--target", "otty_core", "linesim"],
                   check=True, stdout=subprocess.DEVNULL)
    driver = os.path.join(build_dir, "batch_transfer")
    subprocess.run(["g++", "-std=c++20", "-O2", "-I" + os.path.join(SOURCE, "src"),
                    os.path.join(SOURCE, "bench", "batch_transfer.cpp"),
                    os.path.join(build_dir, "libotty_core.a"), "-o", driver], check=True)
    return driver, os.path.join(build_dir, "linesim")


class Line:
    """A linesim run: two pseudo-terminals joined by the paced, delayed line."""

    def __init__(self, linesim):
        self.proc = subprocess.Popen([linesim, "--cps", str(CPS), "--delay-ms", str(DELAY_MS)],
                                     stdout=subprocess.PIPE, text=True)
        self.a = self.proc.stdout.readline().split()[1]
        self.b = self.proc.stdout.readline().split()[1]

    def close(self):
        self.proc.terminate()
        self.proc.wait()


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


def run_batch(driver, linesim, method, work, names):
    sent, received = os.path.join(work, "send"), os.path.join(work, method)
    os.makedirs(received)
    line = Line(linesim)
    try:
        log = open(os.path.join(work, method + ".log"), "w")
        receiver = subprocess.Popen([driver, "receive", method, line.b], cwd=received,
                                    stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        start = time.monotonic()
        sender = subprocess.Popen([driver, "send", method, line.a, "*.*"], cwd=sent,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.PIPE, text=True)
        receiver.wait(timeout=1800)  # the batch ends when the receiver has its end
        took = time.monotonic() - start
        note = sender.communicate(timeout=120)[1].strip()
    finally:
        line.close()
    ok = same_files(names, sent, received)
    return took, ok, note


def relay(fd, sock, stop):
    """Copies between a pty and a socket until stop is set and both are quiet."""
    sel = selectors.DefaultSelector()
    sel.register(fd, selectors.EVENT_READ, "pty")
    sel.register(sock, selectors.EVENT_READ, "sock")
    while True:
        events = sel.select(0.05)
        if not events and stop.is_set():
            return
        for key, _ in events:
            try:
                if key.data == "pty":
                    data = os.read(fd, 4096)
                    if data:
                        sock.sendall(data)
                else:
                    data = sock.recv(4096)
                    if not data:
                        sel.unregister(sock)
                        continue
                    os.write(fd, data)
            except OSError:
                pass


def run_lrzsz(linesim, work, names):
    """sx to rx, one process pair per file, each speaking through a socketpair
    relayed to the line so that its last bytes are not lost on the pty."""
    sent, received = os.path.join(work, "send"), os.path.join(work, "lrzsz")
    os.makedirs(received)
    line = Line(linesim)
    fds = [os.open(line.a, os.O_RDWR | os.O_NOCTTY), os.open(line.b, os.O_RDWR | os.O_NOCTTY)]
    for fd in fds:
        tty.setraw(fd)
    start = time.monotonic()
    try:
        for name in names:
            pairs = [socket.socketpair(), socket.socketpair()]
            stop = threading.Event()
            threads = [threading.Thread(target=relay, args=(fds[i], pairs[i][0], stop))
                       for i in range(2)]
            for t in threads:
                t.start()
            rx = subprocess.Popen(["rx", "-c", name], cwd=received, stdin=pairs[1][1],
                                  stdout=pairs[1][1], stderr=subprocess.DEVNULL)
            sx = subprocess.Popen(["sx", name], cwd=sent, stdin=pairs[0][1], stdout=pairs[0][1],
                                  stderr=subprocess.DEVNULL)
            sx.wait(timeout=300)
            rx.wait(timeout=60)
            stop.set()
            for t in threads:
                t.join()
            for a, b in pairs:
                a.close()
                b.close()
    finally:
        took = time.monotonic() - start
        for fd in fds:
            os.close(fd)
        line.close()
    return took, same_files(names, sent, received)


def main():
    build_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(SOURCE, "build-bench")
    driver, linesim = build(build_dir)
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
            took, ok, note = run_batch(driver, linesim, method, work, names)
            print(f"{method:10s} {took:7.1f} s  {took / limit_ours:5.2f} x limit  "
                  f"{'all files intact' if ok else 'FILES MISSING OR DIFFERENT'}  ({note})")
        if shutil.which("sx") and shutil.which("rx"):
            took, ok = run_lrzsz(linesim, work, names)
            print(f"{'lrzsz sx':10s} {took:7.1f} s  {took / limit_plain:5.2f} x its limit  "
                  f"{'all files intact' if ok else 'FILES MISSING OR DIFFERENT'}  (one sx per file)")
        else:
            print("lrzsz sx/rx not installed: no baseline")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
