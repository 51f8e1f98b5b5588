"""The Debian package: built by CPack from this build and unpacked with
dpkg-deb into a scratch folder. What it holds, what lintian says of it,
what man finds in it, how its programs were built, and that the unpacked
programs list the shipped sample register as the built ones do."""
import glob
import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import harness
from harness import Scratch

SOURCE = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
DOC = "/usr/share/doc/checkbook-listings"
MISSING = [tool for tool in ("cpack", "dpkg-deb", "dpkg-shlibdeps") if shutil.which(tool) is None]


def cache_value(name):
    """A variable of this build's CMakeCache.txt, or ""."""
    with open(os.path.join(harness.BIN, "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith(name + ":"):
                return line.split("=", 1)[1].strip()
    return ""


SANITIZED = cache_value("CHECKBOOK_SANITIZE").upper() in ("ON", "TRUE", "1", "YES")


def changelog_top():
    """Version and maintainer of the first entry of packaging/changelog."""
    with open(os.path.join(SOURCE, "packaging", "changelog")) as f:
        text = f.read()
    version = re.match(r"checkbook-listings \(([^)]+)\)", text).group(1)
    maintainer = re.search(r"^ -- (.+?)  ", text, re.M).group(1)
    return version, maintainer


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
            cls.debs = [os.path.join(cls.package_dir, name) for name in os.listdir(cls.package_dir)
                        if name.endswith(".deb")]
            cls.root = os.path.join(cls.package_dir, "root")
            if len(cls.debs) == 1:
                subprocess.run(["dpkg-deb", "-x", cls.debs[0], cls.root], check=True)
        except BaseException:
            shutil.rmtree(cls.package_dir, ignore_errors=True)
            raise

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

    def contents(self):
        """Path and mode of every file and link in the package."""
        listing = subprocess.run(["dpkg-deb", "-c", self.deb], check=True, stdout=subprocess.PIPE,
                                 text=True).stdout
        return {line.split()[5].lstrip("."): line.split()[0] for line in listing.splitlines()
                if not line.startswith("d")}

    def elf_files(self):
        found = []
        for folder, _, names in os.walk(self.root):
            for name in names:
                path = os.path.join(folder, name)
                if not os.path.islink(path):
                    with open(path, "rb") as f:
                        if f.read(4) == b"\x7fELF":
                            found.append(path)
        return found

    def test_holds_the_programs_every_manual_page_compressed_and_the_documentation(self):
        files = self.contents()
        expected = {"/usr/bin/KORVAT", "/usr/bin/TEST", "/usr/bin/MELDUN", "/usr/bin/prn2pdf",
                    "/usr/share/man/man1/TEST.1.gz",
                    DOC + "/README.md", DOC + "/copyright", DOC + "/changelog.Debian.gz"}
        for page in glob.glob(os.path.join(SOURCE, "man", "*.[1-9]")):
            name = os.path.basename(page)
            expected.add("/usr/share/man/man%s/%s.gz" % (name[-1], name))
        for example in os.listdir(os.path.join(SOURCE, "examples")):
            expected.add(DOC + "/examples/" + example)
        self.assertLessEqual(expected, set(files))
        for path in files:
            with self.subTest(path=path):
                if path.startswith("/usr/share/man/"):
                    self.assertTrue(path.endswith(".gz"))
                    with open(os.path.join(self.root, path.lstrip("/")), "rb") as f:
                        header = f.read(10)
                    # As gzip -9n writes it: no file name, no time stamp.
                    self.assertEqual(header[3] & 0x08, 0)
                    self.assertEqual(header[4:8], b"\0\0\0\0")
        # The script keeps its execute bit, so that cp -p gives a CHECK.EXE that runs.
        self.assertEqual(files[DOC + "/examples/CHECK.EXE"], "-rwxr-xr-x")
        self.assertEqual(files[DOC + "/examples/check.dat"], "-rw-r--r--")

    def test_control_fields_agree_with_the_debian_changelog(self):
        version, maintainer = changelog_top()
        self.assertEqual(self.field("Package"), "checkbook-listings")
        self.assertEqual(self.field("Version"), version)
        self.assertEqual(self.field("Maintainer"), maintainer)
        depends = self.field("Depends")
        for library in ("libc6", "libstdc++6", "libcairo2", "libpaper1", "fonts-dejavu-core"):
            self.assertIn(library, depends)

    @unittest.skipIf(shutil.which("lintian") is None, "lintian is not installed here")
    def test_lintian_reports_no_error_and_no_warning(self):
        result = subprocess.run(["lintian", "--pedantic", "-I", "-E", "--show-overrides", self.deb],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=240)
        tags = [line for line in result.stdout.splitlines() if re.match(r"[A-Z]: ", line)]
        print("lintian:\n" + "\n".join(tags))
        failing = [line for line in tags if line[0] in "EW"]
        self.assertEqual(failing, [], "\n".join(tags))
        # lintian ran to its end: its own errors are not a clean report.
        self.assertEqual(result.returncode, 0, result.stderr)

    @unittest.skipIf(shutil.which("man") is None, "man is not installed here")
    def test_man_TEST_shows_the_KORVAT_page_and_man_test_still_the_shell_page(self):
        manpath = os.path.join(self.root, "usr", "share", "man")
        # A stand-in for the shell's test(1), in a folder of its own on the path.
        system = self.path("system-man")
        os.makedirs(os.path.join(system, "man1"))
        with open(os.path.join(system, "man1", "test.1"), "w") as f:
            f.write('.TH TEST 1 2026-01-01 "" ""\n.SH NAME\ntest \\- check file types\n')
        env = {k: v for k, v in os.environ.items() if not k.startswith("MAN")}

        def man(*args):
            return subprocess.run(["man", "-M", manpath + ":" + system] + list(args), env=env,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=60)

        found = man("-w", "TEST")
        self.assertEqual(found.returncode, 0, found.stderr)
        self.assertEqual(found.stdout.strip(), os.path.join(manpath, "man1", "KORVAT.1.gz"))
        shown = man("-P", "cat", "TEST")
        self.assertIn("KORVAT, TEST - print the checks of a checkbook register", shown.stdout)
        self.assertEqual(man("-w", "test").stdout.strip(), os.path.join(system, "man1", "test.1"))

    @unittest.skipIf(SANITIZED, "a sanitizer build is not hardened: _FORTIFY_SOURCE does not go with ASan")
    def test_programs_are_stripped_and_hardened(self):
        elves = self.elf_files()
        self.assertGreaterEqual(len(elves), 3)
        for path in elves:
            with self.subTest(path=os.path.relpath(path, self.root)):
                sections = subprocess.run(["readelf", "-SW", path], check=True, stdout=subprocess.PIPE,
                                          text=True).stdout
                headers = subprocess.run(["readelf", "-hldW", path], check=True, stdout=subprocess.PIPE,
                                         text=True).stdout
                symbols = subprocess.run(["readelf", "--dyn-syms", "-W", path], check=True,
                                         stdout=subprocess.PIPE, text=True).stdout
                self.assertNotIn(".symtab", sections)
                self.assertNotIn(".comment", sections)
                self.assertRegex(headers, r"Type:\s+DYN")
                self.assertRegex(headers, r"FLAGS_1\)\s+Flags:.*\bNOW\b.*\bPIE\b")
                self.assertIn("GNU_RELRO", headers)
                self.assertIn("__stack_chk_fail", symbols)
        # _FORTIFY_SOURCE leaves no mark lintian can always find: its calls
        # appear only where the compiler knows a buffer's size.
        with open(os.path.join(harness.BIN, "compile_commands.json")) as f:
            commands = [entry["command"] for entry in json.load(f)
                        if entry["file"].startswith(os.path.join(SOURCE, "src") + os.sep)]
        self.assertTrue(commands)
        for command in commands:
            self.assertRegex(command, r"-D_FORTIFY_SOURCE=[23]\b")
            self.assertRegex(command, r"-O[123s]\b")
            self.assertIn("-fstack-protector-strong", command)

    def test_the_unpacked_prn2pdf_prints_a_pdf(self):
        result = subprocess.run([os.path.join(self.root, "usr", "bin", "prn2pdf")], input=b"CHECK # 1001\r\n",
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(result.stdout.startswith(b"%PDF-"))

    def test_the_unpacked_programs_list_the_shipped_sample_register(self):
        examples = os.path.join(self.root, DOC.lstrip("/"), "examples")
        for program, record_file in (("KORVAT", "check.dat"), ("TEST", "check.dat"), ("MELDUN", "deposit.dat")):
            with self.subTest(program=program):
                printed = {}
                for origin, path in (("built", harness.program(program)),
                                     ("unpacked", os.path.join(self.root, "usr", "bin", program))):
                    work = self.path(origin + "-" + program)
                    os.mkdir(work)
                    shutil.copy(os.path.join(examples, record_file), work)
                    # As the manual page says: cp -p keeps the execute bit.
                    subprocess.run(["cp", "-p", os.path.join(examples, "CHECK.EXE"), work], check=True)
                    env = {k: v for k, v in os.environ.items() if not k.startswith("LPT")}
                    env["LPT1"] = os.path.join(work, "printer.out")
                    result = subprocess.run([path, "from-" + origin], cwd=work, env=env, stdin=subprocess.DEVNULL,
                                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
                    self.assertEqual(result.returncode, 0, result.stdout)
                    # CHECK.EXE of the examples says it was started, with the arguments.
                    self.assertIn(b"with arguments: from-" + origin.encode(), result.stdout)
                    with open(env["LPT1"], "rb") as f:
                        printed[origin] = f.read()
                self.assertGreater(len(printed["unpacked"]), 1000)
                self.assertEqual(printed["unpacked"], printed["built"])


if __name__ == "__main__":
    unittest.main()
