"""The Debian package: cpack -G DEB from the build, unpacked with dpkg -x into a temporary
root; otty runs from there, the man page, README and bash completion are in it, and
dpkg-deb -I shows its description and dependencies."""

import os
import shutil
import subprocess
import tempfile
import unittest

from harness import BUILD, ensure_built


class PackageTest(unittest.TestCase):
    def setUp(self):
        ensure_built(self)
        for tool in ("cpack", "dpkg-deb", "dpkg-shlibdeps"):
            if shutil.which(tool) is None:
                self.skipTest(f"{tool} is not installed")
        self.work = tempfile.mkdtemp(prefix="otty-package-")
        self.addCleanup(shutil.rmtree, self.work, True)

    def run_ok(self, args, **kwargs):
        done = subprocess.run(args, capture_output=True, text=True, timeout=120, **kwargs)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        return done.stdout

    def test_builds_unpacks_and_runs(self):
        self.run_ok(["cpack", "-G", "DEB", "-B", self.work,
                     "--config", os.path.join(BUILD, "CPackConfig.cmake")], cwd=BUILD)
        [deb] = [f for f in os.listdir(self.work) if f.endswith(".deb")]
        deb = os.path.join(self.work, deb)

        info = self.run_ok(["dpkg-deb", "-I", deb])
        for field in ("Package: otty", "Version: 1.02", "Section: comm",
                      "Description: serial-line terminal with XMODEM, YMODEM and ZMODEM",
                      " OTTY is a terminal for serial lines"):
            self.assertIn(field, info)
        depends = next(line for line in info.splitlines() if line.startswith(" Depends:"))
        for library in ("libc6", "libstdc++6"):
            self.assertIn(library, depends)

        root = os.path.join(self.work, "root")
        self.run_ok(["dpkg", "-x", deb, root])
        otty = os.path.join(root, "usr/bin/otty")
        self.assertTrue(self.run_ok([otty, "--version"]).startswith("Orv TTY; Version 1.02"))
        self.assertIn("Usage: otty [OPTIONS] [LINE]", self.run_ok([otty, "--help"]))
        for path in ("usr/share/man/man1/otty.1", "usr/share/doc/otty/README.md"):
            self.assertTrue(os.path.isfile(os.path.join(root, path)), path)

        # The completion offers options, and the forms of LINE after them.
        completion = os.path.join(root, "usr/share/bash-completion/completions/otty")
        script = (f"source {completion}; "
                  "COMP_WORDS=(otty --fl); COMP_CWORD=1; _otty; echo ${COMPREPLY[@]}; "
                  "COMP_WORDS=(otty -f ''); COMP_CWORD=2; _otty; echo ${COMPREPLY[@]}; "
                  "COMP_WORDS=(otty tcp); COMP_CWORD=1; _otty; echo ${COMPREPLY[@]}")
        self.assertEqual(self.run_ok(["bash", "-c", script]).splitlines(),
                         ["--flow", "none rtscts xonxoff", "tcp://"])


if __name__ == "__main__":
    unittest.main()
