#!/usr/bin/env python3
"""Two OTTYs over the internet: the near one on telnet:// through a relay that
adds 50 ms each way, then ser2net, then a serial line of 11,520 characters a
second (the simulator) to the far one. One file by T/R, by A (the near OTTY
asks the far one for it) and by G (the near OTTY gives it), each with the
exchange of today, with the exchange switched off (both ends
OTTY_FAST_EXCHANGE=off) and, when OTTY_OLD_BIN names it, with a build from
before the fast exchange at both ends; sz to rz on the same path for
reference (sz on the relay, rz on the far line).

    bench/relay_bench.py [SIZE] [DELAY_MS] [CPS]     default 256 KiB, 50 ms, 11,520

Efficiency is file bytes a second over the line's characters a second. A run's
time goes from the key that starts it to the receiving end's summary (rz:
the file whole on disk). Needs ser2net and lrzsz.

Builds otty and linesim in build-bench-relay (Release) unless OTTY_BUILD names
a build directory.
"""

import os
import socket
import subprocess
import sys
import time

import bench_util
from bench_util import NAME, complete, sending

bench_util.use_build("build-bench-relay")

from harness import ESC, OTTY_BIN, Otty  # noqa: E402
from network_bench import DelayRelay  # noqa: E402
from test_network import Ser2net  # noqa: E402
from transfer_util import LineSim, Lrzsz, receive, transmit, wait_until  # noqa: E402

SERIAL_BUFFER = 4096


def start(line_path, cwd, env, binary):
    otty = Otty(line_path=line_path, cwd=cwd, env=dict(env, OTTY_CARRIER="on"), binary=binary)
    otty.expect("Boss!\r\n", timeout=10)
    otty.wait_for_raw()
    return otty


def command(otty, key, prompt, reply):
    otty.type(ESC + key)
    otty.expect(prompt)
    otty.type(reply.encode() + b"\r")


def otty_run(how, size, delay_ms, cps, env, binary, timeout):
    """NAME by how ("T/R", "A" or "G") between a near otty on telnet:// and a
    far one on the serial line: seconds, whole."""
    with sending(size) as (source, target, data):
        # A: the far otty has the file; T/R and G: the near one.
        near_dir, far_dir = (target, source) if how == "A" else (source, target)
        arrives = os.path.join(target, NAME)
        with LineSim(cps=cps) as line:
            server = Ser2net(line.a)
            relay = DelayRelay(server.telnet_port, delay_ms)
            near = start(f"telnet://127.0.0.1:{relay.port}", near_dir, env, binary)
            far = start(line.b, far_dir, env, binary)
            try:
                time.sleep(0.5 + 4 * delay_ms / 1000)  # telnet options settled
                began = time.monotonic()
                if how == "T/R":
                    transmit(near, NAME)
                    receive(far)
                    far.expect("One file received.\a", timeout=timeout)
                elif how == "G":
                    command(near, b"G", "Give what? ", NAME)
                    far.expect("One file received.\a", timeout=timeout)
                else:
                    command(near, b"A", "Ask for what? ", NAME)
                    near.expect("One file received.\a", timeout=timeout)
                seconds = time.monotonic() - began
                ok = complete(arrives, data)
            finally:
                near.close()
                far.close()
                relay.close()
                server.close()
    return seconds, ok


def sz_run(size, delay_ms, cps, timeout):
    with sending(size) as (source, target, data):
        with LineSim(cps=cps) as line:
            server = Ser2net(line.a)
            relay = DelayRelay(server.raw_port, delay_ms)
            rz = Lrzsz(["rz", "-q"], line.b, cwd=target, buffer=SERIAL_BUFFER)
            sock = socket.create_connection(("127.0.0.1", relay.port))
            began = time.monotonic()
            sz = subprocess.Popen(["sz", "-q", NAME], stdin=sock, stdout=sock,
                                  stderr=subprocess.DEVNULL, cwd=source)
            sock.close()
            try:
                path = os.path.join(target, NAME)
                wait_until(lambda: complete(path, data), timeout, step=0.1)
                seconds = time.monotonic() - began
                ok = complete(path, data)
                rz.wait(30)
                rz.close()
            finally:
                if sz.poll() is None:
                    sz.kill()
                sz.wait()
                relay.close()
                server.close()
    return seconds, ok


def main(argv):
    size = int(argv[1]) if len(argv) > 1 else 256 * 1024
    delay = int(argv[2]) if len(argv) > 2 else 50
    cps = int(argv[3]) if len(argv) > 3 else 11_520
    bench_util.build()
    old = os.environ.get("OTTY_OLD_BIN")
    ends = [("now", {}, OTTY_BIN), ("exchange off", {"OTTY_FAST_EXCHANGE": "off"}, OTTY_BIN)]
    if old:
        ends.append(("old build", {}, old))
    timeout = size / cps * 20 + 120
    print(f"\n{size:,} bytes over telnet:// with {delay} ms each way, then a line of "
          f"{cps:,} characters a second")
    print(f"{'':8}" + "".join(f"{name:>14}" for name, _, _ in ends) + "   (% of the line)")
    for how in ("T/R", "A", "G"):
        cells = []
        for _, env, binary in ends:
            seconds, ok = otty_run(how, size, delay, cps, env, binary, timeout)
            cells.append(f"{bench_util.efficiency(size, seconds, cps):13.1f}%"
                         + ("" if ok else " (FILE DIFFERS)"))
        print(f"{how:8}" + "".join(cells), flush=True)
    seconds, ok = sz_run(size, delay, cps, timeout)
    print(f"{'sz -> rz':8}{bench_util.efficiency(size, seconds, cps):13.1f}%"
          + ("" if ok else " (FILE DIFFERS)"), flush=True)


if __name__ == "__main__":
    main(sys.argv)
