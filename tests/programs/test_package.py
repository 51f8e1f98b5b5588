"""The Debian package: built by CPack from this build, unpacked with
dpkg-deb into a scratch folder, and the unpacked programs list the sample
register as the built ones do."""
import os
import shutil
import subprocess
import tempfile
import unittest

import harness
from harness import Scratch

EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")
MISSING = [tool for tool in ("cpack", "dpkg-deb", "dpkg-shlibdeps") if shutil.which(tool) is None]


@unittest.skipIf(MISSING, "cannot build a Debian package here (missing: " + ", ".join(MISSING) + ")")
class DebianPackage(Scratch):
    @classmethod
    def setUpClass(cls):
        config = os.path.join(os.path.abspath(harness.BIN), "CPackConfig.cmake")
        if not os.path.exists(config):
            raise unittest.SkipTest("this build has no CPackConfig.cmake")
        cls.package_dir = tempfile.mkdtemp(prefix="package-")
        try:
            subprocess.run(["cpack", "-G", "DEB", "--config", config, "-B", cls.package_dir], check=True,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=240)
        except BaseException:
            shutil.rmtree(cls.package_dir, ignore_errors=True)
            raise
        cls.debs = [os.path.join(cls.package_dir, name) for name in os.listdir(cls.package_dir)
                    if name.endswith(".deb")]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.package_dir, ignore_errors=True)

    def setUp(self):
        super().setUp()
        self.assertEqual(len(self.debs), 1, self.debs)
        self.deb = self.debs[0]

    def field(self, name):
        return subprocess.run(["dpkg-deb", "-f", self.deb, name], check=True, stdout=subprocess.PIPE,
                              text=True).stdout.strip()

    def test_holds_the_programs_the_manual_pages_and_the_readme(self):
        listing = subprocess.run(["dpkg-deb", "-c", self.deb], check=True, stdout=subprocess.PIPE,
                                 text=True).stdout
        files = {line.split()[-1].lstrip(".") for line in listing.splitlines() if not line.startswith("d")}
        self.assertEqual(files, {"/usr/bin/KORVAT", "/usr/bin/TEST", "/usr/bin/MELDUN", "/usr/bin/prn2pdf",
                                 "/usr/share/man/man1/KORVAT.1", "/usr/share/man/man1/MELDUN.1",
                                 "/usr/share/man/man1/prn2pdf.1",
                                 "/usr/share/doc/checkbook-listings/README.md"})
        self.assertEqual(self.field("Package"), "checkbook-listings")
        depends = self.field("Depends")
        for library in ("libc6", "libstdc++6", "libcairo2", "libpaper1", "fonts-dejavu-core"):
            self.assertIn(library, depends)

    def test_the_unpacked_prn2pdf_prints_a_pdf(self):
        root = self.path("root")
        subprocess.run(["dpkg-deb", "-x", self.deb, root], check=True)
        result = subprocess.run([os.path.join(root, "usr", "bin", "prn2pdf")], input=b"CHECK # 1001\r\n",
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(result.stdout.startswith(b"%PDF-"))

    def test_the_unpacked_programs_list_the_sample_register(self):
        root = self.path("root")
        subprocess.run(["dpkg-deb", "-x", self.deb, root], check=True)
        for program, record_file in (("KORVAT", "check.dat"), ("TEST", "check.dat"), ("MELDUN", "deposit.dat")):
            with self.subTest(program=program):
                printed = {}
                for origin, path in (("built", harness.program(program)),
                                     ("unpacked", os.path.join(root, "usr", "bin", program))):
                    work = self.path(origin + "-" + program)
                    os.mkdir(work)
                    shutil.copy(os.path.join(EXAMPLES, record_file), work)
                    shutil.copy(os.path.join(EXAMPLES, "CHECK.EXE"), work)
                    env = {k: v for k, v in os.environ.items() if not k.startswith("LPT")}
                    env["LPT1"] = os.path.join(work, "printer.out")
                    result = subprocess.run([path, "from-" + origin], cwd=work, env=env, stdin=subprocess.DEVNULL,
                                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
                    self.assertEqual(result.returncode, 0, result.stdout)
                    # CHECK.EXE of examples/ says it was started, with the arguments.
                    self.assertIn(b"with arguments: from-" + origin.encode(), result.stdout)
                    with open(env["LPT1"], "rb") as f:
                        printed[origin] = f.read()
                self.assertGreater(len(printed["unpacked"]), 1000)
                self.assertEqual(printed["unpacked"], printed["built"])


if __name__ == "__main__":
    unittest.main()
