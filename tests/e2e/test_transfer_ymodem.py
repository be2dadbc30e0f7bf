"""otty's YMODEM method against lrzsz's sb and rb over the simulated line, at
full speed and at 960 characters a second with 100 ms each way: two files
each way, their names, bytes and modification times compared; and otty's
XMODEM to rx on the slow line too."""

import os
import signal
import unittest

from transfer_util import (ESC, LONG, Lrzsz, TransferTest, choose_method, file_bytes, have_lrzsz,
                          padded, read, receive, transmit)

LINES = ((0, 0), (960, 100))
# Names as a user has them; sizes with a 1024-byte block, a 128-byte tail
# and one short file.
FILES = {"alpha.bin": 2500, "Beta_2.TXT": 300}
WHEN = 1_600_000_000  # a fixed time in the past, whole seconds


@unittest.skipUnless(have_lrzsz(), "lrzsz is not installed")
class YmodemWithLrzszTest(TransferTest):
    def source(self):
        directory = self.scratch()
        files = {}
        for i, (name, size) in enumerate(FILES.items()):
            files[name] = file_bytes(size, seed=size)
            path = os.path.join(directory, name)
            with open(path, "wb") as f:
                f.write(files[name])
            os.utime(path, (WHEN + i * 1000, WHEN + i * 1000))
        return directory, files

    def assert_arrived(self, source, target, files):
        for name, data in files.items():
            got = os.path.join(target, name)
            self.assertEqual(read(got), data, name)
            self.assertEqual(int(os.stat(got).st_mtime),
                             int(os.stat(os.path.join(source, name)).st_mtime), name)

    def test_otty_sends_a_batch_to_rb(self):
        for cps, delay_ms in LINES:
            with self.subTest(cps=cps):
                line = self.line(cps=cps, delay_ms=delay_ms)
                source, files = self.source()
                target = self.scratch()
                sender = self.otty(line.a, cwd=source)
                choose_method(sender, b"Y")
                transmit(sender, " ".join(files))
                sender.expect("Ready to send")  # waiting lines are discarded before this
                rb = Lrzsz(["rb"], line.b, cwd=target)
                self.addCleanup(rb.close)
                sender.expect("2 files sent.\r\n", timeout=LONG)
                self.assertEqual(rb.wait(LONG), 0, rb.stderr())
                self.assert_arrived(source, target, files)

    def test_sb_sends_a_batch_to_otty(self):
        # sb sends 128-byte blocks unless told -k; the slow line takes the 1K ones.
        for cps, delay_ms, one_k in ((0, 0, []), (0, 0, ["-k"]), (960, 100, ["-k"])):
            with self.subTest(cps=cps, one_k=one_k):
                line = self.line(cps=cps, delay_ms=delay_ms)
                source, files = self.source()
                receiver = self.otty(line.b)
                choose_method(receiver, b"Y")
                receive(receiver)
                sb = Lrzsz(["sb"] + one_k + list(files), line.a, cwd=source)
                self.addCleanup(sb.close)
                receiver.expect("2 files received.\a", timeout=LONG)
                self.assertEqual(sb.wait(LONG), 0, sb.stderr())
                self.assert_arrived(source, receiver.cwd, files)

    def test_ymodem_g_from_sb_and_from_otty(self):
        # sb streams when asked with "G"; so does otty's YMODEM sender.
        for sender_is_sb, cps, delay_ms in ((True, 0, 0), (True, 960, 100), (False, 0, 0)):
            with self.subTest(sb=sender_is_sb, cps=cps):
                line = self.line(cps=cps, delay_ms=delay_ms)
                source, files = self.source()
                receiver = self.otty(line.b)
                choose_method(receiver, b"G")
                receive(receiver)
                if sender_is_sb:
                    sb = Lrzsz(["sb", "-k"] + list(files), line.a, cwd=source)
                    self.addCleanup(sb.close)
                else:
                    sender = self.otty(line.a, cwd=source)
                    choose_method(sender, b"Y")
                    transmit(sender, " ".join(files))
                    sender.expect("2 files sent.\r\n", timeout=LONG)
                receiver.expect("2 files received.\a", timeout=LONG)
                if sender_is_sb:
                    self.assertEqual(sb.wait(LONG), 0, sb.stderr())
                self.assert_arrived(source, receiver.cwd, files)

    def test_otty_xmodem_to_rx_on_the_slow_line(self):
        line = self.line(cps=960, delay_ms=100)
        source, files = self.source()
        target = self.scratch()
        sender = self.otty(line.a, cwd=source)
        choose_method(sender, b"X")
        transmit(sender, "alpha.bin")
        rx = Lrzsz(["rx", "-q", "-c", "alpha.bin"], line.b, cwd=target)
        self.addCleanup(rx.close)
        self.assertEqual(rx.wait(LONG), 0, rx.stderr())
        sender.expect("One file sent.\r\n", timeout=LONG)
        self.assertEqual(read(os.path.join(target, "alpha.bin")), padded(files["alpha.bin"]))

    def test_a_cancel_on_either_side_ends_the_other_at_once(self):
        # lrzsz sends CAN bytes when interrupted, and so does otty when its
        # operator presses Escape: neither side waits out its own time-outs
        # (100 s for otty's receiver, longer for lrzsz's).
        for otty_sends, otty_cancels in ((True, False), (False, False), (True, True),
                                         (False, True)):
            with self.subTest(otty_sends=otty_sends, otty_cancels=otty_cancels):
                line = self.line(cps=960, delay_ms=100)
                source = self.scratch()
                with open(os.path.join(source, "big.bin"), "wb") as f:
                    f.write(file_bytes(40_000, seed=3))
                if otty_sends:
                    ours = self.otty(line.a, cwd=source)
                    choose_method(ours, b"Y")
                    transmit(ours, "big.bin")
                    ours.expect("Ready to send")
                    peer = Lrzsz(["rb"], line.b, cwd=self.scratch())
                else:
                    ours = self.otty(line.b)
                    choose_method(ours, b"Y")
                    receive(ours)
                    peer = Lrzsz(["sb", "-k", "big.bin"], line.a, cwd=source)
                self.addCleanup(peer.close)
                ours.expect("block #4" if otty_sends else "ACK block 4", timeout=LONG)
                if otty_cancels:
                    ours.type(ESC)
                    ours.expect("Aborted by operator", timeout=15)
                    # Ended by itself, not killed by the wait, and not as a success.
                    self.assertNotIn(peer.wait(20), (0, -signal.SIGKILL), peer.stderr())
                else:
                    peer.proc.send_signal(signal.SIGINT)
                    ours.expect("Cancelled by the far end", timeout=15)
                    peer.wait(LONG)
                ours.expect("No files sent." if otty_sends else "No files received.", timeout=15)

    def test_escape_during_xmodem_ends_sx_and_rx_too(self):
        # Without the CAN bytes sx and rx would wait out a minute and more.
        for otty_sends in (True, False):
            with self.subTest(otty_sends=otty_sends):
                line = self.line(cps=960, delay_ms=100)
                source = self.scratch()
                with open(os.path.join(source, "big.bin"), "wb") as f:
                    f.write(file_bytes(40_000, seed=4))
                if otty_sends:
                    ours = self.otty(line.a, cwd=source)
                    choose_method(ours, b"X")
                    transmit(ours, "big.bin")
                    peer = Lrzsz(["rx", "-c", "big.bin"], line.b, cwd=self.scratch())
                else:
                    ours = self.otty(line.b)
                    choose_method(ours, b"X")
                    receive(ours, "big.bin")
                    peer = Lrzsz(["sx", "big.bin"], line.a, cwd=source)
                self.addCleanup(peer.close)
                ours.expect("block #4" if otty_sends else "ACK block 4", timeout=LONG)
                ours.type(ESC)
                ours.expect("Aborted by operator", timeout=15)
                self.assertNotIn(peer.wait(10), (0, -signal.SIGKILL), peer.stderr())


if __name__ == "__main__":
    unittest.main()
