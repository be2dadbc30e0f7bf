"""One file at a time over the simulated line: otty to otty (Halyxlink batch,
window of four, noise), otty to lrzsz rx (CRC and checksum) and lrzsz sx to
otty (XMODEM), files of 0, 1, 128, 129 and about 100,000 bytes compared byte
for byte.

What arrives: between two ottys the file exactly (block 0 gives the length;
an empty file announces itself and leaves no file behind). A plain XMODEM
peer knows no length: what rx writes and what otty writes from sx are the
data filled with SUB to whole 128-byte blocks."""

import os
import time
import unittest

from harness import ensure_built
from transfer_util import (LineSim, Lrzsz, choose_method, have_lrzsz, padded, receive,
                           scratch_dir, start_otty, test_bytes, transmit)

SIZES = [0, 1, 128, 129, 100_000]
LONG = 60  # seconds for one transfer at unlimited speed, far beyond need


def write_files(directory, sizes=SIZES):
    files = {}
    for size in sizes:
        name = f"f{size}.dat"
        files[name] = test_bytes(size, seed=size + 1)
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


class OttyToOttyTest(TransferTest):
    def test_batch_of_edge_sizes_arrives_byte_for_byte(self):
        line = self.line()
        source = scratch_dir()
        files = write_files(source)
        sender = self.otty(line.a, cwd=source)
        receiver = self.otty(line.b)
        transmit(sender, " ".join(files))
        receive(receiver)
        receiver.expect("4 files received.\a", timeout=LONG)
        sender.expect("5 files sent.\r\n", timeout=LONG)
        for name, data in files.items():
            path = os.path.join(receiver.cwd, name)
            if data:
                self.assertEqual(read(path), data, name)
            else:
                self.assertFalse(os.path.exists(path), "an empty file leaves nothing")
        self.assertEqual(sorted(os.listdir(receiver.cwd)),
                         sorted(n for n, d in files.items() if d))  # no temporary left
        self.assertIn(b"Receiving 782 blocks of f100000.dat from Orv TTY", receiver.screen)

    def test_file_time_travels_with_the_file(self):
        line = self.line()
        source = scratch_dir()
        write_files(source, [300])
        stamp = time.mktime((2001, 7, 15, 13, 45, 30, 0, 0, -1))
        os.utime(os.path.join(source, "f300.dat"), (stamp, stamp))
        sender = self.otty(line.a, cwd=source)
        receiver = self.otty(line.b)
        transmit(sender, "f300.dat")
        receive(receiver)
        receiver.expect("One file received.\a", timeout=LONG)
        self.assertEqual(os.stat(os.path.join(receiver.cwd, "f300.dat")).st_mtime, stamp)

    def test_noisy_line_still_delivers_the_file(self):
        line = self.line(corrupt=0.0001, drop=0.00002, seed=7)
        source = scratch_dir()
        files = write_files(source, [100_000])
        sender = self.otty(line.a, cwd=source)
        receiver = self.otty(line.b)
        choose_method(sender, b"X")
        choose_method(receiver, b"X")
        transmit(sender, "f100000.dat")
        receive(receiver, "copy.dat")
        receiver.expect("One file received.\a", timeout=120)
        self.assertEqual(read(os.path.join(receiver.cwd, "copy.dat")), files["f100000.dat"])

    def test_window_keeps_a_slow_line_busy(self):
        # 9,600 bit/s with 100 ms each way: stop-and-wait would reach about
        # 40 % of the line; the window of four keeps it near 96 %.
        line = self.line(cps=960, delay_ms=100)
        source = scratch_dir()
        files = write_files(source, [16_384])
        sender = self.otty(line.a, cwd=source)
        receiver = self.otty(line.b)
        choose_method(sender, b"X")
        choose_method(receiver, b"X")
        transmit(sender, "f16384.dat")
        began = time.monotonic()
        receive(receiver, "f16384.dat")
        receiver.expect("One file received.\a", timeout=LONG)
        efficiency = 16_384 / (time.monotonic() - began) / 960
        self.assertEqual(read(os.path.join(receiver.cwd, "f16384.dat")), files["f16384.dat"])
        self.assertGreater(efficiency, 0.80)


@unittest.skipUnless(have_lrzsz(), "lrzsz (sx, rx) is not installed")
class OttyAndLrzszTest(TransferTest):
    def test_otty_sends_to_rx_with_crc_and_with_checksum(self):
        line = self.line()
        source = scratch_dir()
        files = write_files(source)
        sender = self.otty(line.a, cwd=source)
        choose_method(sender, b"X")
        for mode in (["-c"], []):
            target = scratch_dir()
            for name, data in files.items():
                with self.subTest(mode=mode, name=name):
                    transmit(sender, name)
                    rx = Lrzsz(["rx", "-q"] + mode + [name], line.b, cwd=target)
                    self.addCleanup(rx.close)
                    self.assertEqual(rx.wait(LONG), 0, rx.stderr())
                    sender.expect("One file sent.\r\n", timeout=LONG)
                    self.assertEqual(read(os.path.join(target, name)), padded(data))

    def test_sx_sends_to_otty_without_stalling(self):
        line = self.line()
        source = scratch_dir()
        files = write_files(source)
        receiver = self.otty(line.b)
        choose_method(receiver, b"X")
        for name, data in files.items():
            with self.subTest(name=name):
                sx = Lrzsz(["sx", "-q", name], line.a, cwd=source)
                self.addCleanup(sx.close)
                began = time.monotonic()
                receive(receiver, name)
                if data:
                    receiver.expect("One file received.\a", timeout=LONG)
                    self.assertEqual(read(os.path.join(receiver.cwd, name)), padded(data))
                else:  # nothing but EOT: no file
                    receiver.expect("No files received.\a", timeout=LONG)
                    self.assertFalse(os.path.exists(os.path.join(receiver.cwd, name)))
                self.assertEqual(sx.wait(LONG), 0, sx.stderr())
                self.assertLess(time.monotonic() - began, 10)


if __name__ == "__main__":
    unittest.main()
