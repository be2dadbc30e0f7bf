"""otty and real Kermit programs over the simulated line: G-Kermit (on its
standard input and output, relayed to the line) and C-Kermit (on the line's
device), each sending a batch that otty takes by itself or after R, and
receiving one that otty sends with method K; C-Kermit with long packets and
sliding windows and without; a noisy line both ways; Escape during a
receive; C-Kermit ending a transfer with an Error packet.

The batch is three files: random bytes, every byte value, and an empty one,
each with its own time, which must arrive with it."""

import os
import resource
import shutil
import signal
import subprocess
import tempfile
import unittest

from harness import ESC, Otty
from transfer_util import (LONG, Lrzsz, TransferTest, file_bytes, read, receive, start_otty,
                           transmit, wait_or_kill, wait_until)

TIMES = {"random.bin": 1_500_000_000, "every.bin": 1_600_000_000, "empty.bin": 1_650_000_000}
NOISY_LONG = 60
# C-Kermit says this on the line just before it receives, so that otty's
# first packet is not sent before C-Kermit listens.
READY = "KERMIT-READY"
# The speed otty is told, none slower than the simulated lines here: a Kermit
# end waits for its output to leave at the line's speed before it calls the
# line quiet, and at the harness's 300 baud each answer would count 0.27 s.
BAUD = 230_400


def batch(random_size=60_000):
    return {"random.bin": file_bytes(random_size, seed=5), "every.bin": bytes(range(256)) * 8,
            "empty.bin": b""}


def have(program):
    return shutil.which(program) is not None


def file_size_limit(size):
    """For the child: writes past size bytes fail (EFBIG), as on a full disk."""
    def limit():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
    return limit


class CKermit:
    """C-Kermit on the line's device: its settings, then actions (SEND or
    RECEIVE commands); it exits 1 when the transfer failed."""

    def __init__(self, line_path, cwd, settings, actions, file_limit=None):
        commands = [f"set line {line_path}", "set speed 115200", "set carrier-watch off",
                    "set file names literal", "set file type binary"] + list(settings)
        commands += list(actions) + ["if fail exit 1", "exit 0"]
        self.out = tempfile.TemporaryFile()
        limit = file_size_limit(file_limit) if file_limit else None
        self.proc = subprocess.Popen(["kermit", "-Y", "-q", "-C", ", ".join(commands)], cwd=cwd,
                                     stdin=subprocess.DEVNULL, stdout=self.out,
                                     stderr=subprocess.STDOUT, preexec_fn=limit)

    def wait(self, timeout):
        return wait_or_kill(self.proc, timeout)

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.out.close()


WINDOWS_ON = ["set window 31", "set receive packet-length 9024"]
WINDOWS_OFF = ["set window 1", "set receive packet-length 90", "set send packet-length 90"]
MINIMAL = ["set prefixing minimal"]
# C-Kermit resends or asks again after a second without an answer, not its
# usual several: a lost packet costs the test a second.
QUICK = ["set send timeout 1 fixed"]


def send(files):
    return ["msend " + " ".join(files)]


def receiving():
    return [f"output {READY}\\13", "receive"]


class KermitTest(TransferTest):
    def otty(self, line_path, cwd=None):
        otty = start_otty(line_path, cwd=cwd, baud=BAUD)
        self.addCleanup(otty.close)
        return otty

    def source(self, random_size=60_000):
        directory = self.scratch()
        files = batch(random_size)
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

    def ckermit(self, line_path, cwd, settings, actions, file_limit=None):
        peer = CKermit(line_path, cwd, settings, actions, file_limit)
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

    def otty_sends_to_ckermit(self, line, settings, names="*.bin", random_size=60_000,
                              file_limit=None):
        """otty on line.a sends names with K to C-Kermit receiving on line.b."""
        source, files = self.source(random_size)
        target = self.scratch()
        otty = self.otty(line.a, cwd=source)
        self.choose_kermit(otty)
        peer = self.ckermit(line.b, target, settings, receiving(), file_limit)
        otty.expect(READY, timeout=LONG)
        transmit(otty, names)
        return otty, peer, files, target


