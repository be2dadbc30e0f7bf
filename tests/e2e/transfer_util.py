"""Helpers for the transfer tests and benchmarks: the line simulator, lrzsz's
sx and rx on a socketpair relayed to a line, otty driven through its commands,
and test files.

    with LineSim(cps=960, delay_ms=100) as line:
        sender = start_otty(line.a, cwd=some_dir)
        receiver = start_otty(line.b)
        ...

lrzsz writes its last reply, tcdrains and exits; on a pseudo-terminal that
reply is lost. On a socketpair relayed by us it survives, as on a real port.
"""

import os
import random
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import tty
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import BUILD, ESC, Otty, ensure_built  # noqa: E402

LINESIM = os.path.join(BUILD, "linesim")
XFER = os.path.join(BUILD, "xfer")
SUB = b"\x1a"


def have_lrzsz():
    return shutil.which("sx") is not None and shutil.which("rx") is not None


def file_bytes(size, seed=1):
    return random.Random(seed).randbytes(size)


def padded(data):
    """data as a plain XMODEM peer delivers it: filled with SUB to whole blocks."""
    return data + SUB * (-len(data) % 128)


class LineSim:
    """tools/linesim as a context manager; a and b are the two line devices."""

    def __init__(self, cps=0, delay_ms=0, corrupt=0, drop=0, seed=1, seconds=600,
                 lookahead_ms=None):
        args = [LINESIM, "--cps", str(cps), "--delay-ms", str(delay_ms), "--corrupt",
                str(corrupt), "--drop", str(drop), "--seed", str(seed), "--time", str(seconds)]
        if lookahead_ms is not None:
            args += ["--lookahead-ms", str(lookahead_ms)]
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, text=True)
        self.a = self.proc.stdout.readline().split()[1]
        self.b = self.proc.stdout.readline().split()[1]

    def cpu_seconds(self):
        return process_cpu_seconds(self.proc.pid)

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(5)
        self.proc.stdout.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


def process_cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class _Relay(threading.Thread):
    """Copies bytes both ways between a socket and a line device."""

    def __init__(self, sock, line_path, buffer=None):
        super().__init__(daemon=True)
        self.sock = sock
        self.buffer = buffer
        self.fd = os.open(line_path, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.fd)
        self.stopping = False
        self.start()

    def run(self):
        sock_fd = self.sock.fileno()
        to_line = b""
        to_sock = b""
        sock_open = True
        while not self.stopping:
            room = self.buffer is None or len(to_line) < self.buffer
            want_read = [self.fd] + ([sock_fd] if sock_open and room else [])
            want_write = ([self.fd] if to_line else []) + ([sock_fd] if to_sock and sock_open else [])
            readable, writable, _ = select.select(want_read, want_write, [], 0.1)
            if sock_fd in readable:
                try:
                    chunk = self.sock.recv(65536)
                except OSError:  # the program was killed
                    chunk = b""
                if chunk:
                    to_line += chunk
                else:
                    sock_open = False
            if self.fd in readable:
                to_sock += os.read(self.fd, 65536)
                if not sock_open:
                    to_sock = b""  # the program has gone: bytes for it are lost
            if self.fd in writable:
                to_line = to_line[os.write(self.fd, to_line):]
            if sock_fd in writable:
                try:
                    to_sock = to_sock[self.sock.send(to_sock):]
                except OSError:
                    sock_open = False
            if not sock_open and not to_line:
                break
        os.close(self.fd)
        self.sock.close()


def wait_or_kill(proc, timeout):
    """proc's exit status; killed when it outlives timeout (then raises)."""
    try:
        proc.wait(timeout)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    return proc.returncode


