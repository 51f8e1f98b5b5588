"""What an installation holds and how it behaves. From a build: `cmake
--install --strip` into a scratch folder, under a umask that would give
group write if any mode came from it. With CHECKBOOK_BIN=/usr/bin (the
autopkgtest of the Debian packages): the installed packages themselves,
with their fields. The programs, every manual page compressed and dated
from debian/changelog, the documentation and the sample register with their
modes, prn2pdf's bash completion; what man finds; how the programs were
built; and that the installed programs list the shipped sample register."""
import glob
import gzip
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
INSTALLED = os.path.abspath(harness.BIN) == "/usr/bin"
DOC = "/usr/share/doc/checkbook-listings"
COMPLETION = "/usr/share/bash-completion/completions/prn2pdf"
LISTINGS = ("KORVAT", "TEST", "MELDUN")


def cache_value(name):
    """A variable of this build's CMakeCache.txt, or ""."""
    try:
        with open(os.path.join(harness.BIN, "CMakeCache.txt")) as f:
            for line in f:
                if line.startswith(name + ":"):
                    return line.split("=", 1)[1].strip()
    except FileNotFoundError:
        pass
    return ""


SANITIZED = cache_value("CHECKBOOK_SANITIZE").upper() in ("ON", "TRUE", "1", "YES")


def changelog_top():
    """Version, maintainer and date (YYYY-MM-DD) of debian/changelog's first entry."""
    with open(os.path.join(SOURCE, "debian", "changelog")) as f:
        text = f.read()
    version = re.match(r"checkbook-listings \(([^)]+)\)", text).group(1)
    trailer = re.search(r"^ -- (.+?)  \w{3}, (\d+) (\w{3}) (\d{4}) ", text, re.M)
    month = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split().index(trailer.group(3)) + 1
    return version, trailer.group(1), "%s-%02d-%02d" % (trailer.group(4), month, int(trailer.group(2)))


def run_quietly(args, **kwargs):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=120, **kwargs)


