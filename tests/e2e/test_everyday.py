"""The everyday terminal end to end: on a pseudo-terminal the log (L), the options
(O: echo, hex view, timestamps, line ends, Enter, framing), the status (S), a paced
upload that waits for a prompt (U), Escape at a reply prompt; over telnet:// a BREAK
(IAC BRK seen by the server) and N after the far end closed and to another address;
over rfc2217:// through ser2net a BREAK that reaches ser2net's port (seen in its
system calls: a pseudo-terminal shows no break); the far end's cursor-position
query answered by a real terminal (tmux) and passed to the line."""

import os
import select
import shutil
import subprocess
import tempfile
import time
import socket
import threading
import unittest

from harness import ESC, OTTY_BIN, Otty
from test_network import free_port, listening


class Server(threading.Thread):
    """A telnet server that answers no negotiation and keeps what it got per
    connection; close() ends the current one."""

    def __init__(self):
        super().__init__(daemon=True)
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(2)
        self.port = self.listener.getsockname()[1]
        self.got = []
        self.conn = None
        self.accepted = threading.Semaphore(0)
        self.start()

    def run(self):
        while True:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            self.conn = conn
            self.got.append(bytearray())
            self.accepted.release()
            threading.Thread(target=self.pump, args=(conn, self.got[-1]), daemon=True).start()

    def pump(self, conn, into):
        while True:
            try:
                chunk = conn.recv(4096)
            except OSError:
                return
            if not chunk:
                return
            into += chunk

    def close_current(self):
        self.conn.shutdown(socket.SHUT_RDWR)
        self.conn.close()

    def stop(self):
        self.listener.close()


