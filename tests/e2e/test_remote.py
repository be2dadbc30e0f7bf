"""Remote control between two real ottys over tools/linesim: A asks the far
otty for files and G gives files to it while the far operator does nothing; with
remote control disabled (D) the far otty only identifies itself and shows the
request as text, until E enables it again; names asked for from the line must be
files of the far otty's directory."""

import os
import unittest

from harness import ESC, ensure_built
from transfer_util import LineSim, scratch_dir, start_otty, file_bytes

LONG = 60


def write(directory, name, data):
    with open(os.path.join(directory, name), "wb") as f:
        f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


class RemoteTest(unittest.TestCase):
    def setUp(self):
        ensure_built(self)
        line = LineSim()
        self.addCleanup(line.close)
        self.near_dir = scratch_dir()
        self.far_dir = scratch_dir()
        self.near = start_otty(line.a, cwd=self.near_dir)
        self.addCleanup(self.near.close)
        self.far = start_otty(line.b, cwd=self.far_dir)
        self.addCleanup(self.far.close)

    def command(self, otty, key, prompt, reply):
        otty.type(ESC + key)
        otty.expect(prompt)
        otty.type(reply.encode() + b"\r")

    def test_ask_fetches_files_from_the_far_otty(self):
        files = {"one.txt": file_bytes(700, seed=1), "two.txt": file_bytes(1, seed=2)}
        for name, data in files.items():
            write(self.far_dir, name, data)
        write(self.far_dir, "three.doc", b"not asked for")
        self.command(self.near, b"A", "Ask for what? ", "*.txt")
        self.near.expect("2 files received.\a", timeout=LONG)
        self.far.expect("2 files sent.\r\n", timeout=LONG)
        for name, data in files.items():
            self.assertEqual(read(os.path.join(self.near_dir, name)), data, name)
        self.assertFalse(os.path.exists(os.path.join(self.near_dir, "three.doc")))
        # A leaves the method at Halyxlink on both sides.
        for otty in (self.near, self.far):
            otty.type(ESC + b"M")
            otty.expect("Method is now Halyxlink\r\n")
            otty.type(b"\n")
            otty.expect("Halyxlink\r\n")

    def test_give_sends_files_to_the_far_otty(self):
        data = file_bytes(3000, seed=5)
        os.makedirs(os.path.join(self.near_dir, "out"))
        write(os.path.join(self.near_dir, "out"), "gift.bin", data)
        self.command(self.near, b"G", "Give what? ", "out/gift.bin")
        self.far.expect("Receive file(s)\r\n", timeout=LONG)
        self.far.expect("One file received.\a", timeout=LONG)
        self.near.expect("One file sent.\r\n", timeout=LONG)
        self.assertEqual(read(os.path.join(self.far_dir, "gift.bin")), data)

    def test_disabled_far_otty_shows_the_request_until_enabled(self):
        write(self.far_dir, "x.txt", b"x")
        self.far.type(ESC + b"D")
        self.far.expect("Disable remote\r\n")
        self.command(self.near, b"A", "Ask for what? ", "x.txt")
        self.far.expect("Tx.txt")  # the request as plain text
        self.near.expect("NAK block 1", timeout=LONG)
        self.near.type(ESC)  # the operator gives up
        self.near.expect("Aborted by operator\r\n", timeout=LONG)
        self.near.expect("No files received.\a", timeout=LONG)
        self.assertFalse(os.path.exists(os.path.join(self.near_dir, "x.txt")))

        self.far.type(ESC + b"E")
        self.far.expect("Enable remote\r\n")
        self.command(self.near, b"A", "Ask for what? ", "x.txt")
        self.near.expect("One file received.\a", timeout=LONG)
        self.assertEqual(read(os.path.join(self.near_dir, "x.txt")), b"x")

    def test_first_block_answers_the_first_start_request(self):
        # The receiver's first request ("NAK block 1 Init") is answered at
        # once: no second one 5 s later ("NAK block 1 Time") before block 0.
        write(self.far_dir, "a.txt", b"asked for")
        mark = len(self.near.screen)
        self.command(self.near, b"A", "Ask for what? ", "a.txt")
        self.near.expect(b"One file received.\a", timeout=LONG)
        self.far.expect("One file sent.\r\n", timeout=LONG)
        self.assertNotIn(b"Time", self.near.screen[mark:].split(b"Receiving")[0])
        write(self.near_dir, "b.txt", b"sent")
        mark = len(self.far.screen)
        self.far.type(ESC + b"R")  # the receiver first, then T
        self.far.expect("NAK block 1 Init")
        self.command(self.near, b"T", "Transmit what? ", "b.txt")
        self.far.expect(b"One file received.\a", timeout=LONG)
        self.assertNotIn(b"Time", self.far.screen[mark:].split(b"Receiving")[0])
        self.assertEqual(read(os.path.join(self.far_dir, "b.txt")), b"sent")

    def test_links_leading_out_of_the_far_directory_are_not_sent(self):
        secret_dir = scratch_dir()
        write(secret_dir, "secret", b"secret")
        os.symlink(os.path.join(secret_dir, "secret"), os.path.join(self.far_dir, "LINK.TXT"))
        write(self.far_dir, "plain.txt", b"plain")
        self.command(self.near, b"A", "Ask for what? ", "*.TXT")
        self.far.expect("Not sent: LINK.TXT (a link leading out of this directory)\r\n",
                        timeout=LONG)
        self.near.expect("One file received.\a", timeout=LONG)
        self.assertEqual(os.listdir(self.near_dir), ["plain.txt"])

    def test_names_outside_the_far_directory_send_nothing(self):
        secret_dir = scratch_dir()
        write(secret_dir, "secret", b"secret")
        relative = os.path.relpath(os.path.join(secret_dir, "secret"), self.far_dir)
        for asked in ("../x", "/etc/passwd", relative):
            with self.subTest(asked=asked):
                self.command(self.near, b"A", "Ask for what? ", asked)
                self.far.expect(f"Not sent: {asked} (no directories may be named)\r\n",
                                timeout=LONG)
                self.far.expect("No files sent.\r\n", timeout=LONG)
                self.near.expect("No files received.\a", timeout=LONG)
        self.assertEqual(os.listdir(self.near_dir), [])


if __name__ == "__main__":
    unittest.main()
