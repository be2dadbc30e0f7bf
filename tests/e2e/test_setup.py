"""The set-up check of demo.sh and test.sh, with tools made to look missing.

Each case runs the scripts with a PATH of stand-ins only: stubs for the tools that
are "there", and a stand-in apt-get, sudo and id that record how they were called.
Nothing reaches the network and nothing is installed.
"""

import os
import shutil
import subprocess
import tempfile
import unittest

SOURCE = os.environ.get(
    "OTTY_SOURCE", os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
SCRIPTS = os.path.join(SOURCE, "scripts")

TOOLS = ["g++", "cmake", "make", "python3", "sx", "kermit", "gkermit", "tmux", "socat", "ser2net", "strace",
         "dpkg-shlibdeps"]
INSTALL = "apt-get install -y --no-install-recommends"


class SetupTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="otty-setup-test-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.bin = os.path.join(self.work, "bin")
        self.calls = os.path.join(self.work, "calls")
        os.mkdir(self.bin)
        for tool in ("bash", "dirname"):
            os.symlink(shutil.which(tool), os.path.join(self.bin, tool))
        open(self.calls, "w").close()

    def stub(self, name, body=""):
        path = os.path.join(self.bin, name)
        with open(path, "w") as f:
            f.write(f"#!/bin/sh\necho \"{name} $*\" >>'{self.calls}'\n{body}\n")
        os.chmod(path, 0o755)

    def lay_out(self, hidden=(), uid=0, sudo=False, apt=True, delivers=True):
        """Stubs for every tool but the hidden ones; apt-get 'installs' them."""
        for tool in TOOLS:
            if tool not in hidden:
                self.stub(tool)
        self.stub("id", f"echo {uid}")
        if sudo:
            self.stub("sudo", 'exec "$@"')
        if apt:
            chmod = shutil.which("chmod")
            provide = "".join(
                f"printf '#!/bin/sh\\n' >'{self.bin}/{tool}'; {chmod} +x '{self.bin}/{tool}'\n"
                for tool in hidden) if delivers else ""
            self.stub("apt-get", f'[ "$1" = install ] || exit 0\n{provide}')

    def run_script(self, *args):
        env = {"PATH": self.bin, "OTTY_BUILD": os.path.join(self.work, "build"),
               "OTTY_DEMO_DIR": os.path.join(self.work, "demo")}
        done = subprocess.run([os.path.join(SCRIPTS, args[0]), *args[1:]], env=env,
                              capture_output=True, text=True, timeout=30)
        with open(self.calls) as f:
            calls = [line.rstrip("\n") for line in f if not line.startswith("id ")]
        return done.returncode, done.stderr, calls

    def test_installs_what_is_missing_as_root_or_through_sudo(self):
        for uid, sudo, prefix in ((0, False, ""), (1000, True, "sudo ")):
            with self.subTest(uid=uid, sudo=sudo):
                self.setUp()
                self.lay_out(hidden=("tmux", "sx"), uid=uid, sudo=sudo)
                status, err, calls = self.run_script("setup.sh", "test")
                self.assertEqual(status, 0, err)
                self.assertIn("lrzsz: a plain XMODEM peer", err)
                self.assertIn("tmux: runs the demo", err)
                expected = [f"{prefix}apt-get update", f"{prefix}{INSTALL} lrzsz tmux"]
                if sudo:
                    # The stand-in sudo runs apt-get, which records itself too.
                    expected = [expected[0], "apt-get update", expected[1], f"{INSTALL} lrzsz tmux"]
                self.assertEqual(calls, expected)
                self.assertIn("setup: done.", err)

    def test_without_root_or_sudo_prints_the_command_and_stops(self):
        self.lay_out(hidden=("cmake",), uid=1000)
        status, err, calls = self.run_script("setup.sh", "demo")
        self.assertEqual(status, 1)
        self.assertIn(f"apt-get update && {INSTALL} cmake", err)
        self.assertIn("./scripts/demo.sh again", err)
        self.assertEqual(calls, [])

    def test_nothing_missing_is_silent(self):
        self.lay_out()
        for purpose in ("demo", "test"):
            status, err, calls = self.run_script("setup.sh", purpose)
            self.assertEqual((status, err, calls), (0, "", []))

    def test_the_demo_does_not_ask_for_what_only_the_tests_need(self):
        self.lay_out(hidden=("python3", "tmux", "sx"))
        status, err, calls = self.run_script("setup.sh", "demo")
        self.assertEqual((status, err, calls), (0, "", []))

    def test_an_install_that_does_not_deliver_stops(self):
        self.lay_out(hidden=("make",), delivers=False)
        status, err, _ = self.run_script("setup.sh", "demo")
        self.assertEqual(status, 1)
        self.assertIn("make is still missing", err)

    def test_without_apt_get_names_the_packages_and_stops(self):
        self.lay_out(hidden=("g++",), apt=False)
        status, err, calls = self.run_script("setup.sh", "test")
        self.assertEqual((status, calls), (1, []))
        self.assertIn("g++: compiles OTTY", err)
        self.assertIn("no apt-get", err)

    def test_demo_and_test_check_before_they_build(self):
        for script in ("demo.sh", "test.sh"):
            with self.subTest(script=script):
                self.setUp()
                self.lay_out(hidden=("make",), uid=1000)
                status, err, calls = self.run_script(script)
                self.assertEqual(status, 1, err)
                self.assertIn(f"{INSTALL} make", err)
                self.assertEqual(calls, [], "nothing may be built or installed")


if __name__ == "__main__":
    unittest.main()
