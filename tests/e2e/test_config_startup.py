"""Start-up with a real home directory: CONFIG.ORV read from ORVIN, the node list
compiled when it is new and not when it is current, SYSTEM.ORV left alone, and files
found whatever the case of their names."""

import os
import shutil
import tempfile
import unittest

from harness import ESC, Otty, ensure_built

RAW_LIST = (b"; a small list\r\n"
            b"HOST 107 0 2400 Big_Host 1-555-555-0107 Some_City\r\n"
            b"1 0 2400 One 1-555-555-0001 Here\r\n"
            b"2 0 9600 Two 1-555-555-0002 There\r\n")


class ConfigStartupTest(unittest.TestCase):
    def setUp(self):
        ensure_built(self)
        self.home = tempfile.mkdtemp(prefix="otty-home-")
        self.addCleanup(shutil.rmtree, self.home, True)

    def write(self, name, data):
        with open(os.path.join(self.home, name), "wb") as f:
            f.write(data)

    def run_to_banner(self):
        otty = Otty(home=self.home)
        self.addCleanup(otty.close)
        otty.expect(rb"On line at \d+ baud, Boss!\r\n", regex=True)
        return otty, otty.screen

    def quit(self, otty):
        otty.type(ESC + b"q")
        otty.expect(b"Quit\r\n")
        self.assertEqual(otty.wait(), 0)
        self.assertTrue(otty.terminal_restored())

    def test_compiles_a_new_list_once_and_leaves_the_state_alone(self):
        self.write("CONFIG.ORV", b"MODEM H24\r\nNODE 5/4\r\nAKA 7 x\r\n")
        self.write("NODELIST.BBS", RAW_LIST)
        otty, screen = self.run_to_banner()
        self.assertIn(b"+ Compiling the node list\r\n", screen)
        self.assertIn(b"\r+ Compiled 3 nodes in 1 nets\r\n", screen)
        self.assertIn(b"- x is not a valid alternate net/node\r\n", screen)
        self.assertIn(b"On line at 2400 baud, Boss!", screen)
        self.quit(otty)
        self.assertEqual(os.path.getsize(os.path.join(self.home, "NETLIST.ORV")), 2 * 70)
        self.assertEqual(os.path.getsize(os.path.join(self.home, "NODELIST.ORV")), 3 * 104)
        self.assertFalse(os.path.exists(os.path.join(self.home, "SYSTEM.ORV")))
        self.assertEqual(os.listdir(otty.cwd), [])

        again, screen = self.run_to_banner()
        self.assertNotIn(b"Compiling", screen)
        self.quit(again)

    def test_lower_case_names_from_a_dos_disk(self):
        self.write("config.orv", b"baud 1200\r\n")
        self.write("nodelist.bbs", RAW_LIST)
        otty, screen = self.run_to_banner()
        self.assertIn(b"On line at 1200 baud, Boss!", screen)
        self.assertIn(b"Compiled 3 nodes", screen)
        self.quit(otty)
        self.assertTrue(os.path.exists(os.path.join(self.home, "NETLIST.ORV")))

    def test_without_a_node_list_the_run_goes_on(self):
        self.write("CONFIG.ORV", b"; defaults only\r\n")
        otty, screen = self.run_to_banner()
        raw = os.path.join(os.path.realpath(self.home), "NODELIST.BBS")
        self.assertNotIn(b"Cannot read", screen)
        self.assertIn(b"On line at 300 baud, Boss!", screen)
        # Calling says what it needs, once; a call to an address the list does not
        # hold says so before the picker asks.
        otty.wait_for_raw()
        note = (b"Cannot read network list: calling by node needs the raw list at "
                + raw.encode() + b"; put it there and start OTTY again\r\n")
        for first in (True, False):
            otty.type(ESC + b"c")
            otty.expect(b"Call who? ")
            self.assertEqual(otty.screen.count(note), 1)
            self.assertEqual(first, otty.screen.endswith(note + b"Call who? "))
            otty.type(b"100/2\r")
            otty.expect(b"2 is not a listed node in net 100\r\n"
                        b"Pick a node, or / to pick a net, or # to list nodes: ")
            otty.type(b"\r")
        self.quit(otty)


if __name__ == "__main__":
    unittest.main()
