"""Scripts on the real binary: a script run with X stopped by Escape or ending
in an error that names its file and line."""

import os
import unittest

from harness import ESC, Otty, cpu_seconds_of, ensure_built


def write(path, data):
    with open(path, "wb") as f:
        f.write(data.encode() if isinstance(data, str) else data)


class KeyTest(unittest.TestCase):
    """X in command mode, with a person at the keys."""

    def setUp(self):
        ensure_built(self)
        self.otty = Otty()
        self.addCleanup(self.otty.close)
        self.otty.expect("Boss!\r\n")
        self.otty.wait_for_raw()

    def run_script(self, text):
        path = os.path.join(self.otty.cwd, "s.lua")
        write(path, text)
        self.otty.type(ESC + b"x")
        self.otty.expect("Script? ")
        self.otty.type(b"s.lua\r")

    def test_escape_stops_a_script_waiting_on_expect_without_spinning(self):
        self.run_script("otty.send('ready\\r')\notty.expect('never', 100)\nprint('not stopped')\n")
        self.otty.line_expect(b"ready\r")
        before = cpu_seconds_of(self.otty.proc.pid)
        self.otty.expect_quiet(1.0)
        self.assertLess(cpu_seconds_of(self.otty.proc.pid) - before, 0.05)
        self.otty.type(ESC)
        self.otty.expect("Script stopped\r\n", timeout=1.0)
        # Back in terminal mode: keys go to the line again.
        self.otty.type(b"k")
        self.otty.line_expect(b"k")
        self.assertNotIn(b"not stopped", self.otty.screen)

    def test_error_names_the_file_and_line(self):
        self.run_script("\nlocal n = nil\nprint(n + 1)\n")
        self.otty.expect("Script error: s.lua:3: attempt to perform arithmetic on a nil value "
                         "(local 'n')\r\n")


if __name__ == "__main__":
    unittest.main()