class Lrzsz:
    """sx or rx (args after the program name) in cwd, on the line at line_path."""

    def __init__(self, args, line_path, cwd, buffer=None):
        """buffer: bytes the relay holds for the line, like a UART's FIFO and
        driver queue, so that a streaming program (sz) cannot run far ahead."""
        ours, theirs = socket.socketpair()
        if buffer is not None:
            for sock in (ours, theirs):
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, buffer)
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, buffer)
        self._errors = tempfile.TemporaryFile()
        self.proc = subprocess.Popen(args, stdin=theirs, stdout=theirs, stderr=self._errors,
                                     cwd=cwd)
        theirs.close()
        self.relay = _Relay(ours, line_path, buffer)

    def wait(self, timeout):
        code = wait_or_kill(self.proc, timeout)
        self.relay.join(5)
        return code

    def stderr(self):
        self._errors.seek(0)
        return self._errors.read().decode(errors="replace")

    def close(self):
        self._errors.close()


class Xfer:
    """tools/xfer on a line: one transfer of the block layer alone."""

    def __init__(self, args, line_path, cwd):
        env = dict(os.environ, OTTY_COM1=line_path, OTTY_CARRIER="on")
        self.proc = subprocess.Popen([XFER] + args, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT)

    def wait(self, timeout):
        out, _ = self.proc.communicate(timeout=timeout)
        self.output = out
        return self.proc.returncode


def start_otty(line_path, cwd=None, baud=None):
    """otty on a line of the simulator, at its banner, keyboard raw; baud: the
    speed its CONFIG.ORV gives the line (default the harness's 300), for what
    reckons with the time its output takes to leave."""
    kwargs = {} if baud is None else {"config": f"BAUD {baud}\r\n"}
    otty = Otty(line_path=line_path, cwd=cwd, env={"OTTY_CARRIER": "on"}, **kwargs)
    otty.expect("Boss!\r\n")
    otty.wait_for_raw()
    return otty


METHODS = {b"S": b"Halyxlink", b"X": b"XMODEM", b"7": b"Modem7", b"Y": b"YMODEM", b"G": b"YMODEM-G",
           b"Z": b"ZMODEM"}


def choose_method(otty, key):
    """S (Halyxlink), X (XMODEM), 7 (Modem7), Y (YMODEM) or Z (ZMODEM)."""
    otty.type(ESC + b"M")
    otty.expect("Pick one: ")
    otty.type(key)
    otty.expect(METHODS[key] + b"\r\n")


def transmit(otty, names):
    otty.type(ESC + b"T")
    otty.expect("Transmit what? ")
    otty.type(names.encode() + b"\r")


def receive(otty, name=None):
    """R; with the XMODEM method, name answers "Receive what? "."""
    otty.type(ESC + b"R")
    otty.expect("Receive file(s)\r\n")
    if name is not None:
        otty.expect("Receive what? ")
        otty.type(name.encode() + b"\r")


def scratch_dir(prefix="otty-xfer-"):
    return tempfile.mkdtemp(prefix=prefix)


def wait_until(predicate, timeout, step=0.05):
    """Polls predicate with a deadline (for files appearing on disk)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(step)
    return predicate()


SIZES = [0, 1, 128, 129, 100_000]
LONG = 60  # seconds for one transfer at unlimited speed, far beyond need


def write_files(directory, sizes=SIZES):
    files = {}
    for size in sizes:
        name = f"f{size}.dat"
        files[name] = file_bytes(size, seed=size + 1)
        with open(os.path.join(directory, name), "wb") as f:
            f.write(files[name])
    return files


def read(path):
    with open(path, "rb") as f:
        return f.read()


class TransferTest(unittest.TestCase):
    def setUp(self):
        ensure_built(self)

    def line(self, **kwargs):
        line = LineSim(**kwargs)
        self.addCleanup(line.close)
        return line

    def otty(self, line_path, cwd=None):
        otty = start_otty(line_path, cwd=cwd)
        self.addCleanup(otty.close)
        return otty

    def scratch(self):
        directory = scratch_dir()
        self.addCleanup(shutil.rmtree, directory, True)
        return directory
