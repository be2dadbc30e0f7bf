"""The command line: a start with LINE and no home, --wait for a device that appears
later, and what a wrong option, line form or environment value gives."""

import os
import shutil
import subprocess
import tempfile
import termios
import time
import unittest

from harness import ESC, OTTY_BIN, Otty, ensure_built


def run_otty(args, env=None, home=None):
    """otty with no terminal, for what it says before it would open a line."""
    full_env = {k: v for k, v in os.environ.items() if not k.startswith("OTTY_")}
    full_env.update(env or {})
    if home is not None:
        full_env["ORVIN"] = home
    return subprocess.run([OTTY_BIN] + args, env=full_env, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=20)


class CommandLineTest(unittest.TestCase):
    def setUp(self):
        ensure_built(self)
        self.work = tempfile.mkdtemp(prefix="otty-cmdline-")
        self.addCleanup(shutil.rmtree, self.work, True)

    def test_a_line_and_no_home_runs_on_defaults(self):
        # OTTY_COM1 names something else: LINE wins over it.
        otty = Otty(config=None, args=["--carrier", "on", "{line}"],
                    env={"OTTY_COM1": "/dev/otty-no-such-port"})
        self.addCleanup(otty.close)
        otty.expect(b"On line at 115200 baud, Boss!\r\n\r\n"
                    + b"No CONFIG.ORV in " + os.path.realpath(otty.home).encode()
                    + b": running with defaults\r\n")
        self.assertEqual(otty.line_mode()[5], termios.B115200)
        otty.wait_for_raw()
        otty.type(b"at\r")
        otty.line_expect(b"at\r")
        otty.line_send(b"OK\n")
        otty.expect(b"OK\r\n")
        otty.type(ESC + b"q")
        self.assertEqual(otty.wait(), 0)
        self.assertFalse(os.path.exists(os.path.join(otty.home, "SYSTEM.ORV")))

    def test_options_win_over_the_configuration(self):
        otty = Otty(config="BAUD 2400\r\n", args=["-b", "9600", "{line}"])
        self.addCleanup(otty.close)
        otty.expect(b"On line at 9600 baud, Boss!")
        self.assertNotIn(b"No CONFIG.ORV", otty.screen)
        otty.wait_for_raw()
        otty.type(ESC + b"q")
        self.assertEqual(otty.wait(), 0)

    def test_framing_and_log_reach_the_line_and_the_disk(self):
        log = os.path.join(self.work, "session.log")
        otty = Otty(args=["--framing", "7E1", "-l", log, "{line}"])
        self.addCleanup(otty.close)
        # A pseudo-terminal keeps 8 data bits: asked for 7E1, it says no.
        otty.expect(f"serial port {otty.line_name} refused 7E1")
        otty.expect(b"Boss!")
        self.assertTrue(os.path.exists(log))
        otty.wait_for_raw()
        otty.type(ESC + b"q")
        self.assertEqual(otty.wait(), 0)

    def test_wrong_options_and_values(self):
        usage = b"Usage: otty [OPTIONS] [LINE]  (otty --help lists them)\n"
        for args, first_line in (
                (["--flow", "hardware", "/dev/ttyUSB0"],
                 b'otty: --flow "hardware": give none, rtscts or xonxoff\n'),
                (["-q"], b"otty: unknown option -q\n"),
                (["modem:junk"], b'otty: "modem:junk" is not a line OTTY knows: give a device'
                                 b" (/dev/ttyUSB0), telnet://HOST[:PORT], rfc2217://HOST:PORT,"
                                 b" tcp://HOST:PORT or modem:\n")):
            with self.subTest(args=args):
                done = run_otty(args)
                self.assertEqual((done.returncode, done.stdout), (2, b""))
                self.assertEqual(done.stderr, first_line + usage)

    def test_unknown_environment_values_and_line_forms_are_refused_alike(self):
        home = os.path.join(self.work, "home")
        os.mkdir(home)
        with open(os.path.join(home, "CONFIG.ORV"), "w") as f:
            f.write("BAUD 9600\n")
        for env, message in (
                ({"OTTY_CHARSET": "latin1"}, b'OTTY_CHARSET is "latin1"; it must be cp437 or raw.'),
                ({"OTTY_ZMODEM_AUTO": "maybe"},
                 b'OTTY_ZMODEM_AUTO is "maybe"; it must be on, off, yes, no, 1 or 0.'),
                ({"OTTY_FLOW": "hardware"},
                 b'OTTY_FLOW is "hardware"; it must be none, rtscts or xonxoff.'),
                ({"OTTY_COM1": "ftp://x"}, b'OTTY_COM1: "ftp://x" is not a line OTTY knows')):
            with self.subTest(env=env):
                done = run_otty([], env=env, home=home)
                self.assertEqual(done.returncode, 1)
                self.assertTrue(done.stdout.startswith(message), done.stdout)

    def test_a_bad_configuration_line_is_named_with_its_file_and_number(self):
        home = os.path.join(self.work, "home")
        os.mkdir(home)
        with open(os.path.join(home, "CONFIG.ORV"), "w") as f:
            f.write("; speed\nBAUD fast\n")
        done = run_otty(["/dev/ttyUSB0"], home=home)
        self.assertEqual(done.returncode, 1)
        path = os.path.join(os.path.realpath(home), "CONFIG.ORV")
        self.assertEqual(done.stderr,
                         f"\nfast is not a valid baud rate\nIn {path}, line 2\n".encode())


