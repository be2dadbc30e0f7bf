"""Batches between two real ottys over tools/linesim, driven by typed keys:
a Halyxlink batch from a pattern and a name (contents, times and the counts on
both screens), one XMODEM file named by the receiving operator, and a Modem7
batch of several files with their names exchanged before each."""

import os
import time
import unittest

from harness import ensure_built
from transfer_util import (LineSim, choose_method, receive, scratch_dir, start_otty, file_bytes,
                           transmit)

LONG = 90  # seconds for a whole batch at unlimited speed, far beyond need


def write(directory, name, data, stamp=None):
    path = os.path.join(directory, name)
    with open(path, "wb") as f:
        f.write(data)
    if stamp is not None:
        os.utime(path, (stamp, stamp))


def read(path):
    with open(path, "rb") as f:
        return f.read()


class BatchTest(unittest.TestCase):
    def setUp(self):
        ensure_built(self)
        line = LineSim()
        self.addCleanup(line.close)
        self.source = scratch_dir()
        self.line = line

    def pair(self):
        sender = start_otty(self.line.a, cwd=self.source)
        self.addCleanup(sender.close)
        receiver = start_otty(self.line.b)
        self.addCleanup(receiver.close)
        return sender, receiver

    def test_halyxlink_batch_from_a_pattern_and_a_name(self):
        stamp = time.mktime((2003, 4, 5, 6, 7, 8, 0, 0, -1))
        files = {f"part{i}.txt": file_bytes(200 * i + 1, seed=i) for i in range(1, 4)}
        files["READ.ME"] = file_bytes(1000, seed=9)
        for i, (name, data) in enumerate(files.items()):
            write(self.source, name, data, stamp + 2 * i)
        write(self.source, "other.doc", b"not asked for")
        write(self.source, ".hidden.txt", b"never sent")
        sender, receiver = self.pair()
        transmit(sender, "*.TXT, READ.ME")
        receive(receiver)
        receiver.expect("4 files received.\a", timeout=LONG)
        sender.expect("4 files sent.\r\n", timeout=LONG)
        self.assertEqual(sorted(os.listdir(receiver.cwd)), sorted(files))
        for i, (name, data) in enumerate(files.items()):
            path = os.path.join(receiver.cwd, name)
            self.assertEqual(read(path), data, name)
            self.assertEqual(os.stat(path).st_mtime, stamp + 2 * i, name)

    def test_xmodem_file_named_by_the_receiving_operator(self):
        data = file_bytes(5000, seed=3)
        write(self.source, "data.bin", data)
        sender, receiver = self.pair()
        choose_method(sender, b"X")
        choose_method(receiver, b"X")
        transmit(sender, "data.bin")
        receive(receiver, "copy.bin")
        receiver.expect("One file received.\a", timeout=LONG)
        sender.expect("One file sent.\r\n", timeout=LONG)
        self.assertEqual(read(os.path.join(receiver.cwd, "copy.bin")), data)

    def test_modem7_batch_of_several_files(self):
        files = {"alpha.dat": file_bytes(129, seed=1), "beta.dat": file_bytes(3000, seed=2),
                 "gamma": file_bytes(1, seed=3)}
        for name, data in files.items():
            write(self.source, name, data)
        sender, receiver = self.pair()
        choose_method(sender, b"7")
        choose_method(receiver, b"7")
        transmit(sender, "*.dat;gamma")
        receive(receiver)
        receiver.expect("All files received\r\n", timeout=LONG)
        receiver.expect("3 files received.\a", timeout=LONG)
        sender.expect("Final end marker sent\r\n", timeout=LONG)
        sender.expect("3 files sent.\r\n", timeout=LONG)
        # Modem7 names travel as 8 + 3 upper-case characters.
        self.assertEqual(sorted(os.listdir(receiver.cwd)), ["ALPHA.DAT", "BETA.DAT", "GAMMA"])
        for name, data in files.items():
            self.assertEqual(read(os.path.join(receiver.cwd, name.upper())), data, name)
        self.assertIn(b"Good checksum", sender.screen)
        self.assertIn(b"Good filename", receiver.screen)


if __name__ == "__main__":
    unittest.main()
