"""otty to otty over the simulated line: a Halyxlink batch of files of 0, 1,
128, 129 and 100,000 bytes compared byte for byte, the file time, a noisy
line, and the window of four on a slow line with delay.

What arrives is the file exactly (block 0 gives the length); an empty file
announces itself and leaves no file behind."""

import os
import time
import unittest

from harness import Otty
from transfer_util import (LONG, TransferTest, choose_method, read, receive,
                           transmit, write_files)

class OttyToOttyTest(TransferTest):
    def test_batch_of_edge_sizes_arrives_byte_for_byte(self):
        line = self.line()
        source = self.scratch()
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
        # Two OTTYs: block 0's mark is taken up and the batch goes by ZMODEM.
        self.assertIn(b"The sender is an OTTY: the batch goes on by ZMODEM", receiver.screen)
        # Each file moved is followed by its figures on both screens.
        self.assertRegex(receiver.screen, rb"100000 bytes in [0-9.]+ seconds, [0-9]+ characters per second")
        self.assertRegex(sender.screen, rb"100000 bytes in [0-9.]+ seconds, [0-9]+ characters per second")

    def test_file_time_travels_with_the_file(self):
        line = self.line()
        source = self.scratch()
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
        source = self.scratch()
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
        source = self.scratch()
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

    def test_a_screen_nobody_reads_holds_up_nothing(self):
        # A status line for each of 8,192 blocks is far more than a terminal
        # holds unread; the transfer must not wait for it. The receiver acts
        # as an OTTY from before the fast exchange, so blocks it is.
        line = self.line()
        source = self.scratch()
        files = write_files(source, [1 << 20])
        sender = self.otty(line.a, cwd=source)
        receiver = Otty(line_path=line.b, env={"OTTY_CARRIER": "on", "OTTY_FAST_EXCHANGE": "off"})
        self.addCleanup(receiver.close)
        receiver.expect("Boss!\r\n")
        receiver.wait_for_raw()
        receive(receiver)
        receiver.pause_screen()
        transmit(sender, "f1048576.dat")
        sender.expect("One file sent.\r\n", timeout=LONG)
        receiver.pause_screen(False)
        receiver.expect("One file received.\a", timeout=LONG)
        self.assertEqual(read(os.path.join(receiver.cwd, "f1048576.dat")), files["f1048576.dat"])


if __name__ == "__main__":
    unittest.main()