class WaitTest(unittest.TestCase):
    """--wait: the device appears 2 s after the start, as a socat pty link."""

    def setUp(self):
        ensure_built(self)
        if shutil.which("socat") is None:
            self.skipTest("socat is not installed")
        self.work = tempfile.mkdtemp(prefix="otty-wait-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.link = os.path.join(self.work, "ttyLATE")

    def test_waits_for_the_device_then_opens_it(self):
        otty = Otty(line_path=self.link, config=None, args=["-w", "--carrier", "on", self.link])
        self.addCleanup(otty.close)
        otty.expect(f"Waiting for {self.link} ...\r\n")
        otty.wait_for_raw()
        started = time.monotonic()
        # The keyboard works meanwhile: Escape opens command mode and Escape
        # sends nothing anywhere.
        otty.type(ESC)
        otty.expect(b"Yes, Boss? ")
        otty.type(ESC)
        # Something that is no serial device takes the name first: said once, then
        # still waited for.
        with open(self.link, "w"):
            pass
        otty.expect(f"{self.link} is not a serial device.")
        time.sleep(max(0.0, 2.0 - (time.monotonic() - started)))
        self.assertEqual(otty.screen.count(b"is not a serial device"), 1)
        os.remove(self.link)
        # A far end that echoes: what is typed comes back on the screen.
        socat = subprocess.Popen(["socat", f"pty,link={self.link},raw,echo=0", "exec:cat"],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(socat.wait, 5)
        self.addCleanup(socat.terminate)
        otty.expect(f"Line open: {self.link}\r\n")
        otty.type(b"hello")
        otty.expect(b"hello")
        otty.type(ESC + b"q")
        self.assertEqual(otty.wait(), 0)

    def test_escape_q_quits_while_waiting(self):
        otty = Otty(line_path=self.link, config=None, args=["--wait", self.link])
        self.addCleanup(otty.close)
        otty.expect(f"Waiting for {self.link} ...\r\n")
        otty.wait_for_raw()
        otty.type(ESC + b"q")
        self.assertEqual(otty.wait(), 0)
        self.assertTrue(otty.terminal_restored())

    def test_without_wait_a_missing_device_ends_at_once(self):
        otty = Otty(line_path=self.link, config=None, args=[self.link])
        self.addCleanup(otty.close)
        otty.expect(f"Cannot open {self.link}: No such file or directory.")
        self.assertEqual(otty.wait(), 1)


if __name__ == "__main__":
    unittest.main()
