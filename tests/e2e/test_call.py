"""The C command end to end: otty with the example home directory calls a node over
tools/linesim, a scripted modem on the far end answers BUSY once and then stays silent,
and Escape gives up. The screen shows the call's progress and the modem sees the dial
command with the number translated by the example's DIAL rules."""

import os
import shutil
import subprocess
import tempfile
import threading
import tty
import unittest

from harness import BUILD, ESC, SOURCE, Otty, ensure_built
from transfer_util import wait_until

LINESIM = os.path.join(BUILD, "linesim")
TIMEOUT = 20.0  # each hang-up takes about 3 s


class ScriptedModem(threading.Thread):
    """Reads dial commands from the far end of the line and answers each with the next
    of its replies (None: no answer)."""

    def __init__(self, path, replies):
        super().__init__(daemon=True)
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.fd)
        self.replies = list(replies)
        self.commands = []
        self.stopping = False
        self.start()

    def run(self):
        import select
        pending = b""
        while not self.stopping:
            ready, _, _ = select.select([self.fd], [], [], 0.05)
            if not ready:
                continue
            try:
                pending += os.read(self.fd, 1024)
            except OSError:
                return
            while b"\r" in pending:
                command, pending = pending.split(b"\r", 1)
                if not command.startswith(b"ATDT"):
                    continue
                self.commands.append(command + b"\r")
                reply = self.replies.pop(0) if self.replies else None
                if reply is not None:
                    os.write(self.fd, b"\r\n" + reply + b"\r\n")

    def stop(self):
        self.stopping = True
        self.join(1)
        os.close(self.fd)


class CallTest(unittest.TestCase):
    def setUp(self):
        ensure_built(self)
        if not os.access(LINESIM, os.X_OK):
            self.skipTest(f"linesim is not built at {LINESIM}")
        self.work = tempfile.mkdtemp(prefix="otty-call-test-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.home = os.path.join(self.work, "home")
        shutil.copytree(os.path.join(SOURCE, "examples", "home"), self.home)

        self.linesim = subprocess.Popen([LINESIM, "--time", "120"], stdout=subprocess.PIPE,
                                        text=True)
        self.addCleanup(self.stop_linesim)
        ends = dict(self.linesim.stdout.readline().split() for _ in range(2))
        self.modem = ScriptedModem(ends["B"], [b"BUSY"])
        self.addCleanup(self.modem.stop)
        # A pseudo-terminal has no DCD line: with dcd, carrier is never up.
        self.otty = Otty(home=self.home, line_path=ends["A"], env={"OTTY_CARRIER": "dcd"})
        self.addCleanup(self.otty.close)

    def stop_linesim(self):
        self.linesim.terminate()
        self.linesim.wait(5)
        self.linesim.stdout.close()

    def test_busy_node_then_escape(self):
        otty = self.otty
        otty.expect(b"Boss!\r\n", timeout=TIMEOUT)
        otty.wait_for_raw()
        otty.type(ESC + b"c")
        otty.expect(b"Yes, Boss? Call who? ")
        otty.type(b"100/2\r")
        attempt = (b"Calling 100/2, Far End OTTY of Riverside, Cedar Bend, MT\r\n"
                   b"Dialing 555-0112 at 9600 baud\r\n")
        otty.expect(attempt, timeout=TIMEOUT)
        otty.expect(b"Busy\r\n", timeout=TIMEOUT)
        otty.expect(attempt, timeout=TIMEOUT)  # dialed again; no answer this time
        # The screen says "Dialing" before the command has crossed the line.
        self.assertTrue(wait_until(lambda: len(self.modem.commands) == 2, TIMEOUT))
        otty.type(ESC)
        otty.expect(b"Aborted\r\n", timeout=TIMEOUT)
        self.assertEqual(self.modem.commands, [b"ATDT555-0112\r"] * 2)

        otty.type(ESC + b"q")
        otty.expect(b"Quit\r\n")
        self.assertEqual(otty.wait(), 0)
        self.assertTrue(otty.terminal_restored())


if __name__ == "__main__":
    unittest.main()
