"""otty over the network against a real device server: ser2net exposes one end of
the line simulator as a telnet port and as an RFC 2217 port on the loopback, and a
second otty sits on the other end. Keys both ways, a Halyxlink batch and an XMODEM
file of 0xFF-heavy data byte for byte, the far port's speed (RFC 2217), hang-up and
a lost carrier; and the built-in modem calling a node whose phone is an address."""

import os
import random
import shutil
import socket
import subprocess
import tempfile
import termios
import time
import unittest

from harness import ESC, Otty
from transfer_util import (LONG, TransferTest, choose_method, read, receive, transmit,
                           wait_until)


def free_ports(count):
    """count distinct loopback ports that nothing uses now."""
    held = []
    try:
        for _ in range(count):
            s = socket.socket()
            s.bind(("127.0.0.1", 0))
            held.append(s)
        return [s.getsockname()[1] for s in held]
    finally:
        for s in held:
            s.close()


def free_port():
    return free_ports(1)[0]


def listening(port):
    """True when something listens on 127.0.0.1:port (read from /proc, so that
    no test connection reaches the server)."""
    wanted = f"0100007F:{port:04X}"
    with open("/proc/net/tcp") as f:
        return any(line.split()[1] == wanted and line.split()[3] == "0A"
                   for line in f.readlines()[1:])


