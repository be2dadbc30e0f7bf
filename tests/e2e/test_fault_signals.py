"""SIGTERM and SIGHUP at the command prompt, at a typed reply line and in the
middle of a transfer, and fault signals sent from outside: otty ends by the
signal with the terminal restored, and a file being received leaves the old
file as it was."""

import os
import signal
import unittest

from fault_util import OLD, batch_files, read, start
from harness import ESC, Otty, ensure_built
from transfer_util import LineSim, receive, scratch_dir, transmit

SIGNALS = (signal.SIGTERM, signal.SIGHUP)


class SignalTest(unittest.TestCase):
    def setUp(self):
        ensure_built(self)

    def assert_ended_by(self, otty, number):
        self.assertEqual(otty.wait(10), -number)
        self.assertTrue(otty.terminal_restored(), signal.Signals(number).name)

    def test_signal_at_the_command_prompt_and_at_a_reply_line(self):
        # The prompt waits for one raw key; the reply line is read cooked, with echo.
        prompts = ((b"", b"Yes, Boss? "), (b"T", b"Transmit what? "))
        for number in SIGNALS:
            for keys, prompt in prompts:
                with self.subTest(signal=signal.Signals(number).name, prompt=prompt), Otty() as otty:
                    otty.expect("Boss!\r\n")
                    otty.wait_for_raw()
                    otty.type(ESC + keys)
                    otty.expect(prompt)
                    otty.signal(number)
                    self.assert_ended_by(otty, number)

    def test_a_keyboard_terminal_that_goes_away_ends_otty_as_its_hang_up(self):
        # Not its controlling terminal, so no SIGHUP comes from the kernel:
        # left running, such an otty held its line and read others' keys.
        keys_master, keys_slave = os.openpty()
        try:
            with Otty(stdin=keys_slave) as otty:
                otty.expect("Boss!\r\n")
                os.close(keys_master)
                keys_master = None
                self.assertEqual(otty.wait(10), -signal.SIGHUP)
        finally:
            os.close(keys_slave)
            if keys_master is not None:
                os.close(keys_master)

    def test_fault_signal_sent_from_outside_ends_otty(self):
        # Not only a real fault: a fault signal that was merely sent must end
        # otty too, by that signal, with the terminal restored.
        # A sanitizer build would catch these signals itself and abort.
        asan = os.environ.get("ASAN_OPTIONS", "")
        env = {"ASAN_OPTIONS": asan + ":handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0"}
        for number in (signal.SIGSEGV, signal.SIGBUS, signal.SIGFPE, signal.SIGILL):
            with self.subTest(signal=signal.Signals(number).name), Otty(env=env) as otty:
                otty.expect("Boss!\r\n")
                otty.wait_for_raw()
                otty.signal(number)
                self.assert_ended_by(otty, number)

    def test_signal_in_the_middle_of_a_transfer(self):
        for to_sender, to_receiver in (SIGNALS, reversed(SIGNALS)):
            with self.subTest(sender=to_sender.name, receiver=to_receiver.name):
                line = LineSim(cps=960)
                self.addCleanup(line.close)
                source, target = scratch_dir(), scratch_dir()
                batch_files(source, target)
                sender = start(line.a, source)
                self.addCleanup(sender.close)
                receiver = start(line.b, target)
                self.addCleanup(receiver.close)
                transmit(sender, "BIG.DAT")
                receive(receiver)
                receiver.expect("ACK block 3 ", timeout=30)
                receiver.signal(to_receiver)
                sender.signal(to_sender)
                self.assert_ended_by(receiver, to_receiver)
                self.assert_ended_by(sender, to_sender)
                self.assertEqual(read(target, "BIG.DAT"), OLD)


if __name__ == "__main__":
    unittest.main()
