"""tools/linesim, the line the transfer tests run on: its pacing, its delay,
seeded damage that repeats, links, and ending on SIGTERM without spinning."""

import os
import select
import shutil
import signal
import subprocess
import tempfile
import time
import tty
import unittest

from transfer_util import LINESIM, LineSim, file_bytes, process_cpu_seconds


def read_ready(fd):
    """What a pty end holds once select() called it readable: seen to have
    nothing yet (EAGAIN) under load."""
    try:
        return os.read(fd, 65536)
    except BlockingIOError:
        return b""


def open_end(path):
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    tty.setraw(fd)
    return fd


def pass_through(line, data, timeout=30):
    """Writes data into end A, reads it from end B; gives (bytes, first, last)
    with the arrival times of the first and last byte after the write began."""
    a, b = open_end(line.a), open_end(line.b)
    try:
        began = time.monotonic()
        sent, got, first = 0, bytearray(), None
        deadline = began + timeout
        while len(got) < len(data) and time.monotonic() < deadline:
            writable = [a] if sent < len(data) else []
            readable, writable, _ = select.select([b], writable, [], 0.5)
            if writable:
                sent += os.write(a, data[sent:sent + 4096])
            if readable:
                got += read_ready(b)
                first = first or (time.monotonic() - began if got else None)
        return bytes(got), first, time.monotonic() - began
    finally:
        os.close(a)
        os.close(b)


def damaged(seed, length=20_000):
    """What a noisy line delivers of length bytes at 20,000 characters per second."""
    with LineSim(cps=20_000, corrupt=0.01, drop=0.01, seed=seed) as line:
        data = file_bytes(length)
        a, b = open_end(line.a), open_end(line.b)
        sent, got = 0, bytearray()
        try:
            while True:  # until all is written and then half a second is quiet
                writable = [a] if sent < len(data) else []
                readable, writable, _ = select.select([b], writable, [], 0.5)
                if writable:
                    sent += os.write(a, data[sent:sent + 4096])
                if readable:
                    got += read_ready(b)
                if not readable and not writable and sent == len(data):
                    break
        finally:
            os.close(a)
            os.close(b)
        return data, bytes(got)


class LineSimTest(unittest.TestCase):
    def setUp(self):
        if not os.access(LINESIM, os.X_OK):
            self.skipTest(f"linesim is not built at {LINESIM}")

    def test_pacing_and_delay(self):
        with LineSim(cps=2400, delay_ms=200) as line:
            data = file_bytes(4800)
            got, first, last = pass_through(line, data)
        self.assertEqual(got, data)
        self.assertAlmostEqual(first, 0.2, delta=0.05)  # bytes may come a few ms early
        # 4,800 bytes at 2,400 per second: 2 s, plus the delay
        self.assertAlmostEqual(last - 0.2, 2.0, delta=2.0 * 0.04)

    def test_unlimited_speed_passes_everything_through(self):
        with LineSim() as line:
            data = file_bytes(1 << 20)
            got, _, last = pass_through(line, data)
        self.assertEqual(got, data)
        self.assertLess(last, 10)

    def test_damage_repeats_with_its_seed(self):
        data, first = damaged(seed=5)
        _, again = damaged(seed=5)
        _, other = damaged(seed=6)
        self.assertEqual(first, again)
        self.assertNotEqual(first, other)
        self.assertLess(len(first), len(data))  # some bytes dropped
        self.assertGreater(len(first), len(data) * 0.97)

    def test_links_and_end_on_sigterm_without_spinning(self):
        directory = tempfile.mkdtemp(prefix="otty-linesim-")
        self.addCleanup(shutil.rmtree, directory, True)
        link_a = os.path.join(directory, "COM1")
        link_b = os.path.join(directory, "COM2")
        proc = subprocess.Popen([LINESIM, "--link-a", link_a, "--link-b", link_b],
                                stdout=subprocess.PIPE, text=True)
        try:
            a = proc.stdout.readline().split()[1]
            b = proc.stdout.readline().split()[1]
            self.assertEqual(os.readlink(link_a), a)
            self.assertEqual(os.readlink(link_b), b)
            cpu = process_cpu_seconds(proc.pid)
            select.select([], [], [], 1.0)  # one idle second
            self.assertLess(process_cpu_seconds(proc.pid) - cpu, 0.05)
            proc.send_signal(signal.SIGTERM)
            self.assertEqual(proc.wait(5), 0)
            self.assertFalse(os.path.lexists(link_a))
            self.assertFalse(os.path.lexists(link_b))
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            proc.stdout.close()

    def test_ends_by_itself_after_its_time(self):
        proc = subprocess.run([LINESIM, "--time", "0.5"], capture_output=True, text=True,
                              timeout=10)
        self.assertEqual(proc.returncode, 0)
        self.assertRegex(proc.stdout, r"^A /dev/pts/\d+\nB /dev/pts/\d+\n$")


if __name__ == "__main__":
    unittest.main()
