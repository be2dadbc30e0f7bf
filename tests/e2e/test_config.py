"""A bad configuration stops otty at start-up, cleanly.

Runs the real binary with its keyboard on a pseudo-terminal and its output streams on
pipes, in a home directory named by ORVIN. Each bad CONFIG.ORV must give exactly a line
feed, the message (and the file and line to blame) and a line feed on standard error, nothing on standard output, exit
status 1, SYSTEM.ORV byte for byte unchanged, no file left behind in the home or the start
directory, and the keyboard's terminal modes as they were.
"""

import os
import pty
import shutil
import subprocess
import tempfile
import termios
import unittest

SOURCE = os.environ.get(
    "OTTY_SOURCE", os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
BUILD = os.environ.get("OTTY_BUILD", os.path.join(SOURCE, "build"))
OTTY = os.environ.get("OTTY_BIN", os.path.join(BUILD, "otty"))

STATE = bytes(range(256)) + b"not a valid state"  # any bytes: they must survive

# A refused line is named on a second line, with its file and number.
CASES = [
    ("missing file", None, 'Cannot read configuration file "{home}/CONFIG.ORV"'),
    ("unknown verb", "NODE 5/4\r\nfoo 1\r\n",
     "FOO is not a valid config verb\nIn {home}/CONFIG.ORV, line 2"),
    ("bad event", "EVENT A ALL 1:00\r\nEVENT A MOX 1:00\r\n",
     "Event #2 - MOX is not a day of the week\nIn {home}/CONFIG.ORV, line 2"),
    ("bad port", "COM 3\n", "COM port must be 1 or 2\nIn {home}/CONFIG.ORV, line 1"),
    ("line too long", "BANNER " + "b" * 120 + "\n",
     "Line too long in config file:\nBANNER " + "b" * 92 + "\nIn {home}/CONFIG.ORV, line 1"),
]


def snapshot(directory):
    files = {}
    for root, _, names in os.walk(directory):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, directory)] = f.read()
    return files


class BadConfigTest(unittest.TestCase):
    def setUp(self):
        if not os.access(OTTY, os.X_OK):
            self.skipTest(f"otty is not built at {OTTY}")
        self.work = tempfile.mkdtemp(prefix="otty-config-test-")
        self.home = os.path.join(self.work, "home")
        self.start = os.path.join(self.work, "start")
        os.mkdir(self.home)
        os.mkdir(self.start)
        with open(os.path.join(self.start, "keep.txt"), "wb") as f:
            f.write(b"a file in the start directory\n")

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def run_otty(self, orvin=None):
        """orvin: ORVIN's value, the home directory by default; False leaves it unset."""
        master, slave = pty.openpty()
        try:
            modes_before = termios.tcgetattr(slave)
            env = dict(os.environ, ORVIN=self.home if orvin is None else orvin or "",
                       OTTY_COM1=os.path.join(self.work, "no-such-port"))
            if orvin is False:
                del env["ORVIN"]
            proc = subprocess.Popen([OTTY], cwd=self.start, env=env, stdin=slave,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            try:
                out, err = proc.communicate(timeout=20)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.communicate()
                self.fail("otty did not end after a fatal configuration error")
            modes_after = termios.tcgetattr(slave)
        finally:
            os.close(master)
            os.close(slave)
        return proc.returncode, out, err, modes_before, modes_after

    def test_each_bad_configuration(self):
        for name, text, message in CASES:
            with self.subTest(name):
                for leftover in os.listdir(self.home):
                    os.remove(os.path.join(self.home, leftover))
                with open(os.path.join(self.home, "SYSTEM.ORV"), "wb") as f:
                    f.write(STATE)
                if text is not None:
                    with open(os.path.join(self.home, "CONFIG.ORV"), "w", newline="") as f:
                        f.write(text)
                home_before = snapshot(self.home)
                start_before = snapshot(self.start)

                status, out, err, modes_before, modes_after = self.run_otty()

                message = message.format(home=os.path.realpath(self.home))
                self.assertEqual(err, ("\n" + message + "\n").encode())
                self.assertEqual(out, b"")
                self.assertEqual(status, 1)
                self.assertEqual(snapshot(self.home), home_before)
                self.assertEqual(snapshot(self.start), start_before)
                self.assertEqual(modes_after, modes_before)

    def test_the_missing_file_is_named_with_the_directory_and_why(self):
        """With ORVIN unset, empty or naming no directory, OTTY looks in the start
        directory and says so, and how to put it right."""
        looked = f'Cannot read configuration file "{os.path.realpath(self.start)}/CONFIG.ORV"'
        set_it = " Set ORVIN to the directory that holds CONFIG.ORV."
        started = ", so OTTY looked in the directory it was started in."
        cases = [
            (False, "ORVIN is not set" + started + set_it),
            ("", "ORVIN is empty" + started + set_it),
            (os.path.join(self.work, "nowhere"),
             f'ORVIN is "{self.work}/nowhere", which is not a directory' + started + set_it),
            ("~/orvin", 'ORVIN is "~/orvin", which is not a directory' + started + set_it
             + " The shell expands ~ only where it stands outside quotes."),
        ]
        for orvin, why in cases:
            with self.subTest(orvin=orvin):
                status, out, err, _, _ = self.run_otty(orvin)
                self.assertEqual(err.decode(), f"\n{looked}\n{why}\n")
                self.assertEqual((status, out), (1, b""))


if __name__ == "__main__":
    unittest.main()
