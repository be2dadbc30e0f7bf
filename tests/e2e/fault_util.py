"""Helpers of the fault tests: otty on a simulated line with the carrier
detected as on a real port, and a far end played by the test on the harness's
own line (blocks framed here, replies awaited with a deadline)."""

import binascii
import os
import struct

from harness import ESC, Otty
from transfer_util import file_bytes

SOH, EOT, ACK = 0x01, 0x04, 0x06
OLD = b"the old file: it stays until a new one has arrived whole\r\n"


def crc16(data):
    """CRC-16/XMODEM, as the block methods check it."""
    return binascii.crc_hqx(data, 0)


def frame(number, data):
    """A CRC block as a sender puts it on the line."""
    data = data.ljust(128, b"\x1a")
    crc = crc16(data)
    return bytes([SOH, number & 0xFF, ~number & 0xFF]) + data + bytes([crc >> 8, crc & 0xFF])


def info_frame(length, name, stamp=0):
    data = struct.pack("<II", length, stamp) + name.encode().ljust(17, b"\0") + b"far end test"
    return frame(0, data)


def numbered(reply, number):
    return bytes([reply, number & 0xFF, ~number & 0xFF])


def start(line_path, cwd, **kwargs):
    """otty on a simulator line, the carrier taken from the line (a far end
    that has gone has none), at its banner with the keyboard raw. The faults
    are the block layer's: two OTTYs would move the batch by ZMODEM, so these
    act as OTTYs from before the fast exchange."""
    env = {"OTTY_CARRIER": "auto", "OTTY_FAST_EXCHANGE": "off"}
    otty = Otty(line_path=line_path, cwd=cwd, env=env, **kwargs)
    otty.expect("Boss!\r\n")
    otty.wait_for_raw()
    return otty


def quit_cleanly(test, otty):
    otty.type(ESC + b"q")
    otty.expect(b"Quit\r\n", timeout=10)
    test.assertEqual(otty.wait(10), 0)
    test.assertTrue(otty.terminal_restored())


def write(directory, name, data):
    with open(os.path.join(directory, name), "wb") as f:
        f.write(data)


def read(directory, name):
    with open(os.path.join(directory, name), "rb") as f:
        return f.read()


def batch_files(source, target, size=40_000):
    """A file to send, and an older file of the same name where it arrives."""
    data = file_bytes(size, seed=size)
    write(source, "BIG.DAT", data)
    write(target, "BIG.DAT", OLD)
    return data
