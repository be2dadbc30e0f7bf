"""otty as a terminal: banner, line to screen, keys to line, command mode, Quit,
signals, a missing device, a keyboard that is not a terminal, a far end that goes
away, and the PC character set."""

import os
import signal
import termios
import time
import unittest

from harness import DOWN, ESC, F1, UP, Otty, ensure_built

BANNER = (rb"Orv TTY; Version 1\.02, created on \d\d/\d\d/\d\d at \d\d:\d\d:\d\d\r\n"
          rb"\r\nOn line at \d+ baud, Boss!\r\n\r\n")
HELP = (b"Commands:\r\n\r\nQ - Quit\r\nC - Call someone\r\nR - Receive a file\r\n"
        b"T - Transmit a file\r\nM - Method of file transfer\r\n"
        b"A - Ask for a file  (of OTTY only)\r\nG - Give a file     (to OTTY only)\r\n"
        b"B - Set baud rate\r\nH - Hang up\r\nD - Disable remote\r\nE - Enable remote\r\n"
        b"<esc> - Send an ESCape\r\n\r\n")
IDLE_CPU_LIMIT = 0.05  # seconds of CPU over one second of idling


class TerminalTest(unittest.TestCase):
    def setUp(self):
        ensure_built(self)

    def start(self, **kwargs):
        otty = Otty(**kwargs)
        self.addCleanup(otty.close)
        otty.expect(BANNER, regex=True)
        otty.wait_for_raw()
        return otty

    def quit(self, otty):
        otty.type(ESC + b"q")
        otty.expect(b"Yes, Boss? Quit\r\n")
        self.assertEqual(otty.wait(), 0)
        self.assertTrue(otty.terminal_restored())

    def test_line_bytes_show_and_cr_lf_shows_as_cr_cr_lf(self):
        otty = self.start()
        otty.line_send(b"hello\r\nworld\nend")
        otty.expect(b"hello\r\r\nworld\r\nend")
        self.quit(otty)

    def test_keys_go_to_the_line_unechoed_and_ctrl_c_is_a_key(self):
        otty = self.start()
        otty.type(b"atdt\r\x03")
        otty.line_expect(b"atdt\r\x03")
        self.assertIsNone(otty.proc.poll())
        otty.type(UP + DOWN + F1 + b"z")  # each function or cursor key: one NUL
        otty.line_expect(b"z")
        self.assertEqual(otty.line_received, b"atdt\r\x03\x00\x00\x00z")
        self.assertNotIn(b"atdt", otty.screen)
        self.quit(otty)

    def test_escape_escape_sends_one_escape(self):
        otty = self.start()
        otty.type(ESC)
        otty.expect(b"\r\nYes, Boss? ")
        otty.type(ESC)
        otty.expect(b"Escape\r\n")
        otty.type(ESC + ESC + b"z")  # typed together, still two Escape keys
        otty.expect(b"Escape\r\n")
        otty.line_expect(b"z")
        self.assertEqual(otty.line_received, b"\x1b\x1bz")
        self.quit(otty)

    def test_help_and_unknown_commands(self):
        otty = self.start()
        otty.type(ESC + b"?")
        otty.expect(b"Yes, Boss? " + HELP)
        otty.type(ESC + UP)
        otty.expect(b"Yes, Boss? I dunno what that means.\r\n")
        self.quit(otty)

    def test_quit_restores_the_terminal_and_leaves_dtr_up(self):
        otty = self.start()
        self.quit(otty)
        # A pseudo-terminal has no DTR to read; HUPCL clear is what keeps DTR up
        # when the device closes.
        self.assertEqual(otty.line_mode()[2] & termios.HUPCL, 0)

    def test_reply_line_is_typed_with_echo_then_keys_are_raw_again(self):
        otty = self.start()
        otty.type(ESC + b"b")
        otty.expect(b"Baud rate? ")
        otty.type(b"2400\r")
        otty.expect(b"2400\r\n")  # the terminal's own echo
        otty.wait_for_raw()
        # The speed is set just after raw mode returns: wait for it, do not race it.
        deadline = time.monotonic() + 5
        while otty.line_mode()[5] != termios.B2400 and time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertEqual(otty.line_mode()[5], termios.B2400)  # the output speed
        otty.type(b"x")
        otty.line_expect(b"x")
        self.quit(otty)

    def test_sigterm_and_sighup_restore_the_terminal_and_end(self):
        for number in (signal.SIGTERM, signal.SIGHUP):
            otty = self.start()
            self.assertTrue(otty.terminal_raw())
            otty.signal(number)
            self.assertEqual(otty.wait(), -number)
            self.assertTrue(otty.terminal_restored(), number)

    def test_a_device_that_cannot_open_is_a_clear_error(self):
        with Otty(env={"OTTY_COM1": "/nonexistent/ttyQ9"}) as otty:
            self.assertNotEqual(otty.wait(), 0)
            otty.expect(b"/nonexistent/ttyQ9")
            self.assertIn(b"OTTY_COM1", otty.screen)
            self.assertTrue(otty.terminal_restored())

    def test_keyboard_that_is_not_a_terminal_never_spins(self):
        with open(os.devnull, "rb") as nothing:
            otty = Otty(stdin=nothing)
            self.addCleanup(otty.close)
            otty.expect(BANNER, regex=True)
            otty.line_send(b"still shown\n")
            otty.expect(b"still shown\r\n")
            before = otty.cpu_seconds()
            otty.expect_quiet(1.0)
            self.assertLess(otty.cpu_seconds() - before, IDLE_CPU_LIMIT)
            otty.signal(signal.SIGTERM)
            self.assertEqual(otty.wait(), -signal.SIGTERM)

    def test_far_end_gone_keeps_the_loop_idle_and_working(self):
        otty = self.start()
        otty.line_send(b"bye\n")
        otty.expect(b"bye\r\n")
        otty.close_line()
        otty.expect(b"\r\nLine lost: " + otty.line_name.encode() +
                    b" (No such device); a pseudo-terminal does not come back: "
                    b"Escape N connects a line\r\n")
        before = otty.cpu_seconds()
        otty.expect_quiet(1.0)
        self.assertLess(otty.cpu_seconds() - before, IDLE_CPU_LIMIT)
        otty.type(b"typed into the void")
        otty.type(ESC + b"?")
        otty.expect(HELP)
        self.quit(otty)

    def test_enter_and_escape_leave_the_method_dialogue_keeping_the_method(self):
        otty = self.start()
        for key in (b"\r", ESC, b"\n"):
            otty.type(ESC + b"m")
            otty.expect(b"Method is now Halyxlink\r\n")
            otty.expect(b"Pick one: ")
            otty.type(key)
            otty.expect(b"\x07Halyxlink\r\n")
        otty.type(b"still a terminal")
        otty.line_expect(b"still a terminal")
        self.assertNotIn(ESC, otty.line_received)
        self.quit(otty)

    def test_transmit_names_what_matches_nothing_and_sends_no_file(self):
        otty = self.start()
        otty.type(ESC + b"t")
        otty.expect(b"Transmit what? ")
        otty.type(b"NOSUCH.TXT\r")
        otty.expect(b"No file matches NOSUCH.TXT\r\n")
        otty.line_send(b"C")  # a receiver asking for the batch gets its end
        otty.line_expect(b"\x04")
        otty.line_send(b"\x06")
        otty.expect(b"No files sent.\r\n")
        self.assertEqual(otty.line_received, b"\x04")
        self.quit(otty)

    def test_hang_up_without_a_carrier_signal_says_nothing_alarming(self):
        for carrier in ("on", "auto"):  # a pseudo-terminal has no modem lines
            with self.subTest(carrier=carrier):
                otty = self.start(env={"OTTY_CARRIER": carrier})
                otty.type(ESC + b"h")
                otty.expect(b"Yes, Boss? Hang up\r\nOkay, Boss!\r\n", timeout=10)
                self.assertNotIn(b"Unable", otty.screen)
                self.quit(otty)

    def test_pc_characters_show_as_utf8_and_typed_utf8_goes_as_pc_bytes(self):
        otty = self.start(env={"LC_ALL": "C.UTF-8"})
        otty.line_send(b"\x82\xc9\xcd\xbb\x01\x1b[0m")
        otty.expect("é╔═╗☺\x1b[0m")
        otty.type("é░")
        otty.line_expect(b"\x82\xb0")
        self.quit(otty)

    def test_raw_charset_changes_the_screen_only(self):
        otty = self.start(env={"LC_ALL": "C.UTF-8", "OTTY_CHARSET": "raw"})
        otty.line_send(b"\x82\xc9\x01!")
        otty.expect(b"\x82\xc9\x01!")
        otty.type("é░")
        otty.line_expect(b"\x82\xb0")
        self.quit(otty)


if __name__ == "__main__":
    unittest.main()
