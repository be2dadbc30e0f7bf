"""otty's XMODEM and YMODEM senders against lrzsz's rx and rb on real
pseudo-terminal pairs (socat pty,raw,echo=0), as a user reaches a board's
console. lrzsz flushes its input just after each reply, so a block that lands
in that moment is lost without an answer, and it flushes its output as it
leaves, so its last reply is often lost too: every run must still deliver the
file and end with "One file sent." Runs go side by side, each on a pair of
its own, so that enough of them to meet the gap take the time of one; then
otty to otty on a pair."""

import os
import shutil
import subprocess
import tempfile
import threading
import unittest

from transfer_util import (TransferTest, choose_method, file_bytes, have_lrzsz, padded, read,
                           receive, transmit, wait_until)

RUNS = 7  # of each method
SIZES = {b"X": 20_000, b"Y": 60_000}
LIMIT = 150  # seconds for a run that meets the gap more than once, under load


def have_socat():
    return shutil.which("socat") is not None


class PtyPair:
    """Two linked pseudo-terminals; b is held open between the programs that
    use it, so that socat does not end when one of them closes it."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="otty-pty-")
        self.a = os.path.join(self.dir, "a")
        self.b = os.path.join(self.dir, "b")
        self.proc = subprocess.Popen(
            ["socat", f"pty,raw,echo=0,link={self.a}", f"pty,raw,echo=0,link={self.b}"],
            stderr=subprocess.DEVNULL)
        if not wait_until(lambda: os.path.exists(self.a) and os.path.exists(self.b), 10):
            raise RuntimeError("socat made no pseudo-terminals")
        self.hold = os.open(self.b, os.O_RDWR | os.O_NOCTTY)

    def close(self):
        os.close(self.hold)
        self.proc.terminate()
        self.proc.wait(5)
        shutil.rmtree(self.dir, True)


@unittest.skipUnless(have_lrzsz() and have_socat(), "lrzsz or socat is not installed")
class PseudoTerminalTest(TransferTest):
    def pair(self):
        pair = PtyPair()
        self.addCleanup(pair.close)
        return pair

    def run_against_lrzsz(self, method, index, outcome):
        """One file from otty to rx or rb on a pair of its own; outcome[index]
        becomes None when it arrived whole, else what went wrong."""
        pair = self.pair()
        source, target = self.scratch(), self.scratch()
        data = file_bytes(SIZES[method], seed=index + 1)
        with open(os.path.join(source, "f.bin"), "wb") as f:
            f.write(data)
        otty = self.otty(pair.a, cwd=source)
        choose_method(otty, method)
        args = ["rb"] if method == b"Y" else ["rx"] + (["-c"] if index % 2 else []) + ["f.bin"]
        peer = subprocess.Popen(args, stdin=pair.hold, stdout=pair.hold,
                                stderr=subprocess.PIPE, cwd=target)
        self.addCleanup(peer.stderr.close)
        transmit(otty, "f.bin")
        try:
            otty.expect("One file sent.\r\n", timeout=LIMIT)
            code = peer.wait(LIMIT)
            got = read(os.path.join(target, "f.bin"))
            wanted = padded(data) if method == b"X" else data
            outcome[index] = None if code == 0 and got == wanted else f"exit {code}, bytes differ"
        except Exception as e:  # noqa: BLE001 (reported with the run's screen)
            outcome[index] = f"{e!r}: {otty.screen[-300:]!r}"
        finally:
            if peer.poll() is None:
                peer.kill()
                peer.wait()

    def test_otty_sends_to_rx_and_rb_on_pseudo_terminals(self):
        runs = [(method, i) for method in (b"X", b"Y") for i in range(RUNS)]
        outcome = [f"{method} run {i} did not end" for method, i in runs]
        threads = [
            threading.Thread(target=self.run_against_lrzsz, args=(method, n, outcome),
                             daemon=True) for n, (method, _) in enumerate(runs)
        ]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(LIMIT + 30)
        for (method, i), what in zip(runs, outcome):
            with self.subTest(method=method, run=i):
                self.assertIsNone(what)

    def test_otty_to_otty_on_a_pseudo_terminal_pair(self):
        for method in (b"Y", b"X"):
            with self.subTest(method=method):
                pair = self.pair()
                source = self.scratch()
                data = file_bytes(30_000, seed=9)
                with open(os.path.join(source, "f.bin"), "wb") as f:
                    f.write(data)
                sender = self.otty(pair.a, cwd=source)
                receiver = self.otty(pair.b)
                choose_method(sender, method)
                choose_method(receiver, method)
                receive(receiver, "f.bin" if method == b"X" else None)
                transmit(sender, "f.bin")
                sender.expect("One file sent.\r\n", timeout=LIMIT)
                receiver.expect("One file received.", timeout=LIMIT)
                self.assertEqual(read(os.path.join(receiver.cwd, "f.bin")), data)


if __name__ == "__main__":
    unittest.main()