@unittest.skipUnless(have("kermit") and have("gkermit"), "C-Kermit or G-Kermit is not installed")
class KermitPeersTest(KermitTest):
    def test_peers_send_batches_that_otty_takes(self):
        # With prefixing minimal C-Kermit leaves XON, XOFF, ^C, ESC, DEL and most
        # other controls bare: every byte value must still arrive.
        cases = [("gkermit, R", None, False), ("C-Kermit, windows", WINDOWS_ON, True),
                 ("C-Kermit, windows, prefixing minimal", WINDOWS_ON + MINIMAL, True),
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
        with self.subTest("gkermit"):
            line = self.line()
            source, files = self.source()
            target = self.scratch()
            otty = self.otty(line.a, cwd=source)
            self.choose_kermit(otty)
            peer = self.gkermit(line.b, target, ["-r"])
            transmit(otty, "*.bin")
            otty.expect("3 files sent.\r\n", timeout=LONG)
            self.assertEqual(peer.wait(LONG), 0)
            self.check(files, target, times=False)
        for what, flags in [("C-Kermit, windows", WINDOWS_ON),
                            ("C-Kermit, no windows, short packets", WINDOWS_OFF)]:
            with self.subTest(what):
                otty, peer, files, target = self.otty_sends_to_ckermit(self.line(), flags)
                otty.expect("3 files sent.\r\n", timeout=LONG)
                self.assertEqual(peer.wait(LONG), 0)
                self.check(files, target)

    def test_a_noisy_line_delivers_every_file_both_ways(self):
        # One byte in 1,000 corrupted: a file of 20,000 bytes meets a score
        # of errors each way, enough to show every kind of recovery.
        def noisy_line():
            return self.line(cps=20_000, corrupt=0.001, seed=9)

        with self.subTest("C-Kermit to otty"):
            line = noisy_line()
            source, files = self.source(20_000)
            otty = self.otty(line.b)
            # C-Kermit never shortens a packet it resends: one of 9024 bytes
            # would not get through.
            peer = self.ckermit(line.a, source, WINDOWS_ON + QUICK + ["set send packet-length 300"],
                                send(files))
            otty.expect("3 files received.\a", timeout=NOISY_LONG)
            self.assertEqual(peer.wait(LONG), 0)
            self.check(files, otty.cwd)
        with self.subTest("otty to C-Kermit"):
            otty, peer, files, target = self.otty_sends_to_ckermit(
                noisy_line(), WINDOWS_ON + QUICK, random_size=20_000)
            otty.expect("3 files sent.\r\n", timeout=NOISY_LONG)
            self.assertEqual(peer.wait(LONG), 0)
            self.check(files, target)

    def test_escape_cancels_a_receive(self):
        # otty's Escape: C-Kermit hears an Error packet and gives up. Its
        # window is kept small, so that it leaves once it has heard: what it
        # queued for the line drains first.
        line = self.line(cps=20_000)
        source = self.scratch()
        with open(os.path.join(source, "long.bin"), "wb") as f:
            f.write(file_bytes(100_000, seed=2))
        otty = self.otty(line.b)
        peer = self.ckermit(line.a, source, ["set window 4", "set send packet-length 1000"],
                            ["send long.bin"])
        partial = os.path.join(otty.cwd, "-long.bin")
        self.assertTrue(wait_until(lambda: os.path.exists(partial) and
                                   os.path.getsize(partial) > 5_000, LONG))
        otty.type(ESC)
        otty.expect("Aborted by operator", timeout=1)
        otty.expect("No files received.", timeout=LONG)
        self.assertNotEqual(peer.wait(LONG), 0)
        self.assertFalse(os.path.exists(os.path.join(otty.cwd, "long.bin")))
        self.assertGreater(os.path.getsize(partial), 0)

    def test_ckermit_cancels_what_otty_sends(self):
        # C-Kermit cannot write past 20,000 bytes (as on a full disk): it
        # ends the transfer with an Error packet, and otty the batch.
        otty, _, _, _ = self.otty_sends_to_ckermit(self.line(), WINDOWS_ON, "random.bin",
                                                      file_limit=20_000)
        otty.expect("The far end ended the transfer: ", timeout=LONG)
        otty.expect("No files sent.", timeout=LONG)

    def test_auto_start_never_replaces_and_can_be_switched_off(self):
        line = self.line()
        source, files = self.source()
        otty = self.otty(line.b)
        with open(os.path.join(otty.cwd, "every.bin"), "wb") as f:
            f.write(b"mine")
        peer = self.ckermit(line.a, source, [], ["send every.bin"])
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
        peer = self.ckermit(line.a, source, [], ["send every.bin"])
        # The Send-Init packet (sequence 0, type S) shows as text, as any
        # line bytes do, and nothing starts.
        off.expect(" S~", timeout=LONG)
        self.assertNotIn(b"Kermit receive", off.screen)
        peer.close()


if __name__ == "__main__":
    unittest.main()