class Everyday(unittest.TestCase):
    def test_log_options_status_upload_on_a_pty(self):
        with Otty() as otty:
            otty.expect("Boss!")
            command(otty, b"L")
            otty.expect("Log to what? ")
            otty.type(b"s.log\r")
            otty.expect("Logging to s.log")
            otty.line_send(b"one\r\n")
            otty.expect("one")
            for key, said in ((b"E", "Local echo on"), (b"T", "Timestamps on"),
                              (b"I", "Incoming line ends: CR as CR LF"),
                              (b"O", "Enter sends LF")):
                command(otty, b"O")
                otty.expect("Pick one: ")
                otty.type(key)
                otty.expect(said)
            otty.line_send(b"two\r")
            otty.expect(rb"\d\d:\d\d:\d\d\.\d\d\d two", regex=True)
            otty.type(b"x\r")
            otty.line_expect(b"x\n")  # Enter as LF
            otty.expect("x")
            otty.type(ESC)
            otty.expect("Boss? ")
            otty.type(b"OX")
            otty.expect("Hex view on")
            otty.line_send(b"AB")
            otty.expect("41 42 ")
            otty.expect(" AB")  # a pause ends the line with its characters
            command(otty, b"S")
            otty.expect("Options on: local echo, hex view, timestamps, incoming CR as CR LF, "
                        "Enter sends LF")
            command(otty, b"L")
            otty.expect(rb"Log closed: s\.log, \d+ bytes", regex=True)
            with open(os.path.join(otty.cwd, "s.log"), "rb") as f:
                logged = f.read()
            self.assertTrue(logged.startswith(b"one\r\n"), logged)
            self.assertRegex(logged, rb"\d\d:\d\d:\d\d\.\d\d\d two\r\n")
            self.assertIn(b"41 42 ", logged)

            # Escape at a reply prompt changes nothing; an empty one keeps the speed.
            command(otty, b"B")
            otty.expect("Baud rate? ")
            otty.type(b"96" + ESC)
            otty.expect("96^[\r\n")  # the reply ended, the rest of a key sequence waited out
            time.sleep(0.3)  # a person's next key; typed at once it was lost now and then
            otty.type(ESC)
            otty.expect("Boss? ")
            otty.type(b"B")
            otty.expect("Baud rate? ")
            otty.type(b"\r")
            otty.expect("Baud rate unchanged: 300")

    def test_upload_paced_to_a_prompt(self):
        with Otty() as otty:
            otty.expect("Boss!")
            with open(os.path.join(otty.cwd, "t.txt"), "wb") as f:
                f.write(b"first\nsecond\n")
            otty.type(ESC)
            otty.expect("Boss? ")
            otty.type(b"OP")
            otty.expect("prompt character)? ")
            otty.type(b"2 50 >\r")
            otty.expect("then wait for '>'")
            command(otty, b"U")
            otty.expect("Upload what? ")
            otty.type(b"t.txt\r")
            otty.line_expect(b"first\r")
            otty.expect_quiet(0.3)
            self.assertNotIn(b"second", otty.line_received)  # waits for its prompt
            otty.line_send(b">")
            otty.line_expect(b"second\r")
            otty.line_send(b">")
            otty.expect("Upload done: 13 bytes")

    def test_break_and_connect_over_telnet(self):
        first, second = Server(), Server()
        try:
            with Otty(env={"OTTY_COM1": f"telnet://127.0.0.1:{first.port}"}) as otty:
                otty.expect("Boss!")
                self.assertTrue(first.accepted.acquire(timeout=5))
                command(otty, b"K")
                otty.expect("BREAK sent")
                self.assertTrue(wait_for(lambda: b"\xff\xf3" in first.got[0]))
                first.close_current()
                otty.expect(f"Connection closed by 127.0.0.1:{first.port}")
                command(otty, b"N")
                otty.expect("Connect to what? ")
                otty.type(b"\r")
                otty.expect(f"Connected to telnet://127.0.0.1:{first.port}")
                self.assertTrue(first.accepted.acquire(timeout=5))
                command(otty, b"N")
                otty.expect("Connect to what? ")
                otty.type(f"tcp://127.0.0.1:{second.port}\r".encode())
                otty.expect(f"Connected to tcp://127.0.0.1:{second.port}")
                self.assertTrue(second.accepted.acquire(timeout=5))
                otty.type(b"hi")
                self.assertTrue(wait_for(lambda: b"hi" in second.got[0]))
                command(otty, b"K")
                otty.expect(f"tcp://127.0.0.1:{second.port} cannot send a BREAK")
        finally:
            first.stop()
            second.stop()

    def test_break_over_rfc2217_through_ser2net(self):
        if shutil.which("ser2net") is None or not can_trace():
            self.skipTest("needs ser2net and strace allowed to trace")
        work = tempfile.mkdtemp(prefix="otty-break-")
        self.addCleanup(shutil.rmtree, work, True)
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        port = free_port()
        config = os.path.join(work, "ser2net.yaml")
        with open(config, "w") as f:
            f.write(f"connection: &r\n"
                    f"    accepter: telnet(rfc2217),tcp,127.0.0.1,{port}\n"
                    f"    connector: serialdev,{os.ttyname(slave)},9600n81,local\n")
        trace = os.path.join(work, "ioctl.txt")
        tracer = subprocess.Popen(["strace", "-f", "-e", "trace=ioctl", "-o", trace,
                                   "ser2net", "-n", "-d", "-c", config],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(end_traced, tracer)
        self.assertTrue(wait_for(lambda: listening(port), 10), "ser2net is not listening")
        with Otty(line_path=f"rfc2217://127.0.0.1:{port}", env={"OTTY_CARRIER": "auto"}) as otty:
            otty.expect("Boss!")
            for _ in range(25):  # until the server has agreed to control its port
                command(otty, b"K")
                said = otty.expect(rb"BREAK sent|has not agreed[^\n]*\n", regex=True)
                if said == b"BREAK sent":
                    break
                time.sleep(0.2)
            self.assertEqual(said, b"BREAK sent")
            self.assertTrue(wait_for(lambda: "TIOCCBRK" in after_break(trace)),
                            "ser2net never set its port's break on, then off")
            otty.type(b"after")  # the line goes on
            far = bytearray()
            self.assertTrue(wait_for(lambda: b"after" in read_ready(master, far)))

    def test_cursor_position_answered_through_tmux(self):
        if shutil.which("tmux") is None:
            self.skipTest("tmux is not installed")
        work = tempfile.mkdtemp(prefix="otty-tmux-")
        self.addCleanup(shutil.rmtree, work, True)
        sock = os.path.join(work, "tmux.sock")
        conf = os.path.join(work, "tmux.conf")
        with open(conf, "w") as f:
            f.write("set -sg escape-time 0\n")
        # tmux's client draws on the harness's screen; otty runs in its pane, with
        # the harness's line, and tmux answers what otty shows it.
        self.addCleanup(subprocess.run, ["tmux", "-S", sock, "kill-server"],
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with Otty(binary="tmux", env={"TERM": "xterm"},
                  args=["-S", sock, "-f", conf, "new-session", "-x", "80", "-y", "24",
                        os.environ.get("OTTY_BIN", OTTY_BIN)]) as otty:
            otty.expect("Boss!", timeout=10)
            otty.line_send(b"\x1b[6n")
            otty.line_expect(rb"\x1b\[\d+;\d+R", regex=True)


def can_trace():
    return shutil.which("strace") is not None and subprocess.run(
        ["strace", "-o", os.devnull, "true"], stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL).returncode == 0


def after_break(trace):
    with open(trace) as f:
        text = f.read()
    at = text.find("TIOCSBRK")
    return text[at:] if at >= 0 else ""


def end_traced(tracer):
    """Ends the traced program, then strace (which would leave it running)."""
    try:
        with open(f"/proc/{tracer.pid}/task/{tracer.pid}/children") as f:
            for pid in f.read().split():
                os.kill(int(pid), 15)
    except OSError:
        pass
    try:
        tracer.wait(5)
    except subprocess.TimeoutExpired:
        tracer.kill()
        tracer.wait(5)


def read_ready(fd, seen):
    """What fd has for reading now, added to seen."""
    while select.select([fd], [], [], 0)[0]:
        seen += os.read(fd, 4096)
    return bytes(seen)


def command(otty, key):
    """Escape, then the command's key once the prompt shows: typed at once, an
    Escape and a key may be read as one key's sequence."""
    otty.type(ESC)
    otty.expect("Boss? ")
    otty.type(key)


def wait_for(predicate, seconds=5.0):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(0.02)
    return False


if __name__ == "__main__":
    unittest.main()
