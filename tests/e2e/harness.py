"""Drive the real otty binary on pseudo-terminals, for end-to-end tests.

otty runs in a session of its own with its keyboard and screen on one
pseudo-terminal and its serial line on another, both owned by the test. Everything waits with a deadline; nothing sleeps.

    from harness import Otty, ESC, UP

    with Otty() as otty:
        otty.expect("Boss!")                 # text on the screen, in order
        otty.line_send(b"hello\\r\\n")         # bytes arriving from the far end
        otty.type(b"at\\r")                   # keys typed by the operator
        otty.line_expect(b"at\\r")            # bytes otty sent on the line
        otty.type(ESC + b"q")
        assert otty.wait() == 0
        assert otty.terminal_restored()

Otty(...) arguments (all optional):
    env        extra environment (OTTY_COM1 and OTTY_CARRIER=on are set for the
               harness's own line unless given here)
    home       ORVIN directory; by default a fresh one with a CONFIG.ORV holding
               `config` (default "BAUD 300\\r\\n"; None: no CONFIG.ORV)
    args       command-line arguments; "{line}" stands for the line's device
    cwd        start directory; by default a fresh empty one
    line_path  use this device as the line instead of a pseudo-terminal of the
               harness (e.g. an end of tools/linesim); line_* methods then fail
    stdin      a file object to use as standard input instead of the terminal
               (the screen stays on the terminal)

pause_screen() stops reading the screen (a terminal nobody reads) until
pause_screen(False).

Attributes: screen (bytes so far), line_received (bytes otty sent so far),
proc (the subprocess.Popen), home, cwd, line_name (the line's device path).
"""

import os
import re
import shutil
import subprocess
import tempfile
import termios
import threading
import time

