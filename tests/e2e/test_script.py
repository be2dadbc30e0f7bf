"""Scripts on the real binary: the bootloader example run with --batch against a
scripted board on a pseudo-terminal, and a script run with X stopped by Escape
or ending in an error that names its file and line."""

import os
import shutil
import subprocess
import tempfile
import tty
import unittest

from harness import ESC, OTTY_BIN, SOURCE, Otty, cpu_seconds_of, ensure_built
from script_board import Board

EXAMPLE = os.path.join(SOURCE, "examples", "scripts", "bootloader.lua")
IMAGE = bytes((i * 7 + i // 251) & 0xFF for i in range(5000))  # blocks of 1024 and a tail


def write(path, data):
    with open(path, "wb") as f:
        f.write(data.encode() if isinstance(data, str) else data)


class BatchTest(unittest.TestCase):
    """otty --script FILE --batch: no keyboard, the screen on standard output."""

    def setUp(self):
        ensure_built(self)
        self.dir = tempfile.mkdtemp(prefix="otty-script-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        os.makedirs(os.path.join(self.dir, "home"))
        write(os.path.join(self.dir, "home", "CONFIG.ORV"), "BAUD 115200\r\n")
        write(os.path.join(self.dir, "image.bin"), IMAGE)

    def run_batch(self, script, board_expects, env=None):
        """Runs script against a board; (exit status, standard output, board)."""
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        tty.setraw(slave)  # no echo of the board's own words before otty opens the line
        board = Board(master, board_expects)
        full_env = dict(os.environ, ORVIN=os.path.join(self.dir, "home"),
                        OTTY_COM1=os.ttyname(slave), OTTY_CARRIER="on", IMAGE="image.bin")
        full_env.update(env or {})
        done = subprocess.run([OTTY_BIN, "--script", script, "--batch"], cwd=self.dir,
                              env=full_env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=60)
        os.close(slave)  # the board's next read fails: it stops
        board.join(5)
        return done.returncode, done.stdout, board

    def test_bootloader_example_loads_the_image_and_exits_0(self):
        status, out, board = self.run_batch(EXAMPLE, IMAGE)
        self.assertEqual(board.received, IMAGE, out[-600:])
        self.assertIn(b"## Total Size = 0x00001388 = 5000 Bytes", out)
        self.assertIn(b"bootloader: image.bin loaded, 5000 bytes", out)
        self.assertEqual(status, 0, out[-600:])

    def test_bootloader_example_exits_1_when_the_board_says_the_load_failed(self):
        status, out, board = self.run_batch(EXAMPLE, IMAGE[:-1] + b"?")
        self.assertEqual(board.received, IMAGE)
        self.assertIn(b"bootloader: the board says the load failed: 5000 bytes that are not "
                      b"the image", out)
        self.assertEqual(status, 1, out[-600:])

    def test_error_names_the_file_and_line_and_exits_2(self):
        script = os.path.join(self.dir, "broken.lua")
        write(script, "otty.expect('autoboot')\notty.send(nil)\n")
        status, out, _ = self.run_batch(script, IMAGE)
        self.assertIn(f"Script error: {script}:2: bad argument #1 to 'send' (string expected, "
                      "got nil)".encode(), out)
        self.assertEqual(status, 2)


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
