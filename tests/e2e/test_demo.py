"""The README's demo, run under tmux as a newcomer would: help, ask for a file, quit.

Runs ./scripts/demo.sh in a private tmux server, drives it with send-keys and reads
the screen with capture-pane. Checks that the demo shows the build's progress and
says when it is ready, that the help text shows, that a file asked for
with Escape A arrives intact, that keys reach the far end through "demo.sh far", that
Escape Q ends the demo with status 0, and that no process the demo started is left
behind.
"""

import os
import shutil
import subprocess
import tempfile
import time
import unittest

SOURCE = os.environ.get(
    "OTTY_SOURCE", os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
BUILD = os.environ.get("OTTY_BUILD", os.path.join(SOURCE, "build"))
SESSION = "demo"


def missing_dependency():
    if shutil.which("tmux") is None:
        return "tmux is not installed"
    for tool in ("otty", "linesim"):
        if not os.access(os.path.join(BUILD, tool), os.X_OK):
            return f"{tool} is not built in {BUILD}"
    return None


def processes_with(marker):
    """Pids of live processes whose environment holds the marker."""
    found = []
    needle = marker.encode()
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as env:
                if needle in env.read():
                    found.append(int(entry))
        except OSError:
            pass
    return found


class DemoTest(unittest.TestCase):
    def setUp(self):
        reason = missing_dependency()
        if reason:
            self.skipTest(reason)
        self.work = tempfile.mkdtemp(prefix="otty-demo-test-")
        self.demo_dir = os.path.join(self.work, "demo")
        self.socket = os.path.join(self.work, "tmux.sock")
        conf = os.path.join(self.work, "tmux.conf")
        with open(conf, "w") as f:
            f.write("set -g remain-on-exit on\nset -g history-limit 5000\nset -sg escape-time 0\n")
        self.marker = f"OTTY_DEMO_DIR={self.demo_dir}"
        command = (f"env OTTY_BUILD='{BUILD}' OTTY_DEMO_DIR='{self.demo_dir}' "
                   "TERM=xterm LANG=C.UTF-8 ./scripts/demo.sh; echo \"demo status $?\"")
        self.tmux("-f", conf, "new-session", "-d", "-s", SESSION, "-x", "100", "-y", "40",
                  "-c", SOURCE, command)

    def tearDown(self):
        if hasattr(self, "socket"):
            subprocess.run(["tmux", "-S", self.socket, "kill-server"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.wait_until(lambda: not processes_with(self.marker), 10)
            shutil.rmtree(self.work, ignore_errors=True)

    def tmux(self, *args):
        return subprocess.run(["tmux", "-S", self.socket, *args], check=True,
                              capture_output=True, text=True).stdout

    def screen(self):
        return self.tmux("capture-pane", "-p", "-J", "-t", SESSION, "-S", "-5000")

    def pane(self, fmt):
        return self.tmux("display-message", "-p", "-t", SESSION, fmt).strip()

    @staticmethod
    def wait_until(condition, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if condition():
                return True
            time.sleep(0.05)
        return condition()

    def wait_for_text(self, text, seconds=30, count=1):
        if not self.wait_until(lambda: self.screen().count(text) >= count, seconds):
            self.fail(f"{text!r} did not show within {seconds} s; screen:\n{self.screen()}")

    def command(self, key):
        """Escape, then one command key, as the operator types them."""
        prompts = self.screen().count("Yes, Boss? ")
        self.tmux("send-keys", "-t", SESSION, "Escape")
        self.wait_for_text("Yes, Boss? ", count=prompts + 1)
        self.tmux("send-keys", "-t", SESSION, "-l", key)

    def test_help_then_ask_for_a_file_then_quit(self):
        self.wait_for_text("On line at 9600 baud, Boss!", seconds=240)
        # What the demo said while it built and started, before OTTY's banner.
        screen = self.screen()
        self.assertRegex(screen, r"demo: \[ *\d+%\] Built target otty\n")
        for line in ("demo: building otty and linesim", "demo: built.\n",
                     "demo: starting the virtual line", "demo: ready.\n"):
            self.assertIn(line, screen)
        self.assertLess(screen.index("demo: ready."), screen.index("On line at 9600"))

        self.command("?")
        for line in ("A - Ask for a file  (of OTTY only)", "G - Give a file     (to OTTY only)",
                     "Q - Quit", "<esc> - Send an ESCape"):
            self.wait_for_text(line)

        self.command("a")
        self.wait_for_text("Ask for what? ")
        self.tmux("send-keys", "-t", SESSION, "-l", "NEWS.TXT")
        self.tmux("send-keys", "-t", SESSION, "Enter")
        self.wait_for_text("One file received.", seconds=60)
        with open(os.path.join(SOURCE, "examples", "remote", "NEWS.TXT"), "rb") as f:
            sent = f.read()
        with open(os.path.join(self.demo_dir, "local", "NEWS.TXT"), "rb") as f:
            self.assertEqual(f.read(), sent)

        # The far end's keyboard, as the README's T and R walk-through uses it.
        env = dict(os.environ, OTTY_BUILD=BUILD, OTTY_DEMO_DIR=self.demo_dir)
        subprocess.run([os.path.join(SOURCE, "scripts", "demo.sh"), "far", "mx"], env=env,
                       check=True, timeout=30)
        log = os.path.join(self.demo_dir, "remote.log")

        def far_screen():
            with open(log, "rb") as f:
                return f.read()
        if not self.wait_until(lambda: b"Pick one: \x07XMODEM" in far_screen(), 30):
            self.fail(f"the far end took no keys; its screen:\n{far_screen()!r}")

        self.command("q")
        if not self.wait_until(lambda: self.pane("#{pane_dead}") == "1", 30):
            self.fail(f"the demo did not end after Quit; screen:\n{self.screen()}")
        self.wait_for_text("demo status ")
        self.assertIn("demo status 0", self.screen())
        self.assertEqual(processes_with(self.marker), [], "processes left behind by the demo")


if __name__ == "__main__":
    unittest.main()
