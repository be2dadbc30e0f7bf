"""otty and real Kermit programs over the simulated line: G-Kermit (on its
standard input and output, relayed to the line) and C-Kermit (on the line's
device), each sending a batch that otty takes by itself or after R, and
receiving one that otty sends with method K; C-Kermit with long packets and
sliding windows and without; a noisy line; Escape during a receive.

The batch is three files: random bytes, every byte value, and an empty one,
each with its own time, which must arrive with it."""

import os
import shutil
import subprocess
import tempfile
import unittest

from harness import ESC, Otty
from transfer_util import (LONG, Lrzsz, TransferTest, file_bytes, read, receive, transmit,
                           wait_until)

TIMES = {"random.bin": 1_500_000_000, "every.bin": 1_600_000_000, "empty.bin": 1_650_000_000}
NOISY_LONG = 120


def batch():
    return {"random.bin": file_bytes(60_000, seed=5), "every.bin": bytes(range(256)) * 8,
            "empty.bin": b""}


def have(program):
    return shutil.which(program) is not None


class CKermit:
    """C-Kermit on the line's device: its settings, then action (a SEND or
    RECEIVE command); it exits 1 when the transfer failed."""

    def __init__(self, line_path, cwd, settings, action, console=False):
        """console: its keyboard is a pseudo-terminal (keys() types on it)."""
        commands = [f"set line {line_path}", "set speed 115200", "set carrier-watch off",
                    "set file names literal", "set file type binary"] + list(settings)
        commands += [action, "if fail exit 1", "exit 0"]
        self.out = tempfile.TemporaryFile()
        self.keyboard = None
        stdin = subprocess.DEVNULL
        if console:
            self.keyboard, stdin = os.openpty()
        self.proc = subprocess.Popen(["kermit", "-Y", "-q", "-C", ", ".join(commands)], cwd=cwd,
                                     stdin=stdin, stdout=self.out, stderr=subprocess.STDOUT)
        if console:
            os.close(stdin)

    def keys(self, data):
        os.write(self.keyboard, data)

    def wait(self, timeout):
        try:
            self.proc.wait(timeout)
        finally:
            if self.proc.poll() is None:
                self.proc.kill()
                self.proc.wait()
        return self.proc.returncode

    def output(self):
        self.out.seek(0)
        return self.out.read().decode(errors="replace")

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.out.close()
        if self.keyboard is not None:
            os.close(self.keyboard)
            self.keyboard = None


WINDOWS_ON = ["set window 31", "set receive packet-length 9024"]
WINDOWS_OFF = ["set window 1", "set receive packet-length 90", "set send packet-length 90"]


def send(files):
    return "msend " + " ".join(files)


class KermitTest(TransferTest):
    def source(self):
        directory = self.scratch()
        files = batch()
        for name, data in files.items():
            path = os.path.join(directory, name)
            with open(path, "wb") as f:
                f.write(data)
            os.utime(path, (TIMES[name], TIMES[name]))
        return directory, files

    def check(self, files, target, times=True):
        for name, data in files.items():
            with self.subTest(name=name):
                path = os.path.join(target, name)
                self.assertEqual(read(path), data)
                if times:
                    self.assertEqual(int(os.path.getmtime(path)), TIMES[name])

    def ckermit(self, line_path, cwd, settings, action, console=False):
        peer = CKermit(line_path, cwd, settings, action, console)
        self.addCleanup(peer.close)
        return peer

    def gkermit(self, line_path, cwd, args):
        peer = Lrzsz(["gkermit", "-q", "-i", "-P"] + args, line_path, cwd=cwd)
        self.addCleanup(peer.close)
        return peer

    def choose_kermit(self, otty):
        otty.type(ESC + b"M")
        otty.expect("K) Kermit\r\nPick one: ")
        otty.type(b"K")
        otty.expect("Kermit\r\n")


