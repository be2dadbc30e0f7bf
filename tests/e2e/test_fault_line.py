"""Faults of the line in the middle of a transfer: the far end vanishing
(both ends report the lost carrier) and the far end falling silent (each side
times out). Nothing hangs, the old file stays, the temporary file is kept,
and the operator can still quit with the terminal restored."""

# ctest: slow (waits out the real time-outs of both ends, over a minute)

import os
import unittest

from fault_util import (ACK, OLD, batch_files, frame, info_frame, numbered,
                        quit_cleanly, read, start, write)
from harness import Otty, ensure_built
from transfer_util import LineSim, file_bytes, receive, scratch_dir, transmit


class FarEndTest(unittest.TestCase):
    def setUp(self):
        ensure_built(self)

    def otty(self, *args, **kwargs):
        otty = start(*args, **kwargs)
        self.addCleanup(otty.close)
        return otty

    def test_far_end_vanishing_mid_transfer_is_a_lost_carrier_on_both_ends(self):
        line = LineSim(cps=960)
        self.addCleanup(line.close)
        source, target = scratch_dir(), scratch_dir()
        data = batch_files(source, target)
        sender = self.otty(line.a, source)
        receiver = self.otty(line.b, target)
        transmit(sender, "BIG.DAT")
        receive(receiver)
        receiver.expect("ACK block 5 ", timeout=30)
        line.close()  # both pseudo-terminals go away with the simulator
        sender.expect("Lost carrier\r\n", timeout=15)
        receiver.expect("Lost carrier\r\n", timeout=15)
        sender.expect("No files sent.\r\n", timeout=15)
        receiver.expect("No files received.", timeout=15)
        for otty in (sender, receiver):
            otty.expect("Line lost: " + otty.line_name)
        self.assertEqual(read(target, "BIG.DAT"), OLD)
        kept = read(target, "-BIG.DAT")
        self.assertTrue(len(kept) >= 5 * 128 and data.startswith(kept), len(kept))
        quit_cleanly(self, sender)
        quit_cleanly(self, receiver)

    def test_receiver_falling_silent_makes_the_sender_time_out(self):
        source = scratch_dir()
        write(source, "DATA.BIN", file_bytes(5000, seed=5))
        with Otty(cwd=source) as otty:
            otty.expect("Boss!\r\n")
            otty.wait_for_raw()
            transmit(otty, "DATA.BIN")
            otty.expect("Ready to send")  # stale bytes before it are thrown away
            otty.line_send(b"C")
            otty.line_expect(bytes([1, 0, 0xFF]))
            otty.line_send(numbered(ACK, 0))  # then nothing more
            otty.expect("No reply", timeout=20)  # a block sent again on its own
            otty.expect("Fatal timeout\r\n", timeout=75)  # after 60 s without a reply
            otty.expect("No files sent.\r\n", timeout=60)
            quit_cleanly(self, otty)

    def test_sender_falling_silent_makes_the_receiver_give_up(self):
        target = scratch_dir()
        write(target, "DATA.BIN", OLD)
        data = file_bytes(1000, seed=7)
        with Otty(cwd=target) as otty:
            otty.expect("Boss!\r\n")
            otty.wait_for_raw()
            receive(otty)
            otty.line_expect(b"C")
            otty.line_send(info_frame(len(data), "DATA.BIN"))
            otty.line_expect(numbered(ACK, 0))
            otty.line_send(frame(1, data[:128]))
            otty.line_expect(numbered(ACK, 1))  # then nothing more
            otty.expect("Too many errors\r\n", timeout=120)
            otty.expect("No files received.", timeout=10)
            self.assertEqual(read(target, "DATA.BIN"), OLD)
            self.assertEqual(read(target, "-DATA.BIN"), data[:128])
            quit_cleanly(self, otty)


if __name__ == "__main__":
    unittest.main()
