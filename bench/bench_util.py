"""Helpers the benchmarks share: which build they run and making it, the file
a run sends and its check on arrival, CPU and efficiency figures, and one file
sent over tools/linesim by otty to otty or by lrzsz sx to rx.

    import bench_util
    bench_util.use_build("build-bench-x")     # before harness or transfer_util
    from transfer_util import LineSim, ...
    ...
    bench_util.build()

The end-to-end helpers read the build directory once, when first imported, so
the helpers here that need them import them where they are used.
"""

import contextlib
import os
import resource
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
E2E = os.path.join(SOURCE, "tests", "e2e")
NAME = "bench.dat"  # the file every run sends
CPS = 960  # the usual line: 9,600 bit/s
DELAY_MS = 100  # one way
XMODEM_LIMIT = 128 / 133  # a 128-byte CRC block costs 133 characters

BUILD = None
BUILD_GIVEN = False


def use_e2e():
    """Makes harness and transfer_util importable."""
    if E2E not in sys.path:
        sys.path.insert(0, E2E)


def point_at(directory):
    """Runs otty and linesim from directory."""
    global BUILD
    BUILD = directory
    os.environ["OTTY_BUILD"] = BUILD
    os.environ["OTTY_BIN"] = os.path.join(BUILD, "otty")
    use_e2e()
    return BUILD


def use_build(default_name):
    """Runs the build OTTY_BUILD names or, when it names none, default_name in
    the source tree, which build() makes. A second call keeps the first's
    choice (OTTY_BUILD is set by then)."""
    global BUILD_GIVEN
    if BUILD is None:
        BUILD_GIVEN = "OTTY_BUILD" in os.environ
        point_at(os.environ.get("OTTY_BUILD") or os.path.join(SOURCE, default_name))
    return BUILD


def cmake_build(directory, targets):
    """A Release build of targets in directory, without the tests."""
    subprocess.run(["cmake", "-S", SOURCE, "-B", directory, "-DCMAKE_BUILD_TYPE=Release",
                    "-DOTTY_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", directory, "-j2", "--target", *targets], check=True,
                   stdout=subprocess.DEVNULL)


def build():
    """otty and linesim, unless OTTY_BUILD named a build of them."""
    if not BUILD_GIVEN:
        cmake_build(BUILD, ["otty", "linesim"])


def file_in(directory, size):
    """Writes NAME of size bytes (the same bytes for the same size) into directory."""
    from transfer_util import file_bytes
    data = file_bytes(size, seed=size)
    with open(os.path.join(directory, NAME), "wb") as f:
        f.write(data)
    return data


@contextlib.contextmanager
def sending(size):
    """(source, target, data): a directory holding NAME of size bytes, and an
    empty one; both are removed afterwards."""
    with tempfile.TemporaryDirectory() as source, tempfile.TemporaryDirectory() as target:
        yield source, target, file_in(source, size)


def complete(path, expected):
    try:
        with open(path, "rb") as f:
            return f.read() == expected
    except OSError:
        return False


def children_cpu():
    """CPU seconds of the children that have ended and been waited for."""
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def efficiency(size, seconds, per_second):
    """File bytes a second as a percentage of what the line (or the protocol) allows."""
    return 100 * (size / seconds) / per_second


def quit_otty(otty, quit_timeout, exit_timeout):
    """Quits otty and returns its exit status; closes it whatever happens."""
    from harness import ESC
    try:
        otty.type(ESC + b"q")
        otty.expect(b"Quit\r\n", timeout=quit_timeout)
        return otty.wait(exit_timeout)
    finally:
        otty.close()


def otty_to_otty(line_kwargs, size, timeout, start=None, method=None):
    """NAME from an otty on one end of a linesim to an otty on the other:
    seconds from the receiver's R (the sender is already waiting) to its
    summary, CPU seconds of both ends, and whether the file arrived whole.
    start(line_path, cwd) starts an end (default: transfer_util.start_otty);
    method is a key for choose_method (default: otty's own)."""
    from transfer_util import LineSim, choose_method, receive, start_otty, transmit
    start = start or (lambda line_path, cwd: start_otty(line_path, cwd=cwd))
    with sending(size) as (source, target, data), LineSim(**line_kwargs) as line:
        sender = start(line.a, source)
        receiver = start(line.b, target)
        try:
            if method is not None:
                choose_method(sender, method)
                choose_method(receiver, method)
            cpu = sender.cpu_seconds() + receiver.cpu_seconds()
            transmit(sender, NAME)
            began = time.monotonic()
            receive(receiver, NAME if method == b"X" else None)  # XMODEM sends no name
            receiver.expect("One file received.\a", timeout=timeout)
            seconds = time.monotonic() - began
            sender.expect("One file sent.\r\n", timeout=30)
            cpu = sender.cpu_seconds() + receiver.cpu_seconds() - cpu
            ok = complete(os.path.join(target, NAME), data)
        finally:
            sender.close()
            receiver.close()
    return seconds, cpu, ok


def sx_to_rx(line, source, target, data, timeout, rx_first=False):
    """NAME from lrzsz sx on line.a to rx on line.b: seconds from the later
    program's start to the file complete on disk, and whether it is. rx_first
    starts rx a second before sx, else sx waits for rx."""
    from transfer_util import Lrzsz, padded, wait_until

    def sx():
        return Lrzsz(["sx", "-q", NAME], line.a, cwd=source)

    def rx():
        return Lrzsz(["rx", "-q", "-c", NAME], line.b, cwd=target)

    if rx_first:
        receiver = rx()
        time.sleep(1)
        began = time.monotonic()
        sender = sx()
    else:
        sender = sx()
        began = time.monotonic()
        receiver = rx()
    path = os.path.join(target, NAME)
    wait_until(lambda: complete(path, padded(data)), timeout)
    seconds = time.monotonic() - began
    receiver.wait(timeout)
    sender.wait(timeout)
    receiver.close()
    sender.close()
    return seconds, complete(path, padded(data))


def lrzsz_run(line_kwargs, size, timeout):
    """sx_to_rx on a linesim: seconds, CPU seconds of sx and rx, whole."""
    from transfer_util import LineSim
    with sending(size) as (source, target, data):
        before = children_cpu()
        with LineSim(**line_kwargs) as line:
            seconds, ok = sx_to_rx(line, source, target, data, timeout)
            line_cpu = line.cpu_seconds()  # a child too, but not one of the two ends
        cpu = children_cpu() - before - line_cpu
    return seconds, cpu, ok
