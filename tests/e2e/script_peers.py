"""Far ends for the script examples: a device's shell on a pseudo-terminal that
runs lrzsz's rz and sz on the line, and a telnet board that asks for a login.

    device = ShellDevice(master_fd, cwd)        # "$ ", then rz / sz NAME
    board = LoginBoard(user="tester", password="...")   # board.port, board.logins
"""

import os
import select
import socket
import subprocess
import threading

# telnet: a command, subnegotiation begin and end, the option verbs
IAC, SB, SE = 0xFF, 0xFA, 0xF0
WILL, WONT, DO, DONT = 0xFB, 0xFC, 0xFD, 0xFE


class ShellDevice(threading.Thread):
    """A shell prompt "$ "; `rz` takes a file into cwd, `sz NAME` sends one.
    lrzsz runs on a socketpair relayed to the line, so that its last reply is
    not lost as it would be on a pseudo-terminal. spoil(name) is called before
    each sz, to let a test damage what goes back."""

    def __init__(self, fd, cwd, spoil=None):
        super().__init__(daemon=True)
        self.fd, self.cwd, self.spoil = fd, cwd, spoil
        self.commands = []
        self.start()

    def run(self):
        line = b""
        try:
            os.write(self.fd, b"$ ")
            while True:
                if not select.select([self.fd], [], [], 30)[0]:
                    return
                data = os.read(self.fd, 4096)
                while b"\r" in data:
                    head, data = data.split(b"\r", 1)
                    line += head
                    self.obey(line.decode(errors="replace").strip(), data)
                    line, data = b"", b""  # the program took the rest
                line += data
        except OSError:
            return  # the line went away: the test is over

    def obey(self, command, leftover):
        self.commands.append(command)
        words = command.split()
        if words == ["rz"]:
            self.relay(["rz", "-q", "-y"], leftover)
        elif len(words) == 2 and words[0] == "sz":
            if self.spoil:
                self.spoil(os.path.join(self.cwd, words[1]))
            self.relay(["sz", "-q", words[1]], leftover)
        elif words:
            os.write(self.fd, f"\r\n{words[0]}: not found".encode())
        os.write(self.fd, b"\r\n$ ")

    def relay(self, args, leftover):
        ours, theirs = socket.socketpair()
        proc = subprocess.Popen(args, stdin=theirs, stdout=theirs, stderr=subprocess.DEVNULL,
                                cwd=self.cwd)
        theirs.close()
        if leftover:
            ours.sendall(leftover)
        try:
            while True:
                ready = select.select([self.fd, ours], [], [], 30)[0]
                if not ready:
                    break
                if self.fd in ready:
                    ours.sendall(os.read(self.fd, 4096))
                if ours in ready:
                    data = ours.recv(4096)
                    if not data:
                        break  # the program has ended and all it said is out
                    os.write(self.fd, data)
        finally:
            ours.close()
            if proc.poll() is None:
                proc.kill()
            proc.wait()


class LoginBoard(threading.Thread):
    """A telnet board on 127.0.0.1: "login: " (again for an empty name),
    "Password: " unechoed, then "$ " for the right password. Every option
    the client offers or asks for is refused. logins: (user, password) as
    typed."""

    def __init__(self, user, password):
        super().__init__(daemon=True)
        self.user, self.password = user, password
        self.logins = []
        self.server = socket.socket()
        self.server.bind(("127.0.0.1", 0))
        self.server.listen()
        self.port = self.server.getsockname()[1]
        self.start()

    def close(self):
        self.server.close()

    def run(self):
        while True:
            try:
                conn, _ = self.server.accept()
            except OSError:
                return
            with conn:
                try:
                    self.serve(conn)
                except OSError:
                    pass

    def serve(self, conn):
        lines = self.lines(conn)
        while True:
            conn.sendall(b"\r\nboard login: ")
            user = next(lines)
            conn.sendall(user.encode() + b"\r\n")  # the name is echoed, as a getty does
            if not user:
                continue
            conn.sendall(b"Password: ")
            password = next(lines)
            self.logins.append((user, password))
            if (user, password) == (self.user, self.password):
                conn.sendall(b"\r\nWelcome to the board\r\n$ ")
                next(lines)  # until the client goes
            conn.sendall(b"\r\nLogin incorrect")

    @staticmethod
    def lines(conn):
        """Typed lines, with the telnet commands and CR's NUL or LF taken out."""
        line, state = b"", "data"
        while True:
            data = conn.recv(4096)
            if not data:
                raise OSError("closed")
            for byte in data:
                if state == "iac":
                    state = {IAC: "data", SB: "sb"}.get(byte, byte if byte >= WILL else "data")
                    if byte == IAC:
                        line += b"\xff"
                elif state in (WILL, DO):  # refused: a board that speaks plain text
                    conn.sendall(bytes([IAC, DONT if state == WILL else WONT, byte]))
                    state = "data"
                elif state in (WONT, DONT):
                    state = "data"
                elif state == "sb":
                    state = "sb_iac" if byte == IAC else "sb"
                elif state == "sb_iac":
                    state = "data" if byte == SE else "sb"
                elif byte == IAC:
                    state = "iac"
                elif byte == 13:
                    yield line.decode(errors="replace")
                    line = b""
                elif byte not in (0, 10):
                    line += bytes([byte])
