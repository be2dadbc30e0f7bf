"""A far end that does not follow the rules, played byte by byte by the test on
otty's line, against one otty whose home is its start directory (ORVIN unset):
CONFIG.ORV planted through A and R (Halyxlink, YMODEM) is refused and stays as
it was; a request for CONFIG.ORV from the line sends nothing; a ZMODEM receive
the far end started keeps an existing file (the new one lands as NAME.1); what a
sender floods after a failed receive never reaches the screen; Escape ends the
whole of a three-file batch. (An empty ORVIN is taken as unset.)"""

import binascii
import os
import shutil
import tempfile
import time
import unittest

from fault_util import ACK, EOT, crc16, frame, info_frame
from harness import ENQ, ESC, OTTY_BIN, Otty
from transfer_util import choose_method, receive

CONFIG = b"BAUD 300\r\n; the operator's own\r\n"
CAN = 0x18
ZRQINIT, ZRINIT, ZFILE, ZFIN, ZRPOS, ZDATA, ZEOF = 0, 1, 4, 8, 9, 10, 11
ZCRCE, ZCRCW = ord("h"), ord("k")


def zhex(kind, position=0, flags=None):
    """A ZMODEM hex header: its type and four bytes (a position, or flags)."""
    body = bytes([kind]) + (bytes(flags) if flags else position.to_bytes(4, "little"))
    crc = crc16(body)
    header = b"**\x18B" + binascii.hexlify(body + bytes([crc >> 8, crc & 0xFF])) + b"\r\n"
    return header + (b"" if kind == ZFIN else b"\x11")


ESCAPED = (0x10, 0x11, 0x13, 0x18, 0x90, 0x91, 0x93)


def zescape(data):
    return b"".join(bytes([0x18, b ^ 0x40]) if b in ESCAPED else bytes([b]) for b in data)


def zsub(data, end):
    """A ZMODEM data subpacket with its CRC-16, ZDLE-escaped."""
    crc = crc16(data + bytes([end]))
    return zescape(data) + bytes([0x18, end]) + zescape(bytes([crc >> 8, crc & 0xFF]))


class FarEndTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.access(OTTY_BIN, os.X_OK):
            raise unittest.SkipTest(f"otty is not built at {OTTY_BIN}")
        cls.start = tempfile.mkdtemp(prefix="otty-far-end-")
        with open(os.path.join(cls.start, "CONFIG.ORV"), "wb") as f:
            f.write(CONFIG)
        cls.otty = Otty(cwd=cls.start, env={"ORVIN": "", "OTTY_FAST_EXCHANGE": "off"})
        cls.otty.expect("Boss!\r\n")
        cls.otty.wait_for_raw()

    @classmethod
    def tearDownClass(cls):
        cls.otty.close()
        shutil.rmtree(cls.start, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.start, name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def assert_config_untouched(self):
        self.assertEqual(self.read("CONFIG.ORV"), CONFIG)
        self.assertFalse([n for n in os.listdir(self.start) if n.upper().startswith("-CONFIG")])

    def reply(self, prompt, text):
        """Answers a reply prompt once the terminal takes a line: keys typed
        before the switch to cooked mode are lost now and then under load."""
        self.otty.expect(prompt)
        deadline = time.monotonic() + 5
        while self.otty.terminal_raw():
            self.assertLess(time.monotonic(), deadline, "the reply prompt never took a line")
            time.sleep(0.01)
        self.otty.type(text.encode() + b"\r")

    def refused(self):
        self.otty.expect("Not received: CONFIG.ORV is one of OTTY's own files\r\n", timeout=10)
        self.otty.expect("No files received.", timeout=15)
        self.assert_config_untouched()

    def test_config_planted_through_ask_is_refused(self):
        otty = self.otty
        otty.type(ESC + b"A")
        self.reply("Ask for what? ", "CONFIG.ORV")
        otty.line_expect(ENQ + ENQ + b"TCONFIG.ORV\r")
        otty.line_expect(b"C")
        otty.line_send(info_frame(20, "CONFIG.ORV"))
        self.refused()

    def test_config_planted_through_receive_is_refused_and_the_flood_after_stays_off_screen(self):
        otty = self.otty
        for key in (b"S", b"Y"):
            choose_method(otty, key)
            receive(otty)
            otty.line_expect(b"C")
            if key == b"S":
                otty.line_send(info_frame(20, "CONFIG.ORV"))
                # The sender goes on regardless: its blocks, and screen codes.
                flood = (b"\x1b[2J\x1b[HFLOOD" + bytes(range(256))) * 4
                until = time.monotonic() + 1.5
                while time.monotonic() < until:
                    otty.line_send(flood)
                    time.sleep(0.05)
            else:
                otty.line_send(frame(0, b"CONFIG.ORV\x0020 0\x00"))
            self.refused()
            if key == b"S":
                self.assertIn(b"Leftover transfer data from the far end was discarded\r\n",
                              otty.screen)
        otty.line_send(b"after the flood\r\n")
        otty.expect("after the flood")
        self.assertNotIn(b"FLOOD", otty.screen)

    def test_a_request_for_config_sends_nothing(self):
        otty = self.otty
        otty.line_send(ENQ + ENQ + b"T")
        otty.line_expect(b"Transmit what? ")
        mark = len(otty.line_received)
        otty.line_send(b"config.orv\r")
        otty.expect("Not sent: CONFIG.ORV is one of OTTY's own files\r\n")
        otty.line_send(b"C")
        otty.line_expect(bytes([EOT]))  # the batch closed at once
        otty.line_send(bytes([ACK]))
        otty.expect("No files sent.\r\n")
        self.assertNotIn(b"\x01\x00\xff", otty.line_received[mark:])
        self.assertNotIn(b"operator's own", otty.line_received[mark:])

    def test_a_zmodem_receive_the_far_end_started_keeps_an_existing_file(self):
        otty = self.otty
        with open(self.path("README"), "wb") as f:
            f.write(b"the old readme\n")
        new = b"a new readme from the far end\n"
        otty.line_send(b"rz\r" + zhex(ZRQINIT))
        otty.expect("ZMODEM receive started by the far end")
        otty.line_expect(b"**\x18B%02x" % ZRINIT)
        info = b"README\x00" + b"%d %o 100644 0\x00" % (len(new), 1_700_000_000)
        otty.line_send(zhex(ZFILE, flags=(0, 0, 0, 1)) + zsub(info, ZCRCW))
        otty.line_expect(b"**\x18B%02x" % ZRPOS)
        otty.line_send(zhex(ZDATA, 0) + zsub(new, ZCRCE) + zhex(ZEOF, len(new)))
        otty.expect("README exists: received as README.1\r\n")
        otty.line_expect(b"**\x18B%02x" % ZRINIT)
        otty.line_send(zhex(ZFIN))
        otty.line_expect(b"**\x18B%02x" % ZFIN)
        otty.line_send(b"OO")
        otty.expect("One file received.")
        self.assertEqual(self.read("README"), b"the old readme\n")
        self.assertEqual(self.read("README.1"), new)

    def test_escape_ends_the_whole_batch(self):
        otty = self.otty
        for name in ("A.DAT", "B.DAT", "C.DAT"):
            with open(self.path(name), "wb") as f:
                f.write(name.encode() * 20)
        choose_method(otty, b"Y")
        otty.type(ESC + b"T")
        self.reply("Transmit what? ", "?.DAT")
        otty.expect("Ready to send")
        otty.line_send(b"C")
        otty.line_expect(b"\x01\x00\xffA.DAT\x00")
        otty.line_send(bytes([ACK]) + b"C")
        otty.line_expect(b"\x01\x01\xfeA.DAT")
        otty.line_send(bytes([ACK]))
        otty.line_expect(bytes([EOT]))
        otty.line_send(bytes([ACK]) + b"C")
        otty.line_expect(b"\x01\x00\xffB.DAT\x00")
        otty.line_send(bytes([ACK]) + b"C")
        otty.line_expect(b"\x01\x01\xfeB.DAT")
        screen_mark = len(otty.screen)
        otty.type(ESC)  # B.DAT's only block is never acknowledged
        otty.line_expect(bytes([CAN]) * 8)
        otty.expect("One file sent.\r\n", timeout=15)
        self.assertEqual(otty.screen[screen_mark:].count(b"Aborted by operator"), 1)
        self.assertNotIn(b"C.DAT", otty.line_received)


if __name__ == "__main__":
    unittest.main()
