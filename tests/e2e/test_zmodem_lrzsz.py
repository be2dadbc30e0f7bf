"""otty and lrzsz's sz and rz over the simulated line, by ZMODEM: sz sending a
batch that otty takes by itself (auto-start), otty sending a batch to rz
(method Z, then T), each on a clean line and on one that corrupts one byte in
a thousand (every file whole, or cleanly failed), a receive broken off with
Escape that resumes when the same file is sent again, and one otty sending to
another that starts by itself, both ways through a telnet line (ser2net) with
0xFF-heavy data.

sz and rz stream: their relay holds only a serial port's worth of bytes."""

import os
import shutil
import unittest

from harness import ESC, Otty
import test_network
from transfer_util import (LONG, Lrzsz, TransferTest, choose_method, file_bytes, have_lrzsz,
                           read, transmit, wait_until)

SERIAL_BUFFER = 4096
SIZES = {"one.bin": 1, "empty.bin": 0, "big.bin": 60_000, "mid.bin": 3_000}
# On the noisy line a lost header costs one 10 s wait of either end before it
# is asked for again; passing runs took up to 50 s, so LONG is too tight.
NOISY_LONG = 180


def have_zmodem():
    return have_lrzsz() and shutil.which("sz") is not None and shutil.which("rz") is not None


def write(directory, files):
    for name, data in files.items():
        with open(os.path.join(directory, name), "wb") as f:
            f.write(data)


@unittest.skipUnless(have_zmodem(), "lrzsz (sz, rz) is not installed")
class ZmodemWithLrzszTest(TransferTest):
    def make_files(self, directory, sizes=SIZES):
        files = {name: file_bytes(size, seed=size + 3) for name, size in sizes.items()}
        write(directory, files)
        return files

    def check_batch(self, files, target, noisy):
        """Whole files where they arrived; on a clean line all of them."""
        for name, data in files.items():
            path = os.path.join(target, name)
            if noisy and not os.path.exists(path):
                continue
            with self.subTest(name=name):
                self.assertEqual(read(path), data)

    def test_sz_batch_starts_otty_by_itself(self):
        # Board programs and sz --start-8k send subpackets of 8 KiB.
        for corrupt, blocks in ((0, []), (0.001, []), (0, ["--start-8k"])):
            with self.subTest(corrupt=corrupt, blocks=blocks):
                line = self.line(corrupt=corrupt, seed=7)
                source = self.scratch()
                files = self.make_files(source)
                receiver = self.otty(line.b)
                sz = Lrzsz(["sz", "-q"] + blocks + list(files), line.a, cwd=source,
                           buffer=SERIAL_BUFFER)
                self.addCleanup(sz.close)
                receiver.expect("ZMODEM receive started by the far end")
                code = sz.wait(NOISY_LONG if corrupt else LONG)
                if corrupt == 0:
                    receiver.expect("4 files received.\a", timeout=LONG)
                    self.assertEqual(code, 0, sz.stderr())
                else:
                    receiver.expect(" received.\a", timeout=NOISY_LONG)
                self.check_batch(files, receiver.cwd, noisy=corrupt > 0)
                # Nothing is left half-written under its own name.
                for name in os.listdir(receiver.cwd):
                    if not name.startswith("-"):
                        self.assertEqual(read(os.path.join(receiver.cwd, name)), files[name])

    def test_otty_sends_a_batch_to_rz(self):
        for corrupt in (0, 0.001):
            with self.subTest(corrupt=corrupt):
                line = self.line(corrupt=corrupt, seed=11)
                source = self.scratch()
                target = self.scratch()
                files = self.make_files(source)
                sender = self.otty(line.a, cwd=source)
                choose_method(sender, b"Z")
                rz = Lrzsz(["rz", "-q"], line.b, cwd=target, buffer=SERIAL_BUFFER)
                self.addCleanup(rz.close)
                transmit(sender, "*.bin")
                if corrupt == 0:
                    sender.expect("4 files sent.\r\n", timeout=LONG)
                    self.assertEqual(rz.wait(LONG), 0, rz.stderr())
                else:
                    sender.expect(" sent.\r\n", timeout=NOISY_LONG)
                    rz.wait(NOISY_LONG)
                self.check_batch(files, target, noisy=corrupt > 0)

    def test_a_receive_broken_off_resumes_from_its_partial_file(self):
        line = self.line(cps=20_000)
        source = self.scratch()
        files = self.make_files(source, {"long.bin": 300_000})
        receiver = self.otty(line.b)
        partial = os.path.join(receiver.cwd, "-long.bin")

        first = Lrzsz(["sz", "-q", "long.bin"], line.a, cwd=source, buffer=SERIAL_BUFFER)
        self.addCleanup(first.close)
        self.assertTrue(wait_until(lambda: os.path.exists(partial) and
                                   os.path.getsize(partial) > 50_000, LONG))
        receiver.type(ESC)
        receiver.expect("Aborted by operator")
        receiver.expect("No files received.", timeout=LONG)
        first.wait(LONG)
        kept = os.path.getsize(partial)
        self.assertGreater(kept, 0)
        self.assertFalse(os.path.exists(os.path.join(receiver.cwd, "long.bin")))

        again = Lrzsz(["sz", "-q", "long.bin"], line.a, cwd=source, buffer=SERIAL_BUFFER)
        self.addCleanup(again.close)
        receiver.expect("Resuming long.bin at ", timeout=LONG)
        receiver.expect("One file received.", timeout=LONG)
        self.assertEqual(again.wait(LONG), 0, again.stderr())
        self.assertEqual(read(os.path.join(receiver.cwd, "long.bin")), files["long.bin"])
        self.assertFalse(os.path.exists(partial))

    def test_otty_to_otty_starts_the_far_end_by_itself(self):
        line = self.line(cps=20_000, corrupt=0.0005, seed=3)
        source = self.scratch()
        files = self.make_files(source)
        sender = self.otty(line.a, cwd=source)
        receiver = self.otty(line.b)
        choose_method(sender, b"Z")
        transmit(sender, "*.bin")
        receiver.expect("ZMODEM receive started by the far end")
        sender.expect("4 files sent.\r\n", timeout=LONG)
        receiver.expect("4 files received.\a", timeout=LONG)
        self.check_batch(files, receiver.cwd, noisy=False)

    def test_auto_start_can_be_switched_off(self):
        line = self.line()
        source = self.scratch()
        self.make_files(source, {"a.bin": 10})
        receiver = Otty(line_path=line.b, env={"OTTY_CARRIER": "on", "OTTY_ZMODEM_AUTO": "off"})
        self.addCleanup(receiver.close)
        receiver.expect("Boss!\r\n")
        receiver.wait_for_raw()
        sz = Lrzsz(["sz", "-q", "a.bin"], line.a, cwd=source, buffer=SERIAL_BUFFER)
        self.addCleanup(sz.close)
        receiver.expect("rz\r")
        # The start is shown like any text (sz repeats it); no receive begins.
        self.assertFalse(wait_until(lambda: b"ZMODEM receive" in receiver.screen, 2))
        sz.proc.kill()
        sz.wait(5)


