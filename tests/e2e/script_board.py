"""A scripted bootloader on the far end of a pseudo-terminal, for the script tests.

It prints a countdown that any key stops, then a prompt "=> ". `loady` takes a
file by YMODEM with its own receiver (CRC-16, 128- and 1024-byte blocks, the
batch's closing empty block 0), checks the bytes against what it was told to
expect, and answers "## Total Size = 0x... = N Bytes" or "## Load failed: ...".

    board = Board(master_fd, expected=b"...")   # runs in a thread
    board.join(10); board.received, board.error
"""

import binascii
import os
import select
import threading
import time

SOH, STX, EOT, ACK, NAK, CAN = 0x01, 0x02, 0x04, 0x06, 0x15, 0x18
TICK = 0.2  # seconds per countdown step: the test's time, not a board's


def crc16(data):
    """CRC-16/XMODEM, as the block methods check it."""
    return binascii.crc_hqx(data, 0)


class Board(threading.Thread):
    def __init__(self, fd, expected, countdown=3):
        super().__init__(daemon=True)
        self.fd = fd
        self.expected = expected
        self.countdown = countdown
        self.pending = bytearray()
        self.received = None
        self.error = None
        self.start()

    def write(self, data):
        os.write(self.fd, data.encode() if isinstance(data, str) else data)

    def read(self, n, timeout):
        """Up to n bytes, waiting at most timeout for the first."""
        deadline = time.monotonic() + timeout
        while not self.pending:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.fd], [], [], left)[0]:
                return b""
            try:
                self.pending += os.read(self.fd, 4096)
            except OSError:
                return b""
        got = bytes(self.pending[:n])
        del self.pending[:n]
        return got

    def read_exact(self, n, timeout=3):
        data = b""
        while len(data) < n:
            chunk = self.read(n - len(data), timeout)
            if not chunk:
                raise TimeoutError(f"{len(data)} of {n} bytes")
            data += chunk
        return data

    def run(self):
        try:
            self.write("\r\nBoard loader 1.0\r\n")
            for left in range(self.countdown, 0, -1):
                self.write(f"\rHit any key to stop autoboot: {left} ")
                if self.read(1, TICK):
                    break
            else:
                self.write("\r\nBooting the kernel ...\r\n")
                return
            self.pending.clear()
            self.serve()
        except (OSError, TimeoutError) as e:
            self.error = repr(e)

    def serve(self):
        while True:
            self.write("\r\n=> ")
            line = b""
            while not line.endswith(b"\r"):
                byte = self.read(1, 30)
                if not byte:
                    return
                line += byte
            command = line.strip().decode(errors="replace")
            if command == "loady":
                self.loady()
            elif command:
                self.write(f"\r\nUnknown command '{command}'")

    def loady(self):
        self.write("\r\n## Ready for binary (ymodem) download at 115200 bps...\r\n")
        data = self.ymodem_receive()
        if data is None:
            self.write("## Load failed: the transfer broke off\r\n")
        elif data != self.expected:
            self.write(f"## Load failed: {len(data)} bytes that are not the image\r\n")
        else:
            self.write(f"## Total Size = 0x{len(data):08x} = {len(data)} Bytes\r\n")
        self.received = data

    def block(self):
        """One block after its start byte: (number, data), or None when broken."""
        head = self.read(1, 5)
        if not head:
            return None, None, None
        kind = head[0]
        if kind == EOT or kind == CAN:
            return kind, None, None
        if kind not in (SOH, STX):
            return -1, None, None
        size = 128 if kind == SOH else 1024
        body = self.read_exact(2 + size + 2)
        number, inverse, data = body[0], body[1], body[2:2 + size]
        if number ^ inverse != 0xFF or crc16(data) != int.from_bytes(body[-2:], "big"):
            return -1, None, None
        return kind, number, data

    def ymodem_receive(self):
        # Block 0: the name and the size.
        for _ in range(10):
            self.write(b"C")
            kind, number, data = self.block()
            if number == 0:
                break
        else:
            return None
        size = int(data.split(b"\0")[1].split(b" ")[0] or b"0")
        self.write(bytes([ACK]) + b"C")
        body = bytearray()
        expected_number = 1
        eots = 0
        while True:
            kind, number, data = self.block()
            if kind is None or kind == CAN:
                return None
            if kind == EOT:
                eots += 1
                # The first EOT is refused, as many receivers do, to be sure.
                self.write(bytes([NAK if eots == 1 else ACK]))
                if eots == 2:
                    break
                continue
            if kind == -1:
                self.write(bytes([NAK]))
                continue
            if number == expected_number & 0xFF:
                body += data
                expected_number += 1
            self.write(bytes([ACK]))
        # The batch ends with an empty block 0.
        self.write(b"C")
        kind, number, data = self.block()
        if number != 0 or data.strip(b"\0"):
            return None
        self.write(bytes([ACK]))
        return bytes(body[:size])
