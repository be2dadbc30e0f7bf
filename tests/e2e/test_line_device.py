"""The serial device itself: speeds up to 4,000,000 bit/s as the port reports
them, a device of one's own, flow control, and a device that goes away and
comes back (an unplugged USB adapter, here a pseudo-terminal pair behind a
symbolic link)."""

import fcntl
import os
import struct
import tempfile
import termios
import time
import unittest

from harness import ESC, Otty, _Pump, ensure_built
from transfer_util import wait_until

TCGETS2 = 0x802C542A  # _IOR('T', 0x2A, struct termios2), 44 bytes
IDLE_CPU_LIMIT = 0.02  # seconds of CPU over two seconds of waiting: under 1 %


def port_speed(fd):
    """The output speed of a tty as the kernel holds it (termios2)."""
    raw = fcntl.ioctl(fd, TCGETS2, bytes(44))
    return struct.unpack_from("I", raw, 40)[0]


def banner(speed):
    return f"\r\nOn line at {speed} baud, Boss!\r\n\r\n".encode()


class Pair:
    """A pseudo-terminal pair: the far end of the line (master, pumped) and
    the device otty opens (slave)."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        self.name = os.ttyname(self.slave)
        self.pump = _Pump(self.master)

    def received(self, data, timeout=5.0):
        return self.pump.wait_for(lambda got: data in got, timeout)

    def close(self):
        if self.master is None:
            return
        self.pump.stop()
        os.close(self.master)
        os.close(self.slave)
        self.master = None


class LineDeviceTest(unittest.TestCase):
    def setUp(self):
        ensure_built(self)

    def start(self, **kwargs):
        otty = Otty(**kwargs)
        self.addCleanup(otty.close)
        return otty

    def quit(self, otty):
        otty.type(ESC + b"q")
        otty.expect(b"Quit\r\n", timeout=1)
        self.assertEqual(otty.wait(), 0)
        self.assertTrue(otty.terminal_restored())

    def test_banner_and_b_give_the_speed_the_port_runs_at(self):
        for speed in (115200, 250000, 4000000):
            otty = self.start(config=f"BAUD {speed}\r\n")
            otty.expect(banner(speed))
            self.assertEqual(port_speed(otty.line_slave), speed)
            self.quit(otty)

        # A pseudo-terminal takes every speed; what it cannot be given is one
        # beyond the driver's table, and that is said instead of shown.
        otty = self.start(config="BAUD 5000000\r\n")
        otty.expect(b"Port refused 5000000 baud; running at 1200\r\n")
        otty.expect(banner(1200))
        self.assertEqual(otty.line_mode()[5], termios.B1200)
        otty.wait_for_raw()
        for typed, said, runs_at in ((b"921600", b"On line at 921600 baud\r\n", 921600),
                                     (b"123456", b"On line at 123456 baud\r\n", 123456),
                                     (b"9000000", b"Port refused 9000000 baud; running at 1200\r\n",
                                      1200)):
            otty.type(ESC + b"b")
            otty.expect(b"Baud rate? ")
            otty.type(typed + b"\r")
            otty.expect(said)
            self.assertEqual(port_speed(otty.line_slave), runs_at)
        otty.type(b"x")
        otty.line_expect(b"x")
        self.quit(otty)

    def test_a_second_otty_finds_the_device_in_use_and_the_first_goes_on(self):
        first = self.start()
        first.expect(b"Boss!\r\n")
        second = self.start(line_path=first.line_name)
        self.assertEqual(second.wait(), 1)
        second.expect(f"COM1 ({first.line_name}) is in use by another program\r\n")
        self.assertTrue(second.terminal_restored())
        first.wait_for_raw()
        first.line_send(b"still mine\n")
        first.expect(b"still mine\r\n")
        first.type(b"k")
        first.line_expect(b"k")
        self.quit(first)

    def test_flow_control_is_set_on_the_device(self):
        for flow, cflag, iflag in (("rtscts", termios.CRTSCTS, 0),
                                   ("xonxoff", 0, termios.IXON | termios.IXOFF),
                                   ("none", 0, 0)):
            otty = self.start(env={"OTTY_FLOW": flow})
            otty.expect(b"Boss!\r\n")
            mode = otty.line_mode()
            self.assertEqual(mode[2] & termios.CRTSCTS, cflag, flow)
            self.assertEqual(mode[0] & (termios.IXON | termios.IXOFF), iflag, flow)
            if flow == "xonxoff":
                # A transfer's bytes are binary: no XON/XOFF while it runs.
                otty.wait_for_raw()
                otty.type(ESC + b"r")
                otty.expect(b"Receive file(s)\r\n")
                otty.line_expect(b"C")
                self.assertEqual(otty.line_mode()[0] & (termios.IXON | termios.IXOFF), 0)
                otty.type(ESC)
                otty.expect(b"No files received.", timeout=15)
                # Set back just after the summary line is shown.
                self.assertTrue(wait_until(
                    lambda: otty.line_mode()[0] & (termios.IXON | termios.IXOFF) == iflag, 5))
            self.quit(otty)

        otty = self.start(env={"OTTY_FLOW": "hardware"})
        self.assertEqual(otty.wait(), 1)
        otty.expect(b'OTTY_FLOW is "hardware"; it must be none, rtscts or xonxoff.\r\n')
        self.assertTrue(otty.terminal_restored())

    def test_a_device_that_goes_is_waited_for_and_taken_back(self):
        links = tempfile.mkdtemp(prefix="otty-link-")
        link = os.path.join(links, "ttyUSB0")

        def point_link_at(pair):
            os.symlink(pair.name, link + ".new")
            os.replace(link + ".new", link)

        pair = Pair()
        self.addCleanup(lambda: pair.close())
        point_link_at(pair)
        otty = self.start(line_path=link, config="BAUD 115200\r\n",
                          env={"OTTY_CARRIER": "on", "OTTY_FLOW": "rtscts"})
        otty.expect(banner(115200))
        otty.wait_for_raw()
        os.write(pair.master, b"first\n")
        otty.expect(b"first\r\n")

        # Unplugged: the name goes with the device, so a pseudo-terminal that
        # another test opens under the old number is not taken for it.
        os.unlink(link)
        pair.close()
        otty.expect(f"\r\nLine lost: {link} (No such device); "
                    "waiting for it to come back\r\n".encode())
        before = otty.cpu_seconds()
        otty.expect_quiet(2.0)
        self.assertLess(otty.cpu_seconds() - before, IDLE_CPU_LIMIT)
        otty.type(b"into the void")
        otty.type(ESC + b"?")
        otty.expect(b"<esc> - Send an ESCape\r\n")

        pair = Pair()  # plugged in again
        point_link_at(pair)
        otty.expect(f"Line back: {link}\r\n".encode(), timeout=3)
        self.assertEqual(port_speed(pair.slave), 115200)
        self.assertTrue(termios.tcgetattr(pair.slave)[2] & termios.CRTSCTS)
        os.write(pair.master, b"second\n")
        otty.expect(b"second\r\n")
        otty.type(b"typed")
        self.assertTrue(pair.received(b"typed"))
        self.assertNotIn(b"void", pair.pump.data)

        os.unlink(link)
        pair.close()
        otty.expect(b"Line lost: ")
        asked = time.monotonic()
        self.quit(otty)  # at once, not after a wait
        self.assertLess(time.monotonic() - asked, 1.0)
        os.rmdir(links)


if __name__ == "__main__":
    unittest.main()