@unittest.skipUnless(have("kermit") and have("gkermit"), "C-Kermit or G-Kermit is not installed")
class KermitPeersTest(KermitTest):
    def test_peers_send_batches_that_otty_takes(self):
        cases = [("gkermit, R", None, False), ("C-Kermit, windows", WINDOWS_ON, True),
                 ("C-Kermit, no windows, short packets", WINDOWS_OFF, True)]
        for what, flags, auto in cases:
            with self.subTest(what):
                line = self.line()
                source, files = self.source()
                otty = self.otty(line.b)
                if flags is None:
                    self.choose_kermit(otty)
                    receive(otty)
                    peer = self.gkermit(line.a, source, ["-s"] + list(files))
                else:
                    peer = self.ckermit(line.a, source, flags, send(files))
                if auto:
                    otty.expect("Kermit receive started by the far end")
                otty.expect("3 files received.\a", timeout=LONG)
                self.assertEqual(peer.wait(LONG), 0)
                # G-Kermit sends no file dates.
                self.check(files, otty.cwd, times=flags is not None)

    def test_otty_sends_batches_to_peers(self):
        cases = [("gkermit", None), ("C-Kermit, windows", WINDOWS_ON),
                 ("C-Kermit, no windows, short packets", WINDOWS_OFF)]
        for what, flags in cases:
            with self.subTest(what):
                line = self.line()
                source, files = self.source()
                target = self.scratch()
                otty = self.otty(line.a, cwd=source)
                self.choose_kermit(otty)
                if flags is None:
                    peer = self.gkermit(line.b, target, ["-r"])
                else:
                    peer = self.ckermit(line.b, target, flags, "receive")
                transmit(otty, "*.bin")
                otty.expect("3 files sent.\r\n", timeout=LONG)
                self.assertEqual(peer.wait(LONG), 0)
                self.check(files, target, times=flags is not None)

    def test_a_noisy_line_delivers_every_file(self):
        line = self.line(cps=20_000, corrupt=0.001, seed=9)
        source, files = self.source()
        otty = self.otty(line.b)
        # C-Kermit never shortens a packet it resends: one of 9024 bytes
        # would not get through.
        peer = self.ckermit(line.a, source, WINDOWS_ON + ["set send packet-length 300"],
                            send(files))
        otty.expect("3 files received.\a", timeout=NOISY_LONG)
        self.assertEqual(peer.wait(LONG), 0)
        self.check(files, otty.cwd)

    def test_escape_cancels_a_receive(self):
        # otty's Escape: C-Kermit hears an Error packet and gives up.
        line = self.line(cps=5_000)
        source = self.scratch()
        with open(os.path.join(source, "long.bin"), "wb") as f:
            f.write(file_bytes(300_000, seed=2))
        otty = self.otty(line.b)
        peer = self.ckermit(line.a, source, WINDOWS_ON, "send long.bin")
        partial = os.path.join(otty.cwd, "-long.bin")
        self.assertTrue(wait_until(lambda: os.path.exists(partial) and
                                   os.path.getsize(partial) > 20_000, LONG))
        otty.type(ESC)
        otty.expect("Aborted by operator", timeout=1)
        otty.expect("No files received.", timeout=LONG)
        self.assertNotEqual(peer.wait(LONG), 0)
        self.assertFalse(os.path.exists(os.path.join(otty.cwd, "long.bin")))
        self.assertGreater(os.path.getsize(partial), 0)

    def test_auto_start_never_replaces_and_can_be_switched_off(self):
        line = self.line()
        source, files = self.source()
        otty = self.otty(line.b)
        with open(os.path.join(otty.cwd, "every.bin"), "wb") as f:
            f.write(b"mine")
        peer = self.ckermit(line.a, source, [], "send every.bin")
        otty.expect("every.bin exists; receiving as every.bin.1")
        otty.expect("One file received.\a", timeout=LONG)
        peer.wait(LONG)
        self.assertEqual(read(os.path.join(otty.cwd, "every.bin")), b"mine")
        self.assertEqual(read(os.path.join(otty.cwd, "every.bin.1")), files["every.bin"])

        line = self.line()
        off = Otty(line_path=line.b, env={"OTTY_CARRIER": "on", "OTTY_KERMIT_AUTO": "off"})
        self.addCleanup(off.close)
        off.expect("Boss!\r\n")
        off.wait_for_raw()
        peer = self.ckermit(line.a, source, [], "send every.bin")
        self.assertFalse(wait_until(lambda: b"Kermit receive" in off.screen, 3))
        peer.close()


if __name__ == "__main__":
    unittest.main()
