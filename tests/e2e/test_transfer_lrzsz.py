"""otty and lrzsz over the simulated line: otty sending to rx with CRC and
with checksums, and sx sending to otty (XMODEM method on otty), files of 0, 1,
128, 129 and 100,000 bytes compared byte for byte; sx with 1024-byte blocks
(-k) to otty at full speed and at 960 characters a second.

A plain XMODEM peer knows no length: what rx writes and what otty writes from
sx are the data filled with SUB (0x1A) to whole 128-byte blocks. sx sends
nothing but EOT for an empty file, so otty receives no file then."""

import os
import time
import unittest

from transfer_util import (LONG, SUB, Lrzsz, TransferTest, choose_method, have_lrzsz, padded, read,
                           receive, transmit, write_files)


@unittest.skipUnless(have_lrzsz(), "lrzsz (sx, rx) is not installed")
class OttyAndLrzszTest(TransferTest):
    def test_otty_sends_to_rx_with_crc_and_with_checksum(self):
        line = self.line()
        source = self.scratch()
        files = write_files(source)
        sender = self.otty(line.a, cwd=source)
        choose_method(sender, b"X")
        for mode in (["-c"], []):
            target = self.scratch()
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
        source = self.scratch()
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

    def test_sx_with_1k_blocks_sends_to_otty(self):
        for cps, delay_ms, sizes in ((0, 0, [129, 5000, 100_000]), (960, 100, [3000])):
            line = self.line(cps=cps, delay_ms=delay_ms)
            source = self.scratch()
            files = write_files(source, sizes)
            receiver = self.otty(line.b)
            choose_method(receiver, b"X")
            for name, data in files.items():
                with self.subTest(cps=cps, name=name):
                    sx = Lrzsz(["sx", "-q", "-k", name], line.a, cwd=source)
                    self.addCleanup(sx.close)
                    receive(receiver, name)
                    receiver.expect("One file received.\a", timeout=LONG)
                    self.assertEqual(sx.wait(LONG), 0, sx.stderr())
                    got = read(os.path.join(receiver.cwd, name))
                    # No length travels: the last block's fill stays (up to 1023 bytes).
                    self.assertEqual(got[:len(data)], data)
                    self.assertLess(len(got) - len(data), 1024)
                    self.assertEqual(got[len(data):], SUB * (len(got) - len(data)))

if __name__ == "__main__":
    unittest.main()