class ZmodemOverTelnetTest(TransferTest):
    def setUp(self):
        super().setUp()
        if shutil.which("ser2net") is None:
            self.skipTest("ser2net is not installed")
        self.sim = self.line()
        self.server = test_network.Ser2net(self.sim.a)
        self.addCleanup(self.server.close)

    start = test_network.NetworkTest.start
    far_otty = test_network.NetworkTest.far_otty

    def test_batches_both_ways_through_telnet(self):
        heavy_data = test_network.heavy_data
        near_dir, far_dir = self.scratch(), self.scratch()
        out = {"ff.dat": heavy_data(20_000, 3), "one.dat": b"\xff"}
        back = {"back.dat": heavy_data(8_000, 4)}
        write(near_dir, out)
        write(far_dir, back)
        near = self.start(f"telnet://127.0.0.1:{self.server.telnet_port}", cwd=near_dir)
        far = self.far_otty(cwd=far_dir)
        for sender, receiver, files in ((near, far, out), (far, near, back)):
            choose_method(sender, b"Z")
            transmit(sender, " ".join(files))
            receiver.expect("ZMODEM receive started by the far end", timeout=LONG)
            count = "2 files" if len(files) == 2 else "One file"
            sender.expect(f"{count} sent.\r\n", timeout=LONG)
            receiver.expect(f"{count} received.\a", timeout=LONG)
            for name, data in files.items():
                self.assertEqual(read(os.path.join(receiver.cwd, name)), data, name)


if __name__ == "__main__":
    unittest.main()
