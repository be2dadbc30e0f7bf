"""The disk filling up while a file arrives, made with a file-size limit
(RLIMIT_FSIZE, set on the running otty with prlimit) so that no root is needed: "Write error (disk full?)", the old file untouched,
what arrived kept under the temporary name, and otty still in command of the
terminal (a file-size limit must not kill it)."""

import resource
import unittest

from fault_util import ACK, OLD, frame, info_frame, numbered, quit_cleanly, read, write
from harness import Otty, ensure_built
from transfer_util import file_bytes, receive, scratch_dir

LIMIT = 4096  # bytes any file of otty's may grow to


def limit_file_size(pid):
    resource.prlimit(pid, resource.RLIMIT_FSIZE, (LIMIT, LIMIT))


class DiskFullTest(unittest.TestCase):
    def setUp(self):
        ensure_built(self)

    def test_disk_full_while_receiving(self):
        target = scratch_dir()
        write(target, "DATA.BIN", OLD)
        data = file_bytes(20_000, seed=11)
        with Otty(cwd=target) as otty:
            otty.expect("Boss!\r\n")
            otty.wait_for_raw()
            limit_file_size(otty.proc.pid)
            receive(otty)
            otty.line_expect(b"C")
            otty.line_send(info_frame(len(data), "DATA.BIN"))
            otty.line_expect(numbered(ACK, 0))
            for n in range(1, LIMIT // 128 + 2):
                otty.line_send(frame(n, data[(n - 1) * 128:n * 128]))
                otty.line_expect(numbered(ACK, n))
            otty.expect("Write error (disk full?)\r\n")
            otty.expect("Partial file kept as -DATA.BIN\r\n")
            otty.expect("No files received.")
            self.assertEqual(read(target, "DATA.BIN"), OLD)
            self.assertEqual(read(target, "-DATA.BIN"), data[:LIMIT])
            quit_cleanly(self, otty)


if __name__ == "__main__":
    unittest.main()
