"""Measures the terminal: side by side with picocom and tio, CPU of an idle otty,
and a 1 MiB burst from the line against cat.

    OTTY_BIN=build/otty python3 bench/terminal_bench.py [--only side|idle|burst]
        [--mib 20] [--slow-mib 2] [--latency-rounds 200] [--idle-seconds 10] [--runs 5]

(a RelWithDebInfo build, as scripts/test.sh makes; OTTY_BIN defaults to it).

Side by side, in one run: each terminal (otty as it starts, otty with a log and
timestamps on, and with the hex view too, picocom, tio) has its screen on a pseudo-terminal
the bench reads as fast as it comes and its line on another. A flood of text lines
(--mib MiB; tio, far slower, gets --slow-mib) is written into the line as fast as
the terminal takes it (by cat, a process of its own): the rate is line bytes a
second from the first byte written to the last byte shown (the screen's bytes a
second beside it: the hex view shows each byte as about five), CPU is the
terminal's own per MiB. Then keys are typed one
at a time: the time from a key to its byte on the line, median and worst. Ratios
are against picocom in the same run.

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
import fcntl
import os
import random
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty

import bench_util

bench_util.use_e2e()

from harness import ESC, OTTY_BIN, Otty, cpu_seconds_of  # noqa: E402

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


class Screen(threading.Thread):
    """Reads a terminal's screen as fast as it comes, keeping the count, the
    time of the last byte and a short tail."""

    def __init__(self, fd):
        super().__init__(daemon=True)
        self.fd = fd
        self.count = 0
        self.last = 0.0
        self.tail = b""
        self.stopping = False
        self.start()

    def run(self):
        while not self.stopping:
            if not select.select([self.fd], [], [], 0.05)[0]:
                continue
            try:
                chunk = os.read(self.fd, 65536)
            except OSError:
                return
            self.count += len(chunk)
            self.last = time.monotonic()
            self.tail = (self.tail + chunk)[-4096:]

    def wait_for(self, text, seconds):
        end = time.monotonic() + seconds
        text = text.encode()
        while text not in self.tail:
            if time.monotonic() > end:
                raise AssertionError(f"{text!r} not on the screen; got {self.tail[-300:]!r}")
            time.sleep(0.01)

    def wait_quiet(self, seconds):
        while time.monotonic() - self.last < seconds:
            time.sleep(0.05)


class Terminal:
    """One terminal program with its screen and keyboard on a pseudo-terminal and
    its line on another, both ends of which the bench holds."""

    def __init__(self, argv, ready, env=None, cwd=None):
        self.kbd_master, kbd_slave = os.openpty()
        self.line_master, self.line_slave = os.openpty()
        tty.setraw(self.line_master)
        fcntl.ioctl(kbd_slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
        line = os.ttyname(self.line_slave)
        self.argv = argv
        self.proc = subprocess.Popen([a.replace("{line}", line) for a in argv], stdin=kbd_slave,
                                     stdout=kbd_slave, stderr=kbd_slave, cwd=cwd,
                                     env={**os.environ, "TERM": "xterm",
                                          **{k: v.replace("{line}", line)
                                             for k, v in (env or {}).items()}},
                                     start_new_session=True)
        os.close(kbd_slave)
        self.screen = Screen(self.kbd_master)
        try:
            self.screen.wait_for(ready, 10)
        except BaseException:
            self.close()  # never left behind, reading a terminal that gets its number
            raise
        time.sleep(0.3)  # its start-up done

    def cpu(self):
        return cpu_seconds_of(self.proc.pid)

    def close(self):
        self.proc.kill()
        self.proc.wait(5)
        self.screen.stopping = True
        self.screen.join(1)
        for fd in (self.kbd_master, self.line_master, self.line_slave):
            os.close(fd)


def text_flood(size):
    """Lines of printable text with CR LF, as a chatty device sends them."""
    rng = random.Random(7)
    words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9)))
             for _ in range(500)]
    out = bytearray()
    while len(out) < size:
        line = b" ".join(rng.choice(words) for _ in range(rng.randint(4, 12)))
        out += line + b"\r\n"
    return bytes(out[:size])


def flood(term, path, size):
    """cat writes the file at path into the line as fast as it is taken (a
    process of its own: a thread here would share the screen reader's lock);
    MB/s to the screen and CPU seconds per MiB, from the first byte written to
    the last one shown."""
    cpu_before = term.cpu()
    shown_before = term.screen.count
    began = time.monotonic()
    subprocess.run(["cat", path], stdout=term.line_master, check=True)
    term.screen.wait_quiet(1.0)
    elapsed = term.screen.last - began
    cpu = term.cpu() - cpu_before
    return {"rate": size / elapsed / 1e6, "cpu_per_mib": cpu / (size / (1 << 20)),
            "screen_rate": (term.screen.count - shown_before) / elapsed / 1e6}


def latency(term, rounds):
    """Milliseconds from a key typed to its byte on the line: median and worst,
    and how many keys never arrived (given up on after 2 s)."""
    while select.select([term.line_master], [], [], 0.2)[0]:
        os.read(term.line_master, 65536)
    times = []
    lost = 0
    for i in range(rounds):
        key = bytes([ord("a") + i % 26])
        began = time.monotonic()
        os.write(term.kbd_master, key)
        got = b""
        while key not in got and select.select([term.line_master], [], [], 2)[0]:
            got += os.read(term.line_master, 64)
        if key in got:
            times.append((time.monotonic() - began) * 1000)
        else:
            lost += 1
        time.sleep(0.01)
    times.sort()
    return times[len(times) // 2], times[-1], lost


def contenders(work, slow_mib, mib):
    """(name, argv, screen text once ready, environment, MiB it is flooded with)."""
    home = os.path.join(work, "home")
    os.makedirs(home)
    with open(os.path.join(home, "CONFIG.ORV"), "w") as f:
        f.write("BAUD 9600\r\n")
    otty_env = {"ORVIN": home, "OTTY_COM1": "{line}", "OTTY_CARRIER": "on"}
    otty = os.environ.get("OTTY_BIN", OTTY_BIN)
    rows = [("otty", [otty], "Boss!", otty_env, mib),
            ("otty log+time", [otty, "-l", os.path.join(work, "flood.log"), "-t"], "Boss!",
             otty_env, mib),
            ("otty log+time+hex", [otty, "-l", os.path.join(work, "flood.log"), "-t", "-x"],
             "Boss!", otty_env, mib)]
    if shutil.which("picocom"):
        rows.append(("picocom", ["picocom", "-b", "115200", "{line}"], "Terminal ready", {},
                     mib))
    if shutil.which("tio"):
        rows.append(("tio", ["tio", "-b", "115200", "{line}"], "Connected", {}, slow_mib))
    return rows


def side_by_side(mib, slow_mib, rounds):
    results = {}
    with tempfile.TemporaryDirectory() as work:
        for name, argv, ready, env, size in contenders(work, slow_mib, mib):
            term = None
            try:
                term = Terminal(argv, ready, env=env, cwd=work)
                path = os.path.join(work, f"flood-{size:g}")
                if not os.path.exists(path):
                    with open(path, "wb") as f:
                        f.write(text_flood(int(size * (1 << 20))))
                print(f"{name}: {size:g} MiB ...", flush=True, file=sys.stderr)
                got = flood(term, path, os.path.getsize(path))
                got["median_ms"], got["worst_ms"], got["lost"] = latency(term, rounds)
                got["mib"] = size
                results[name] = got
            finally:
                if term is not None:
                    term.close()
    base = results.get("picocom")
    print(f"{'':20} {'MiB':>5} {'line MB/s':>10} {'x picocom':>9} {'screen MB/s':>12} "
          f"{'CPU s/MiB':>10} {'key ms (median, worst)':>24}")
    for name, r in results.items():
        ratio = f"{r['rate'] / base['rate']:.2f}" if base else "-"
        print(f"{name:20} {r['mib']:5g} {r['rate']:10.2f} {ratio:>9} {r['screen_rate']:12.2f} "
              f"{r['cpu_per_mib']:10.4f} {r['median_ms']:11.3f}, {r['worst_ms']:.3f}"
              + (f" ({r['lost']} keys lost)" if r["lost"] else ""))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--idle-seconds", type=float, default=10.0)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--only", choices=("side", "idle", "burst"))
    parser.add_argument("--mib", type=float, default=20.0)
    parser.add_argument("--slow-mib", type=float, default=2.0)
    parser.add_argument("--latency-rounds", type=int, default=200)
    args = parser.parse_args()

    if args.only in (None, "side"):
        side_by_side(args.mib, args.slow_mib, args.latency_rounds)
    if args.only in (None, "idle"):
        print(f"idle: {idle(args.idle_seconds):.3f}% of one core over {args.idle_seconds:g} s")
    if args.only in (None, "burst"):
        cat_comparison(args.runs)


def cat_comparison(runs):
    data = burst_bytes()
    totals = {"otty": 0.0, "cat": 0.0}
    for run in range(runs):
        o_cpu, o_time, o_ok = otty_burst(data)
        c_cpu, c_time, c_ok = cat_burst(data)
        totals["otty"] += o_cpu
        totals["cat"] += c_cpu
        print(f"run {run + 1}: otty {o_cpu * 1000:.1f} ms CPU, {o_time:.2f} s, "
              f"{'intact' if o_ok else 'DAMAGED'}; cat {c_cpu * 1000:.1f} ms CPU, "
              f"{c_time:.2f} s, {'intact' if c_ok else 'DAMAGED'}")
    ratio = totals["otty"] / totals["cat"] if totals["cat"] > 0 else float("inf")
    print(f"1 MiB burst, mean of {runs}: otty {totals['otty'] / runs * 1000:.1f} ms CPU,"
          f" cat {totals['cat'] / runs * 1000:.1f} ms CPU, ratio {ratio:.2f}")


if __name__ == "__main__":
    main()