class Ser2net:
    """ser2net serving device on a telnet port, an RFC 2217 port and a raw TCP port
    of its own (one connection at a time)."""

    def __init__(self, device):
        self.dir = tempfile.mkdtemp(prefix="otty-ser2net-")
        self.telnet_port, self.rfc2217_port, self.raw_port = free_ports(3)
        config = os.path.join(self.dir, "ser2net.yaml")
        with open(config, "w") as f:
            for name, kind, port in (("t", "telnet,", self.telnet_port),
                                     ("r", "telnet(rfc2217),", self.rfc2217_port),
                                     ("w", "", self.raw_port)):
                f.write(f"connection: &{name}\n"
                        f"    accepter: {kind}tcp,127.0.0.1,{port}\n"
                        f"    connector: serialdev,{device},9600n81,local\n"
                        f"    options:\n"
                        f"      kickolduser: true\n")
        self.proc = subprocess.Popen(["ser2net", "-n", "-d", "-c", config],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        ready = wait_until(lambda: all(listening(p) for p in (
            self.telnet_port, self.rfc2217_port, self.raw_port)), 10)
        if not ready:
            self.close()
            raise AssertionError("ser2net did not start listening")

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(5)
        shutil.rmtree(self.dir, ignore_errors=True)


def heavy_data(size, seed):
    """Mostly 0xFF, with CR, NUL, LF and IAC sequences a telnet layer could mangle."""
    rng = random.Random(seed)
    pieces = [b"\xff" * rng.randint(1, 40), b"\r\x00", b"\r\n", b"\xff\xfa\x18", b"\r",
              bytes([rng.randrange(256)])]
    out = bytearray()
    while len(out) < size:
        out += rng.choice(pieces)
    return bytes(out[:size])


class NetworkTest(TransferTest):
    def setUp(self):
        super().setUp()
        if shutil.which("ser2net") is None:
            self.skipTest("ser2net is not installed")
        self.sim = self.line()
        self.server = Ser2net(self.sim.a)
        self.addCleanup(self.server.close)

    def start(self, url, cwd=None, config="BAUD 300\r\n", env=None):
        full_env = {"OTTY_CARRIER": "auto"}
        full_env.update(env or {})
        otty = Otty(line_path=url, cwd=cwd, config=config, env=full_env)
        self.addCleanup(otty.close)
        otty.expect("Boss!\r\n", timeout=10)
        otty.wait_for_raw()
        return otty

    def far_otty(self, cwd=None):
        return self.otty(self.sim.b, cwd=cwd)

    def file_across_then_hang_up(self, near, far, target, data):
        """Keys both ways, ff.dat from near to far, then H and the time it takes."""
        self.keys_both_ways(near, far)
        transmit(near, "ff.dat")
        receive(far)
        far.expect("One file received.\a", timeout=LONG)
        near.expect("One file sent.\r\n", timeout=LONG)
        self.assertEqual(read(os.path.join(target, "ff.dat")), data)
        near.type(ESC + b"h")
        near.expect("Hang up\r\n")
        time.sleep(3.5)

    def keys_both_ways(self, near, far):
        near.type(b"ping from near\r")
        far.expect(b"ping from near")
        far.type(b"pong \xe2\x96\x88 from far\r")  # a block glyph: 0xDB on the line
        near.expect("pong \u2588 from far".encode())

    def test_telnet_keys_batch_xmodem_and_hang_up(self):
        source, target = self.scratch(), self.scratch()
        files = {"ff.dat": heavy_data(20_000, 1), "one.dat": b"\xff", "cr.dat": b"\r\x00" * 300}
        for name, data in files.items():
            with open(os.path.join(source, name), "wb") as f:
                f.write(data)
        near = self.start(f"telnet://127.0.0.1:{self.server.telnet_port}", cwd=source)
        far = self.far_otty(cwd=target)
        self.keys_both_ways(near, far)

        transmit(near, " ".join(files))
        receive(far)
        far.expect("3 files received.\a", timeout=LONG)
        near.expect("3 files sent.\r\n", timeout=LONG)
        for name, data in files.items():
            self.assertEqual(read(os.path.join(target, name)), data, name)

        # XMODEM the other way: the far end sends, otty over telnet receives.
        back = heavy_data(5000, 2)
        with open(os.path.join(target, "back.dat"), "wb") as f:
            f.write(back)
        choose_method(near, b"X")
        choose_method(far, b"X")
        transmit(far, "back.dat")
        receive(near, "back.dat")
        near.expect("One file received.\a", timeout=LONG)
        got = read(os.path.join(source, "back.dat"))
        self.assertEqual(got[:len(back)], back)
        self.assertEqual(got[len(back):], b"\x1a" * (len(got) - len(back)))

        # Hang-up closes the connection: keys no longer reach the far end.
        near.type(ESC + b"h")
        near.expect("Hang up\r\n")
        time.sleep(3.5)  # the hang-up's own delays
        near.type(b"after hang-up\r")
        far.expect_quiet(1.0)
        self.assertNotIn(b"after hang-up", far.screen)
        near.type(ESC + b"q")
        self.assertEqual(near.wait(), 0)

    def test_rfc2217_sets_the_far_speed_and_keeps_the_call_on_hang_up(self):
        source, target = self.scratch(), self.scratch()
        data = heavy_data(3000, 3)
        with open(os.path.join(source, "ff.dat"), "wb") as f:
            f.write(data)
        far_port = os.open(self.sim.a, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        self.addCleanup(os.close, far_port)

        def far_speed():
            return termios.tcgetattr(far_port)[4]

        near = self.start(f"rfc2217://127.0.0.1:{self.server.rfc2217_port}", cwd=source)
        self.assertTrue(wait_until(lambda: far_speed() == termios.B300, 5), far_speed())
        near.type(ESC + b"b")
        near.expect("Baud rate? ")
        near.type(b"2400\r")
        self.assertTrue(wait_until(lambda: far_speed() == termios.B2400, 5), far_speed())

        far = self.far_otty(cwd=target)
        self.file_across_then_hang_up(near, far, target, data)
        near.type(b"still there\r")  # DTR went down and up; the connection stayed
        far.expect(b"still there")

    def test_lost_connection_is_lost_carrier(self):
        near = self.start(f"telnet://127.0.0.1:{self.server.telnet_port}")
        receive(near)  # a Halyxlink receive waits for a sender that never comes
        time.sleep(0.5)
        self.server.close()
        near.expect("Lost carrier", timeout=15)
        near.type(ESC + b"q")
        self.assertEqual(near.wait(), 0)

    def test_refused_connection_is_a_clear_error_at_start(self):
        port = free_port()
        otty = Otty(line_path=f"telnet://127.0.0.1:{port}")
        self.addCleanup(otty.close)
        self.assertEqual(otty.wait(10), 1)
        self.assertIn(f"Cannot connect to 127.0.0.1:{port}: Connection refused".encode(),
                      otty.screen)

    def test_built_in_modem_calls_a_node_at_an_internet_address(self):
        phone = f"127.0.0.1:{self.server.telnet_port}"
        config = "NET 100\r\nNODE 100/1\r\nBAUD 9600\r\nNODELIST NODELIST.BBS\r\n"
        nodelist = (f"HOST 100 0 9600 Riverside {phone} Cedar_Bend,_MT\r\n"
                    f"2 0 9600 Far_End {phone} Elk_Flats,_MT\r\n")
        home = self.scratch()
        for name, text in (("CONFIG.ORV", config), ("NODELIST.BBS", nodelist)):
            with open(os.path.join(home, name), "w") as f:
                f.write(text)
        source, target = self.scratch(), self.scratch()
        data = heavy_data(4000, 4)
        with open(os.path.join(source, "ff.dat"), "wb") as f:
            f.write(data)
        near = Otty(line_path="modem:", home=home, cwd=source, env={"OTTY_CARRIER": "dcd"})
        self.addCleanup(near.close)
        near.expect("Boss!\r\n", timeout=10)
        near.wait_for_raw()
        near.type(b"AT\r")
        near.expect("OK")
        far = self.far_otty(cwd=target)

        near.type(ESC + b"c")
        near.expect("Call who? ")
        near.type(b"100/2\r")
        near.expect(f"Dialing {phone.replace('.', ',')} at 9600 baud\r\n".encode(), timeout=10)
        near.expect("Connected at 9600 baud", timeout=10)
        self.file_across_then_hang_up(near, far, target, data)
        self.assertNotIn(b"Unable to force carrier off", near.screen)
        near.type(b"AT\r")  # the modem answers again: the call is over
        near.expect("OK")
        self.assertNotIn(b"AT\r", far.screen[-20:])


if __name__ == "__main__":
    unittest.main()
