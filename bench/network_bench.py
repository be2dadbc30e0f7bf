#!/usr/bin/env python3
"""Network bench: a Halyxlink transfer from otty on telnet:// and, side by side in the
same run, lrzsz sx to rx, each through a loopback relay that adds a one-way delay.

    bench/network_bench.py [SIZE] [DELAY_MS ...]     default 256 KiB at 0, 25 and 100 ms

The path: sender -> delay relay -> ser2net (telnet port for otty, raw TCP port for sx)
-> line simulator at full speed -> receiver (a second otty, or rx). The window of four
128-byte blocks moves 4 x 133 = 532 bytes, 512 of them file, per round trip, so with a
round trip of 2 x delay the most otty can move is 512 / (2 x delay) file bytes a second;
plain XMODEM (sx) moves one block, 128 bytes, per round trip. Efficiency is the measured
rate over that limit. Needs ser2net and lrzsz.

Builds otty and linesim in build-bench-network (Release) unless OTTY_BUILD names a build
directory.
"""

import collections
import os
import socket
import subprocess
import sys
import threading
import time

import bench_util
from bench_util import NAME, complete, sending

bench_util.use_build("build-bench-network")

from harness import Otty  # noqa: E402
from test_network import Ser2net  # noqa: E402
from transfer_util import (LineSim, Lrzsz, padded, receive, start_otty, transmit,  # noqa: E402
                           wait_until)


class _Pipe:
    """One direction of the relay: each chunk leaves delay seconds after it came."""

    def __init__(self, source, sink, delay):
        self.source, self.sink, self.delay = source, sink, delay
        self.queue = collections.deque()
        self.cv = threading.Condition()
        self.ended = False
        threading.Thread(target=self.reader, daemon=True).start()
        threading.Thread(target=self.writer, daemon=True).start()

    def reader(self):
        while True:
            try:
                chunk = self.source.recv(65536)
            except OSError:
                chunk = b""
            with self.cv:
                if not chunk:
                    self.ended = True
                else:
                    self.queue.append((time.monotonic() + self.delay, chunk))
                self.cv.notify()
            if not chunk:
                return

    def writer(self):
        while True:
            with self.cv:
                while not self.queue and not self.ended:
                    self.cv.wait()
                if not self.queue:
                    break
                due, chunk = self.queue.popleft()
            left = due - time.monotonic()
            if left > 0:
                time.sleep(left)
            try:
                self.sink.sendall(chunk)
            except OSError:
                break
        try:
            self.sink.shutdown(socket.SHUT_WR)
        except OSError:
            pass


class DelayRelay:
    """Listens on a loopback port of its own for one client and relays it to
    upstream_port, adding delay_ms each way."""

    def __init__(self, upstream_port, delay_ms):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.upstream_port = upstream_port
        self.delay = delay_ms / 1000
        self.sockets = []
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        client, _ = self.listener.accept()
        upstream = socket.create_connection(("127.0.0.1", self.upstream_port))
        for s in (client, upstream):
            s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.sockets = [client, upstream]
        _Pipe(client, upstream, self.delay)
        _Pipe(upstream, client, self.delay)

    def close(self):
        for s in self.sockets + [self.listener]:
            s.close()


def otty_run(size, delay_ms, timeout):
    with sending(size) as (source, target, data):
        with LineSim() as line:
            server = Ser2net(line.a)
            relay = DelayRelay(server.telnet_port, delay_ms)
            sender = Otty(line_path=f"telnet://127.0.0.1:{relay.port}", cwd=source)
            receiver = start_otty(line.b, cwd=target)
            try:
                sender.expect("Boss!\r\n", timeout=10)
                sender.wait_for_raw()
                time.sleep(0.5 + 4 * delay_ms / 1000)  # telnet options settled
                transmit(sender, NAME)
                began = time.monotonic()
                receive(receiver)
                receiver.expect("One file received.\a", timeout=timeout)
                seconds = time.monotonic() - began
                ok = complete(os.path.join(target, NAME), data)
            finally:
                sender.close()
                receiver.close()
                relay.close()
                server.close()
    return seconds, ok


def lrzsz_run(size, delay_ms, timeout):
    with sending(size) as (source, target, data):
        with LineSim() as line:
            server = Ser2net(line.a)
            relay = DelayRelay(server.raw_port, delay_ms)
            sock = socket.create_connection(("127.0.0.1", relay.port))
            sx = subprocess.Popen(["sx", "-q", NAME], stdin=sock, stdout=sock,
                                  stderr=subprocess.DEVNULL, cwd=source)
            sock.close()
            try:
                began = time.monotonic()
                rx = Lrzsz(["rx", "-q", "-c", NAME], line.b, cwd=target)
                path = os.path.join(target, NAME)
                wait_until(lambda: complete(path, padded(data)), timeout, step=0.2)
                seconds = time.monotonic() - began
                ok = complete(path, padded(data))
                rx.wait(30)
                rx.close()
            finally:
                if sx.poll() is None:
                    sx.kill()
                sx.wait()
                relay.close()
                server.close()
    return seconds, ok


def main(argv):
    size = int(argv[1]) if len(argv) > 1 else 256 * 1024
    delays = [int(d) for d in argv[2:]] or [0, 25, 100]
    bench_util.build()
    print(f"{size:,} bytes; rates in file bytes per second; limit = the most the protocol's "
          f"window allows at that delay")
    print(f"{'delay':>6} {'who':6} {'seconds':>8} {'bytes/s':>9} {'limit':>9} {'efficiency':>10}")
    for delay in delays:
        rtt = 2 * delay / 1000
        for who, run, per_trip in (("otty", otty_run, 512), ("lrzsz", lrzsz_run, 128)):
            limit = per_trip / rtt if rtt else 0
            budget = (size / limit * 3 if limit else 0) + 120
            seconds, ok = run(size, delay, budget)
            rate = size / seconds
            eff = f"{bench_util.efficiency(size, seconds, limit):9.1f}%" if limit else f"{'-':>10}"
            lim = f"{limit:9,.0f}" if limit else f"{'-':>9}"
            print(f"{delay:4} ms {who:6} {seconds:8.2f} {rate:9,.0f} {lim} {eff}"
                  + ("" if ok else "   (FILE DIFFERS)"), flush=True)


if __name__ == "__main__":
    main(sys.argv)