SOURCE = os.environ.get(
    "OTTY_SOURCE", os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
BUILD = os.environ.get("OTTY_BUILD", os.path.join(SOURCE, "build"))
OTTY_BIN = os.environ.get("OTTY_BIN", os.path.join(BUILD, "otty"))

ESC = b"\x1b"
ENQ = b"\x05"
UP = b"\x1b[A"
DOWN = b"\x1b[B"
F1 = b"\x1bOP"

DEFAULT_TIMEOUT = 5.0


class _Pump(threading.Thread):
    """Reads a pty master into a buffer as fast as the program writes."""

    def __init__(self, fd):
        super().__init__(daemon=True)
        self.fd = fd
        self.data = bytearray()
        self.changed = threading.Condition()
        self.stopping = False
        self.paused = False
        self.start()

    def run(self):
        import select
        while not self.stopping:
            if self.paused:  # a screen nobody reads: the program's writes back up
                time.sleep(0.05)
                continue
            ready, _, _ = select.select([self.fd], [], [], 0.05)
            if not ready:
                continue
            try:
                chunk = os.read(self.fd, 65536)
            except OSError:
                chunk = b""
            if not chunk:
                # the other side is closed for now; do not spin on it
                time.sleep(0.05)
                continue
            with self.changed:
                self.data += chunk
                self.changed.notify_all()

    def wait_for(self, predicate, timeout):
        """Waits until predicate(data) is true; gives its last value."""
        deadline = time.monotonic() + timeout
        with self.changed:
            while True:
                result = predicate(bytes(self.data))
                left = deadline - time.monotonic()
                if result or left <= 0:
                    return result
                self.changed.wait(left)

    def stop(self):
        self.stopping = True
        self.join(1)


def _as_bytes(text):
    return text.encode() if isinstance(text, str) else text


class Otty:
    def __init__(self, env=None, home=None, cwd=None, config="BAUD 300\r\n", line_path=None,
                 stdin=None, binary=None, args=()):
        self._temp = tempfile.mkdtemp(prefix="otty-e2e-")
        self.home = home or self._make_dir(
            "home", {"CONFIG.ORV": config} if config is not None else {})
        self.cwd = cwd or self._make_dir("start", {})
        self._screen_pos = 0
        self._line_pos = 0

        self.kbd_master, self.kbd_slave = os.openpty()
        self.original_mode = termios.tcgetattr(self.kbd_slave)
        self.line_master = self.line_slave = None
        full_env = dict(os.environ)
        full_env.update({"ORVIN": self.home})
        if line_path is None:
            self.line_master, self.line_slave = os.openpty()
            self.line_name = os.ttyname(self.line_slave)
            full_env.update({"OTTY_COM1": self.line_name, "OTTY_CARRIER": "on"})
        else:
            self.line_name = line_path
            full_env.update({"OTTY_COM1": line_path})
        full_env.update(env or {})

        # A session of its own, so that signals meant for the test never reach
        # it (no preexec_fn: the pumps of other instances are threads).
        self.proc = subprocess.Popen(
            [binary or OTTY_BIN] + [a.replace("{line}", self.line_name) for a in args],
            stdin=stdin if stdin is not None else self.kbd_slave,
            stdout=self.kbd_slave, stderr=self.kbd_slave, cwd=self.cwd, env=full_env,
            start_new_session=True, close_fds=True)
        self._screen = _Pump(self.kbd_master)
        self._line = _Pump(self.line_master) if self.line_master is not None else None

    def _make_dir(self, name, files):
        path = os.path.join(self._temp, name)
        os.makedirs(path)
        for file_name, content in files.items():
            with open(os.path.join(path, file_name), "wb") as f:
                f.write(_as_bytes(content))
        return path

    # --- the screen and the keyboard -------------------------------------

    @property
    def screen(self):
        return bytes(self._screen.data)

    def type(self, keys):
        """Keys typed by the operator (bytes or str)."""
        os.write(self.kbd_master, _as_bytes(keys))

    def expect(self, pattern, timeout=DEFAULT_TIMEOUT, regex=False):
        """Waits for text on the screen after what earlier expects matched.

        pattern is bytes or str; with regex=True a regular expression (bytes or
        str). Gives the match's bytes; fails with the screen's tail."""
        return self._expect(self._screen, "_screen_pos", pattern, timeout, regex, "screen")

    def pause_screen(self, paused=True):
        """Stops (or, with False, resumes) reading the screen, as a paused
        terminal or a stalled ssh session does."""
        self._screen.paused = paused

    def expect_quiet(self, seconds):
        """Waits seconds during which nothing new may reach the screen."""
        before = len(self._screen.data)
        changed = self._screen.wait_for(lambda data: len(data) > before, seconds)
        assert not changed, f"screen changed: {self.screen[before:]!r}"

    # --- the line ------------------------------------------------------------

    @property
    def line_received(self):
        return bytes(self._line.data)

    def line_send(self, data):
        """Bytes from the far end of the line."""
        os.write(self.line_master, _as_bytes(data))

    def line_expect(self, pattern, timeout=DEFAULT_TIMEOUT, regex=False):
        """Waits for bytes that otty sent on the line, as expect() does."""
        return self._expect(self._line, "_line_pos", pattern, timeout, regex, "line")

    def line_mode(self):
        """The line's termios as otty left it (the harness keeps it open)."""
        return termios.tcgetattr(self.line_slave)

    def close_line(self):
        """The far end goes away, as an unplugged adapter or a closed pty."""
        self._line.stop()
        os.close(self.line_master)
        self.line_master = None

    # --- the process -----------------------------------------------------

    def wait(self, timeout=DEFAULT_TIMEOUT):
        """Waits for otty to end; gives its exit status (-N for signal N)."""
        return self.proc.wait(timeout)

    def signal(self, number):
        self.proc.send_signal(number)

    def cpu_seconds(self):
        """CPU time that otty has used so far."""
        return cpu_seconds_of(self.proc.pid)

    def terminal_mode(self):
        return termios.tcgetattr(self.kbd_slave)

    def terminal_raw(self):
        return not (self.terminal_mode()[3] & termios.ICANON)

    def terminal_restored(self):
        """True when the keyboard's terminal is in the modes it had at start."""
        return self.terminal_mode() == self.original_mode

    def wait_for_raw(self, timeout=DEFAULT_TIMEOUT):
        """Waits until otty has put the keyboard in raw mode."""
        deadline = time.monotonic() + timeout
        while not self.terminal_raw():
            assert time.monotonic() < deadline, "the terminal never became raw"
            self._screen.wait_for(lambda _: False, 0.01)

    # --- helpers ---------------------------------------------------------

    def _expect(self, pump, pos_name, pattern, timeout, regex, what):
        start = getattr(self, pos_name)
        if regex:
            compiled = re.compile(_as_bytes(pattern) if isinstance(pattern, str) else pattern,
                                  re.DOTALL)

            def find(data):
                return compiled.search(data, start)
        else:
            needle = _as_bytes(pattern)

            def find(data):
                at = data.find(needle, start)
                return (at, at + len(needle)) if at >= 0 else None

        found = pump.wait_for(find, timeout)
        data = bytes(pump.data)
        assert found, f"{what}: {pattern!r} not seen within {timeout} s; got {data[start:][-400:]!r}"
        begin, end = (found.start(), found.end()) if regex else found
        setattr(self, pos_name, end)
        return data[begin:end]

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(5)
        self._screen.stop()
        if self._line is not None:
            self._line.stop()
        for fd in (self.kbd_master, self.kbd_slave, self.line_master, self.line_slave):
            if fd is not None:
                try:
                    os.close(fd)
                except OSError:
                    pass
        shutil.rmtree(self._temp, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


def cpu_seconds_of(pid):
    """CPU time of a running process: from schedstat (nanoseconds) where the
    kernel keeps it, else from stat (clock ticks)."""
    try:
        with open(f"/proc/{pid}/schedstat") as f:
            return int(f.read().split()[0]) / 1e9
    except (OSError, ValueError, IndexError):
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def ensure_built(test_case):
    """Skips test_case (a unittest.TestCase) when the binary is missing."""
    if not os.access(OTTY_BIN, os.X_OK):
        test_case.skipTest(f"otty is not built at {OTTY_BIN}")
