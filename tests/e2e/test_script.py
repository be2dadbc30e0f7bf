"""Scripts on the real binary: the bootloader example run with --batch against a
scripted board on a pseudo-terminal, the soak example against a device's shell
running lrzsz, the login example against a telnet board, and a script run with
X stopped by Escape or ending in an error that names its file and line."""

import os
import shutil
import subprocess
import tempfile
import tty
import unittest

from harness import ESC, OTTY_BIN, SOURCE, Otty, cpu_seconds_of, ensure_built
from script_board import Board
from script_peers import LoginBoard, ShellDevice

EXAMPLES = os.path.join(SOURCE, "examples", "scripts")
EXAMPLE = os.path.join(EXAMPLES, "bootloader.lua")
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


@unittest.skipUnless(shutil.which("rz") and shutil.which("sz"), "lrzsz (rz, sz) is not installed")
class SoakExampleTest(unittest.TestCase):
    def test_soak_counts_a_round_whose_file_came_back_changed_and_exits_1(self):
        ensure_built(self)
        work = tempfile.mkdtemp(prefix="otty-soak-")
        self.addCleanup(shutil.rmtree, work, True)
        for sub in ("home", "soak", "device"):
            os.makedirs(os.path.join(work, sub))
        write(os.path.join(work, "home", "CONFIG.ORV"), "BAUD 115200\r\n")
        payload = os.urandom(20000)
        write(os.path.join(work, "soak", "test.bin"), payload)
        sends = []

        def spoil(path):  # the first copy that goes back has one byte changed
            sends.append(path)
            if len(sends) == 1:
                with open(path, "r+b") as f:
                    f.write(b"\0" if payload[0] else b"\1")

        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        tty.setraw(slave)
        device = ShellDevice(master, os.path.join(work, "device"), spoil)
        env = dict(os.environ, ORVIN=os.path.join(work, "home"), OTTY_COM1=os.ttyname(slave),
                   OTTY_CARRIER="on", FILE="soak/test.bin", ROUNDS="2")
        done = subprocess.run([OTTY_BIN, "--script", os.path.join(EXAMPLES, "soak.lua"), "--batch"],
                              cwd=work, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=60)
        os.close(slave)
        device.join(5)
        out = done.stdout
        self.assertEqual(device.commands, ["rz", "sz test.bin"] * 2, out[-800:])
        self.assertIn(b"soak: round 1 of 2, 1 failed", out)
        self.assertIn(b"soak: round 2 of 2, 1 failed", out)
        self.assertEqual(done.returncode, 1, out[-800:])
        with open(os.path.join(work, "test.bin"), "rb") as f:
            self.assertEqual(f.read(), payload)  # the last round's copy came back whole


class LoginExampleTest(unittest.TestCase):
    """The telnet login, its password from the environment."""

    def setUp(self):
        ensure_built(self)
        self.board = LoginBoard("tester", "pa55 word")
        self.addCleanup(self.board.close)
        self.home = tempfile.mkdtemp(prefix="otty-login-")
        self.addCleanup(shutil.rmtree, self.home, True)

    def login(self, **env):
        full_env = dict(os.environ, ORVIN=self.home, BOARD_USER="tester")
        full_env.pop("BOARD_PASSWORD", None)
        full_env.update(env)
        done = subprocess.run([OTTY_BIN, "--script", os.path.join(EXAMPLES, "telnet_login.lua"),
                               "--batch", f"telnet://127.0.0.1:{self.board.port}"],
                              cwd=self.home, env=full_env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
        return done.returncode, done.stdout

    def test_logs_in_with_the_password_from_the_environment_and_never_shows_it(self):
        status, out = self.login(BOARD_PASSWORD="pa55 word")
        self.assertEqual(self.board.logins, [("tester", "pa55 word")], out)
        self.assertIn(b"Welcome to the board", out)
        self.assertIn(b"telnet_login: logged in as tester", out)
        self.assertNotIn(b"pa55", out)
        self.assertEqual(status, 0, out)

    def test_without_a_password_it_says_so_and_exits_1(self):
        status, out = self.login()
        self.assertIn(b"telnet_login: set BOARD_PASSWORD", out)
        self.assertEqual(self.board.logins, [])
        self.assertEqual(status, 1, out)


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
        self.otty.expect("s.lua\r\n")  # the reply's echo, before the script's own output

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