class Installation(Scratch):
    """The files of an installation under self.root (/ for the packages)."""

    @classmethod
    def setUpClass(cls):
        cls.scratch = None
        if INSTALLED:
            cls.root = "/"
            packages = ["checkbook-listings"] + (["prn2pdf"] if harness.PRN2PDF_BUILT else [])
            listing = run_quietly(["dpkg", "-L"] + packages)
            if listing.returncode != 0:
                raise unittest.SkipTest("the packages are not installed: " + listing.stderr.strip())
            cls.files = sorted(path for path in set(listing.stdout.splitlines())
                               if path.startswith("/usr/") and not os.path.isdir(path))
            return
        cls.scratch = tempfile.mkdtemp(prefix="installation-")
        cls.root = os.path.join(cls.scratch, "root")
        # umask 0002: a mode taken from the umask would show as group write.
        installed = run_quietly(["cmake", "--install", harness.BIN, "--prefix", "/usr", "--strip"],
                                env=dict(os.environ, DESTDIR=cls.root), preexec_fn=lambda: os.umask(0o002))
        if installed.returncode != 0:
            shutil.rmtree(cls.scratch, ignore_errors=True)
            raise AssertionError("cmake --install failed:\n" + installed.stdout + installed.stderr)
        cls.files = []
        for folder, _, names in os.walk(cls.root):
            cls.files += ["/" + os.path.relpath(os.path.join(folder, name), cls.root) for name in names]
        cls.files.sort()

    @classmethod
    def tearDownClass(cls):
        if cls.scratch:
            shutil.rmtree(cls.scratch, ignore_errors=True)

    def at(self, path):
        return os.path.join(self.root, path.lstrip("/"))

    def doc(self, name):
        """The installed path of a documentation file, compressed or not."""
        for path in (DOC + "/" + name, DOC + "/" + name + ".gz"):
            if path in self.files:
                return path
        self.fail("%s is not in %s: %s" % (name, DOC, [p for p in self.files if p.startswith(DOC)]))

    def pages(self):
        """The manual pages of man/ that this installation must hold."""
        found = sorted(glob.glob(os.path.join(SOURCE, "man", "*.[1-9]")))
        if not harness.PRN2PDF_BUILT:
            found = [page for page in found if not os.path.basename(page).startswith("prn2pdf.")]
        return found

    def test_holds_the_programs_the_manual_pages_the_documentation_and_the_examples(self):
        files = set(self.files)
        expected = {"/usr/bin/" + name for name in LISTINGS} | {"/usr/share/man/man1/TEST.1.gz"}
        if harness.PRN2PDF_BUILT:
            expected |= {"/usr/bin/prn2pdf", COMPLETION}
        for page in self.pages():
            name = os.path.basename(page)
            expected.add("/usr/share/man/man%s/%s.gz" % (name[-1], name))
        for example in os.listdir(os.path.join(SOURCE, "examples")):
            expected.add(DOC + "/examples/" + example)
        self.assertLessEqual(expected, files)
        self.doc("README.md")
        self.assertIn(DOC + "/copyright", files)
        with open(self.at(DOC + "/copyright")) as f:
            copyright_file = f.read()
        with open(os.path.join(SOURCE, "debian", "copyright")) as f:
            self.assertEqual(copyright_file, f.read())
        for example in os.listdir(os.path.join(SOURCE, "examples")):
            with self.subTest(example=example):
                with open(os.path.join(SOURCE, "examples", example), "rb") as f, \
                        open(self.at(DOC + "/examples/" + example), "rb") as g:
                    self.assertEqual(f.read(), g.read())

    def test_modes_do_not_follow_the_umask(self):
        # CHECK.EXE keeps its execute bit, so that cp -p gives one that runs.
        executable = {DOC + "/examples/CHECK.EXE"} | {p for p in self.files if p.startswith("/usr/bin/")}
        for path in self.files:
            with self.subTest(path=path):
                status = os.lstat(self.at(path))
                if os.path.islink(self.at(path)):
                    continue
                self.assertEqual(status.st_mode & 0o7777, 0o755 if path in executable else 0o644)
        if not INSTALLED:
            for folder, names, _ in os.walk(self.root):
                for name in names:
                    with self.subTest(folder=os.path.join(folder, name)):
                        self.assertEqual(os.stat(os.path.join(folder, name)).st_mode & 0o7777, 0o755)

    def test_manual_pages_are_compressed_as_debian_does_and_dated_from_the_changelog(self):
        version, _, date = changelog_top()
        for page in self.pages():
            name = os.path.basename(page)
            installed = self.at("/usr/share/man/man%s/%s.gz" % (name[-1], name))
            with self.subTest(page=name):
                with open(installed, "rb") as f:
                    header = f.read(10)
                # As gzip -9n writes it: no file name, no time stamp.
                self.assertEqual(header[:2], b"\x1f\x8b")
                self.assertEqual(header[3] & 0x08, 0)
                self.assertEqual(header[4:8], b"\0\0\0\0")
                with gzip.open(installed, "rt", encoding="utf-8") as f:
                    text = f.read()
                heading = re.search(r'^\.TH (\S+) ([1-9]) (\S+) "([^"]*)"', text, re.M)
                self.assertIsNotNone(heading, text[:200])
                self.assertEqual(heading.group(3, 4), (date, "checkbook-listings " + version))
        for path in self.files:
            if path.startswith("/usr/share/man/"):
                with self.subTest(path=path):
                    self.assertTrue(path.endswith(".gz"))

    @unittest.skipIf(shutil.which("man") is None, "man is not installed here")
    def test_man_TEST_shows_the_KORVAT_page_and_man_test_still_the_shell_page(self):
        manpath = self.at("/usr/share/man")
        # A stand-in for the shell's test(1), in a folder of its own on the
        # path; installed, the system's own beside the package's pages.
        system = self.path("system-man")
        os.makedirs(os.path.join(system, "man1"))
        shell_page = os.path.join(system, "man1", "test.1")
        with open(shell_page, "w") as f:
            f.write('.TH TEST 1 2026-01-01 "" ""\n.SH NAME\ntest \\- check file types\n')
        if INSTALLED and os.path.exists("/usr/share/man/man1/test.1.gz"):
            shell_page = "/usr/share/man/man1/test.1.gz"
        env = {k: v for k, v in os.environ.items() if not k.startswith("MAN")}

        def man(*args):
            return subprocess.run(["man", "-M", manpath + ":" + system] + list(args), env=env,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=60)

        found = man("-w", "TEST")
        self.assertEqual(found.returncode, 0, found.stderr)
        self.assertTrue(found.stdout.strip().startswith(manpath + "/man1/"), found.stdout)
        shown = man("-P", "cat", "TEST")
        self.assertIn("KORVAT, TEST - print the checks of a checkbook register", shown.stdout)
        self.assertEqual(man("-w", "test").stdout.strip(), shell_page)

    @unittest.skipIf(SANITIZED, "a sanitizer build is not hardened: _FORTIFY_SOURCE does not go with ASan")
    def test_programs_are_stripped_and_hardened(self):
        programs = [p for p in self.files if p.startswith("/usr/bin/")]
        self.assertGreaterEqual(len(programs), 3)
        for path in programs:
            with self.subTest(path=path):
                elf = self.at(path)
                sections = run_quietly(["readelf", "-SW", elf]).stdout
                headers = run_quietly(["readelf", "-hldW", elf]).stdout
                symbols = run_quietly(["readelf", "--dyn-syms", "-W", elf]).stdout
                self.assertNotIn(".symtab", sections)
                self.assertNotIn(".comment", sections)
                self.assertRegex(headers, r"Type:\s+DYN")
                self.assertRegex(headers, r"FLAGS_1\)\s+Flags:.*\bNOW\b.*\bPIE\b")
                self.assertIn("GNU_RELRO", headers)
                self.assertIn("__stack_chk_fail", symbols)
        if INSTALLED:
            return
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

    def test_the_installed_programs_list_the_shipped_sample_register(self):
        examples = self.at(DOC + "/examples")
        for program, record_file in (("KORVAT", "check.dat"), ("TEST", "check.dat"), ("MELDUN", "deposit.dat")):
            with self.subTest(program=program):
                printed = {}
                origins = [("installed", self.at("/usr/bin/" + program))]
                if not INSTALLED:
                    origins.append(("built", harness.program(program)))
                for origin, path in origins:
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
                self.assertGreater(len(printed["installed"]), 1000)
                if not INSTALLED:
                    self.assertEqual(printed["installed"], printed["built"])

    @unittest.skipUnless(harness.PRN2PDF_BUILT, "prn2pdf is not built here (CHECKBOOK_PRN2PDF=OFF)")
    def test_the_installed_prn2pdf_prints_a_pdf_and_names_the_changelog_version(self):
        prn2pdf = self.at("/usr/bin/prn2pdf")
        result = subprocess.run([prn2pdf], input=b"CHECK # 1001\r\n", stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(result.stdout.startswith(b"%PDF-"))
        version = run_quietly([prn2pdf, "--version"]).stdout
        self.assertEqual(version, "prn2pdf (checkbook listings) %s\n" % changelog_top()[0])

    @unittest.skipUnless(harness.PRN2PDF_BUILT, "prn2pdf is not built here (CHECKBOOK_PRN2PDF=OFF)")
    @unittest.skipUnless(os.path.exists("/usr/share/bash-completion/bash_completion"),
                         "bash-completion is not installed here")
    def test_bash_completes_prn2pdf_options_and_their_values(self):
        os.mkdir(self.path("listings"))
        self.write("checks.prn", b"x")
        cases = [
            ("prn2pdf --ch", ["--charset"]),
            ("prn2pdf --", ["--charset", "--columns", "--font", "--help", "--lines", "--output", "--paper",
                            "--version"]),
            ("prn2pdf --charset CP43", ["CP437"]),
            ("prn2pdf --paper a", ["a4"]),
            ("prn2pdf --font DejaVu", ["DejaVu Sans Mono"]),
            ("prn2pdf -o ", ["listings/"]),
            ("prn2pdf --lines ", []),
            ("prn2pdf ch", ["checks.prn"]),
        ]
        for line, expected in cases:
            with self.subTest(line=line):
                # As bash calls it: the words of the line (split at blanks
                # here), the cursor at its end.
                script = ('. /usr/share/bash-completion/bash_completion\n'
                          '. "$1"\n'
                          'COMP_LINE=$2; COMP_POINT=${#COMP_LINE}\n'
                          'read -ra COMP_WORDS <<<"$COMP_LINE"\n'
                          '[ "${COMP_LINE% }" != "$COMP_LINE" ] && COMP_WORDS+=("")\n'
                          'COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n'
                          '_prn2pdf prn2pdf "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"\n'
                          'printf "%s\\n" "${COMPREPLY[@]}"\n')
                env = dict(os.environ, PATH=os.path.dirname(self.at("/usr/bin/prn2pdf")) + ":" + os.environ["PATH"])
                result = subprocess.run(["bash", "-c", script, "bash", self.at(COMPLETION), line], cwd=self.dir,
                                        env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                        timeout=60)
                self.assertEqual(result.stderr, "")
                offered = [word for word in result.stdout.split("\n") if word]
                if line.startswith("prn2pdf -o") or line == "prn2pdf ch":
                    # _filedir offers the folder without its slash.
                    offered = [word + "/" if os.path.isdir(self.path(word)) else word for word in offered]
                current = line.split(" ")[-1]
                for word in offered:
                    self.assertTrue(word.startswith(current), result.stdout)
                if expected:
                    self.assertLessEqual(set(expected), set(offered), result.stdout)
                else:
                    self.assertEqual(offered, [])


@unittest.skipUnless(INSTALLED, "the Debian packages' fields: only against the installed packages")
class DebianPackages(unittest.TestCase):
    def field(self, package, name):
        return run_quietly(["dpkg-query", "-W", "-f=${" + name + "}", package]).stdout.strip()

    def test_fields_agree_with_the_changelog_and_the_listings_need_no_graphics(self):
        version, maintainer, _ = changelog_top()
        for package in ("checkbook-listings", "prn2pdf"):
            with self.subTest(package=package):
                self.assertEqual(self.field(package, "Version"), version)
                self.assertEqual(self.field(package, "Maintainer"), maintainer)
        depends = self.field("checkbook-listings", "Depends")
        for library in ("libc6", "libstdc++6"):
            self.assertIn(library, depends)
        self.assertNotRegex(depends, r"libcairo|libx|libfontconfig|libfreetype|libharfbuzz|libpaper|fonts-")
        suggests = [s.strip() for s in self.field("checkbook-listings", "Suggests").split(",")]
        self.assertLessEqual({"prn2pdf", "cups-client"}, set(suggests))
        depends = self.field("prn2pdf", "Depends")
        for library in ("libc6", "libfontconfig1", "libfreetype6", "libharfbuzz-subset0", "zlib1g", "libpaper1",
                        "fonts-dejavu-core"):
            self.assertIn(library, depends)


if __name__ == "__main__":
    unittest.main()
