"""prn2pdf, the line printer onto PDF pages, run for real: printer bytes in,
the text that pdftotext gives back and the pages that pdfinfo counts out;
the fonts embedded with a map to Unicode, ink where a box-drawing glyph
stands, -o as a new file that is complete or absent, and the errors."""
import html
import os
import random
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

import harness
from harness import Scratch

EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")
PRN2PDF = harness.program("prn2pdf")
MISSING = [tool for tool in ("pdftotext", "pdfinfo", "pdffonts", "pdftoppm") if shutil.which(tool) is None]
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
if not os.path.exists(FONT):
    MISSING.append("fonts-dejavu-core")
if not harness.PRN2PDF_BUILT:
    MISSING.insert(0, "prn2pdf, left out of this build (CHECKBOOK_PRN2PDF=OFF)")

# Byte inputs against the text pdftotext -layout gives back (each line's
# trailing blanks dropped, pages joined by a form feed) and the page count.
TABLE = [
    ("CR LF lines", [], b"CHECK # 1001\r\nPAYABLE TO: Food Fair\r\n", "CHECK # 1001\nPAYABLE TO: Food Fair", 1),
    ("LF alone", [], b"one\ntwo\n", "one\ntwo", 1),
    ("FF starts a page", [], b"page one\r\n\x0cpage two\r\n", "page one\fpage two", 2),
    ("FF at the end adds no page", [], b"only page\r\n\x0c", "only page", 1),
    ("66 lines a page", [], b"".join(b"line %d\r\n" % n for n in range(1, 68)),
     "\n".join("line %d" % n for n in range(1, 67)) + "\fline 67", 2),
    ("HT to multiples of 8", [], b"a\tb\tc\r\n", "a       b       c", 1),
    ("BS overstrike, bold", [], b"b\x08bo\x08ol\x08ld\x08d\r\n", "bold", 1),
    ("CR overstrike, bold", [], b"bold\rbold\r\n", "bold", 1),
    ("a long line wraps", [], b"A" * 100 + b"\r\n", "A" * 80 + "\n" + "A" * 20, 1),
    ("132 columns", ["--columns", "132"], b"B" * 132 + b"\r\n", "B" * 132, 1),
    ("code page 437 accents", [], b"M\x81ller & S\x94hne, Caf\x82\r\n", "Müller & Söhne, Café", 1),
    ("code page 437 box drawing", [], b"\xda\xc4\xc4\xbf\r\n\xb3  \xb3\r\n\xc0\xc4\xc4\xd9\r\n",
     "┌──┐\n│  │\n└──┘", 1),
    ("other control bytes print nothing", [], b"a\x01\x7f\x1cb\r\n", "ab", 1),
    ("--no-control-codes: ESC prints nothing, its parameters print", ["--no-control-codes"],
     b"\x1bEa\x0fb\x1bW1c\r\n", "EabW1c", 1),
    ("UTF-8", ["--charset", "UTF-8"], "Müller & Söhne │ ── €\r\n".encode(), "Müller & Söhne │ ── €", 1),
    ("ISO-8859-1", ["--charset", "ISO-8859-1"], b"M\xfcller\r\n", "Müller", 1),
    ("an invalid UTF-8 sequence", ["--charset", "UTF-8"], b"ab\xffcd\r\n", "ab\ufffdcd", 1),
    ("empty input: one blank page", [], b"", "", 1),
]


# The margin printers cannot print on, 6 mm by default, in points.
MARGIN = 6 / 25.4 * 72


def words(pdf_path):
    """Each page's words as pdftotext -bbox gives them: (page width, page
    height, [(xMin, yMin, xMax, yMax, text)])."""
    out = subprocess.run(["pdftotext", "-bbox", pdf_path, "-"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         check=True, timeout=60).stdout.decode()
    pages = []
    for page in re.findall(r'<page width="([\d.]+)" height="([\d.]+)">(.*?)</page>', out, re.S):
        found = [(float(a), float(b), float(c), float(d), html.unescape(t)) for a, b, c, d, t in re.findall(
            r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">(.*?)</word>', page[2])]
        pages.append((float(page[0]), float(page[1]), found))
    return pages


def pitch(pdf_path):
    """The width of a cell on the page, from any word: the font is
    monospaced. None when no page has a word."""
    for _, _, found in words(pdf_path):
        for x0, _, x1, _, text in found:
            return (x1 - x0) / len(text)
    return None


def page_text(pdf_path, layout=True, columns=80):
    """The text of the pages as pdftotext gives it back: with -layout at the
    pitch of the cells, less the blank columns of the left margin (the block
    is centred on the sheet); else in reading order."""
    cut = 0
    args = []
    if layout:
        cell = pitch(pdf_path)
        if cell is not None:
            width = words(pdf_path)[0][0]
            cut = int((width - columns * cell) / 2 / cell)
            args = ["-layout", "-fixed", "%.6f" % cell]
    out = subprocess.run(["pdftotext", *args, "-enc", "UTF-8", pdf_path, "-"],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True, timeout=60).stdout.decode()
    pages = out.split("\f")
    if pages and pages[-1] == "":
        pages.pop()
    lines = ["\n".join(line[cut:].rstrip() if line[:cut].strip() == "" else line.rstrip()
                       for line in page.strip("\n").split("\n")) for page in pages]
    return "\f".join(lines)


def on_pages(listing, columns=80, lines=66):
    """The text a listing of CR LF lines gives back from its pages: lines
    longer than the columns wrapped, a page cut after its last line."""
    printed = []
    for line in listing.decode("cp437").split("\r\n")[:-1]:
        printed += [line[at:at + columns] for at in range(0, len(line), columns)] or [""]
    pages = [printed[at:at + lines] for at in range(0, len(printed), lines)]
    return "\f".join("\n".join(line.rstrip() for line in page).strip("\n") for page in pages)


def check_structure(test, pdf_path):
    """qpdf reads the file as sound PDF: objects, streams, cross-references."""
    if shutil.which("qpdf") is None:
        return
    result = subprocess.run(["qpdf", "--check", pdf_path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            timeout=120)
    test.assertEqual(result.returncode, 0, result.stdout.decode())


def page_count(pdf_path):
    out = subprocess.run(["pdfinfo", pdf_path], stdout=subprocess.PIPE, check=True, timeout=60).stdout.decode()
    return int(re.search(r"^Pages:\s+(\d+)", out, re.M).group(1))


@unittest.skipIf(MISSING, "poppler-utils or the font are not installed here (missing: " + ", ".join(MISSING) + ")")
class Prn2pdf(Scratch):
    def prn2pdf(self, args=(), stdin=b"", env=None, timeout=60):
        full_env = dict(os.environ, PAPERSIZE="a4")
        full_env.update(env or {})
        return subprocess.run([PRN2PDF, *args], cwd=self.dir, input=stdin, env=full_env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)

    def to_pdf(self, data, args=(), name="out.pdf"):
        result = self.prn2pdf(args, data)
        self.assertEqual(result.returncode, 0, result.stderr)
        check_structure(self, self.write(name, result.stdout))
        return self.path(name), result

    def entries(self):
        return sorted(os.listdir(self.dir))

    def test_prints_the_bytes_as_a_line_printer_does(self):
        for what, args, data, text, pages in TABLE:
            with self.subTest(what):
                pdf, result = self.to_pdf(data, args)
                self.assertEqual(page_text(pdf, columns=132 if "132" in args else 80), text)
                self.assertEqual(page_count(pdf), pages)
                if "invalid" not in what:
                    self.assertEqual(result.stderr, b"")

    def test_an_invalid_sequence_is_reported_once_and_the_run_goes_on(self):
        pdf, result = self.to_pdf(b"a\xffb\xfec\xc3\r\n", ["--charset", "UTF-8"])
        self.assertEqual(page_text(pdf), "a\ufffdb\ufffdc\ufffd")
        self.assertEqual(result.stderr.decode(), "prn2pdf: standard input: byte 1 starts a sequence that is not "
                                                 "valid UTF-8; printed as U+FFFD (reported once)\n")

    def test_overstruck_underline_keeps_both_texts(self):
        pdf, _ = self.to_pdf(b"abc\r___\r\nx\x08_\r\n")
        text = page_text(pdf)
        for part in ("abc", "___", "x", "_"):
            self.assertIn(part, text)

    def test_every_code_page_437_character_comes_back(self):
        printable = bytes(range(0x20, 0x7F)) + bytes(range(0x80, 0x100))
        data = b"\r\n".join(printable[i:i + 32] for i in range(0, len(printable), 32)) + b"\r\n"
        pdf, result = self.to_pdf(data)
        self.assertEqual(result.stderr, b"", "a character without a glyph")
        # 0xFF is a no-break space in code page 437: it comes back as a blank.
        wanted = data.decode("cp437").replace("\xa0", " ").replace("\r\n", "").replace(" ", "")
        self.assertEqual(page_text(pdf, layout=False).replace("\n", "").replace(" ", ""), wanted)

    def test_every_font_is_embedded_with_a_map_to_unicode(self):
        pdf, _ = self.to_pdf(b"M\x81ller \xb3\xc4\xda ABC\r\n")
        out = subprocess.run(["pdffonts", pdf], stdout=subprocess.PIPE, check=True, timeout=60).stdout.decode()
        rows = out.splitlines()[2:]
        self.assertTrue(rows, out)
        for row in rows:
            # name type... encoding emb sub uni object ID
            emb, sub, uni = row.split()[-5:-2]
            self.assertEqual((emb, uni), ("yes", "yes"), out)
            self.assertIn("DejaVuSansMono", row)

    def test_a_character_the_font_lacks_comes_from_another_font(self):
        # DZ with caron: in DejaVu Sans, not in DejaVu Sans Mono.
        pdf, result = self.to_pdf("a\u01c4b\r\n".encode(), ["--charset", "UTF-8"])
        self.assertEqual(result.stderr, b"")
        self.assertEqual(page_text(pdf), "a\u01c4b")
        fonts = subprocess.run(["pdffonts", pdf], stdout=subprocess.PIPE, check=True).stdout.decode()
        # Which one fontconfig picks depends on the fonts installed (DejaVu
        # Sans, or Noto Sans Mono where that is there too).
        names = [row.split()[0].split("+")[-1] for row in fonts.splitlines()[2:]]
        self.assertIn("DejaVuSansMono", names, fonts)
        self.assertEqual(len(names), 2, fonts)

    def test_a_character_no_font_has_prints_as_replacement_and_is_reported_once(self):
        pdf, result = self.to_pdf("a\U0010fffdb\U0010fffd\r\n".encode(), ["--charset", "UTF-8"])
        self.assertEqual(result.stderr.decode(), "prn2pdf: no installed font has a glyph for U+10FFFD; printed as "
                                                 "U+FFFD (reported once)\n")
        self.assertEqual(page_text(pdf), "a\ufffdb\ufffd")

    def test_a_box_drawing_glyph_puts_ink_where_it_stands(self):
        # A cross in column 1 and, after a blank, one in column 3, on the
        # first line of an A4 page; nothing in column 2.
        pdf, _ = self.to_pdf(b"\xc5 \xc5\r\n", ["--paper", "a4"])
        subprocess.run(["pdftoppm", "-gray", "-r", "144", "-f", "1", "-l", "1", pdf, self.path("page")],
                       check=True, timeout=60)
        image = [name for name in self.entries() if name.startswith("page") and name.endswith(".pgm")]
        self.assertEqual(len(image), 1, self.entries())
        with open(self.path(image[0]), "rb") as f:
            header = f.read(64)
            match = re.match(rb"P5\s+(\d+)\s+(\d+)\s+255\s", header)
            width, height = int(match.group(1)), int(match.group(2))
            f.seek(match.end())
            pixels = f.read()
        scale = 144 / 72
        # The first cross's box, from pdftotext: where the block's first
        # cell stands, and how wide the cells are.
        left, top, _, bottom, _ = words(pdf)[0][2][0]
        cell = pitch(pdf)

        def ink(column):
            """Dark pixels in the middle third of a cell of the first line."""
            x0, x1 = left + (column + 1 / 3) * cell, left + (column + 2 / 3) * cell
            y0, y1 = (top + bottom) / 2 - 3, (top + bottom) / 2 + 3
            return sum(1 for y in range(int(y0 * scale), int(y1 * scale))
                       for x in range(int(x0 * scale), int(x1 * scale)) if pixels[y * width + x] < 128)
        self.assertGreater(ink(0), 5)
        self.assertEqual(ink(1), 0)
        self.assertGreater(ink(2), 5)

    def test_the_paper_comes_from_the_system_or_the_option(self):
        for env, args, size in (({"PAPERSIZE": "letter"}, [], "612 x 792"),
                                ({"PAPERSIZE": "a4"}, [], "595.276 x 841.89"),
                                ({"PAPERSIZE": "a4"}, ["--paper", "letter"], "612 x 792"),
                                ({"PAPERSIZE": "a4"}, ["--paper", "a5"], "419.528 x 595.276")):
            with self.subTest(env=env, args=args):
                result = self.prn2pdf(args, b"x\r\n", env=env)
                self.assertEqual(result.returncode, 0, result.stderr)
                pdf = self.write("paper.pdf", result.stdout)
                info = subprocess.run(["pdfinfo", pdf], stdout=subprocess.PIPE, check=True).stdout.decode()
                self.assertIn("Page size:       " + size + " pts", info)
                self.assertEqual(page_text(pdf, layout=False), "x")

    def test_a_block_larger_than_the_sheet_is_scaled_down_not_cut(self):
        lines = b"".join(b"%03d" % n + b"C" * 129 + b"\r\n" for n in range(1, 73))
        pdf, _ = self.to_pdf(lines, ["--paper", "a5", "--columns", "132", "--lines", "72"])
        self.assertEqual(page_text(pdf, layout=False).split("\n"),
                         ["%03d" % n + "C" * 129 for n in range(1, 73)])
        self.assertEqual(page_count(pdf), 1)

    def test_files_are_read_in_turn_onto_continuous_paper(self):
        self.write("a.prn", b"first\r\n")
        self.write("b.prn", b"second\r\n")
        result = self.prn2pdf(["a.prn", "-", "b.prn"], b"middle\r\n")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(page_text(self.write("x.pdf", result.stdout)), "first\nmiddle\nsecond")

    def test_o_writes_a_new_file_and_nothing_beside_it(self):
        old = os.umask(0o027)
        try:
            result = self.prn2pdf(["-o", "checks.pdf"], b"x\r\n")
        finally:
            os.umask(old)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual((result.stdout, result.stderr), (b"", b""))
        self.assertEqual(self.entries(), ["checks.pdf"])
        self.assertEqual(os.stat(self.path("checks.pdf")).st_mode & 0o777, 0o640)
        self.assertEqual(page_text(self.path("checks.pdf")), "x")

    def test_o_refuses_anything_that_stands_under_the_name(self):
        self.write("checks.pdf", b"the first listing")
        os.symlink("nowhere", self.path("dangling.pdf"))
        os.mkdir(self.path("folder.pdf"))
        for name in ("checks.pdf", "dangling.pdf", "folder.pdf"):
            with self.subTest(name=name):
                before = self.entries()
                result = self.prn2pdf(["-o", name], b"x\r\n")
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr.decode(),
                                 "prn2pdf: %s exists already; -o never writes over a file\n" % name)
                self.assertEqual(self.entries(), before)
        self.assertEqual(self.read("checks.pdf"), b"the first listing")
        self.assertEqual(os.readlink(self.path("dangling.pdf")), "nowhere")

    def test_o_refuses_before_reading_anything(self):
        self.write("checks.pdf", b"kept")
        # Standard input stays open and empty: a run that read it would hang.
        reader, writer = os.pipe()
        try:
            result = subprocess.run([PRN2PDF, "-o", "checks.pdf"], cwd=self.dir, stdin=reader,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
        finally:
            os.close(reader)
            os.close(writer)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(self.read("checks.pdf"), b"kept")

    def test_the_errors_name_what_failed_and_leave_no_file(self):
        os.mkdir(self.path("folder"))
        self.write("ok.prn", b"x\r\n")
        cases = [
            (["--charset", "NO-SUCH-CHARSET"], "prn2pdf: unknown charset NO-SUCH-CHARSET (iconv --list names "
                                               "the known ones)\n"),
            (["missing.prn"], "prn2pdf: missing.prn: No such file or directory\n"),
            (["ok.prn", "folder"], "prn2pdf: folder: Is a directory\n"),
            (["--paper", "no-such-paper"], "prn2pdf: unknown paper size no-such-paper (paperconf -a, in "
                                           "libpaper-utils, names the known ones)\n"),
            (["--font", "DejaVu Sans"], "prn2pdf: font DejaVu Sans is DejaVu Sans (%s), which is not monospaced "
                                        "(fc-list :spacing=mono family names fonts that are)\n" %
             FONT.replace("Mono", "")),
            (["--lines", "0"], "prn2pdf: --lines takes a whole number from 1 to 1000, not '0'\n"),
            (["--bogus"], "prn2pdf: unknown option --bogus (prn2pdf --help lists the options)\n"),
            (["-o", "no-such-folder/x.pdf"], "prn2pdf: creating a file in no-such-folder: No such file or "
                                             "directory\n"),
        ]
        for args, message in cases:
            for output in ([], ["-o", "new.pdf"]):
                if output and args[0] == "-o":
                    continue
                with self.subTest(args=args, output=output):
                    result = self.prn2pdf(output + args, b"x\r\n")
                    self.assertEqual(result.returncode, 1)
                    self.assertEqual(result.stderr.decode(), message)
                    self.assertEqual(result.stdout, b"", "output before the error")
                    self.assertEqual(self.entries(), ["folder", "ok.prn"])

    def test_an_unreadable_file_is_an_error(self):
        self.write("secret.prn", b"x", mode=0)
        as_user = None
        program = PRN2PDF
        if os.geteuid() == 0:
            # Root reads every file: the run is made as nobody, in a folder
            # open to it, with a copy of the program where nobody can reach
            # it (the build may be in a folder closed to others, as /root).
            os.chmod(self.dir, 0o777)
            as_user = 65534
            reachable = tempfile.mkdtemp(prefix="prn2pdf-")
            self.addCleanup(shutil.rmtree, reachable, ignore_errors=True)
            os.chmod(reachable, 0o755)
            program = shutil.copy(PRN2PDF, reachable)
        result = subprocess.run([program, "-o", "x.pdf", "secret.prn"], cwd=self.dir, user=as_user,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode(), "prn2pdf: secret.prn: Permission denied\n")
        self.assertEqual(self.entries(), ["secret.prn"])

    def test_a_failed_write_to_standard_output_is_an_error(self):
        with open("/dev/full", "wb") as full:
            result = subprocess.run([PRN2PDF], input=b"x\r\n", stdout=full, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode(), "prn2pdf: writing standard output: No space left on device\n")

    def test_refuses_to_write_the_pdf_to_a_terminal(self):
        main, secondary = os.openpty()
        try:
            result = subprocess.run([PRN2PDF], input=b"x\r\n", stdout=secondary, stderr=subprocess.PIPE,
                                    timeout=60)
        finally:
            os.close(secondary)
            os.close(main)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode(), "prn2pdf: standard output is a terminal: give -o FILE, or send "
                                                 "the PDF to a file or a command\n")

    def test_a_full_disk_leaves_no_file(self):
        if os.geteuid() != 0:
            self.skipTest("mounting a small tmpfs needs root")
        disk = self.path("disk")
        os.mkdir(disk)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", disk],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if mounted.returncode != 0:
            self.skipTest("cannot mount a tmpfs here: " + mounted.stdout.decode().strip())
        self.addCleanup(subprocess.run, ["umount", disk])
        # Much more than 64 KiB of PDF: every line different.
        data = b"".join(b"%06d \xb3 M\x81ller & S\x94hne %s\r\n" % (n, b"x" * (n % 50)) for n in range(20000))
        result = self.prn2pdf(["-o", os.path.join(disk, "checks.pdf")], data)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode(),
                         "prn2pdf: writing %s: No space left on device\n" % os.path.join(disk, "checks.pdf"))
        self.assertEqual(os.listdir(disk), [])

    def test_a_signal_removes_the_temporary_file_and_ends_the_run_by_it(self):
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                process = subprocess.Popen([PRN2PDF, "-o", "checks.pdf"], cwd=self.dir, stdin=subprocess.PIPE,
                                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                try:
                    process.stdin.write(b"a page\r\n\x0c" * 50)
                    process.stdin.flush()
                    deadline = time.monotonic() + 30
                    while not any(name.startswith(".checks.pdf.") for name in self.entries()):
                        self.assertLess(time.monotonic(), deadline, "no temporary file appeared")
                        time.sleep(0.01)
                    process.send_signal(sig)
                    process.wait(timeout=30)
                finally:
                    if process.poll() is None:
                        process.kill()
                        process.wait()
                    process.stdin.close()
                    process.stdout.close()
                    process.stderr.close()
                self.assertEqual(process.returncode, -sig)
                self.assertEqual(self.entries(), [])

    def test_help_and_version(self):
        result = self.prn2pdf(["--help"])
        self.assertEqual(result.returncode, 0)
        self.assertIn(b"Usage: prn2pdf [OPTION]... [FILE]...", result.stdout)
        result = self.prn2pdf(["--version"])
        self.assertEqual(result.returncode, 0)
        self.assertRegex(result.stdout, rb"^prn2pdf \(checkbook listings\) \d+\.\d+\.\d+\n$")


def fonts_of(pdf_path):
    """The embedded fonts' names, without the subset's prefix."""
    out = subprocess.run(["pdffonts", pdf_path], stdout=subprocess.PIPE, check=True, timeout=60).stdout.decode()
    return [row.split()[0].split("+")[-1] for row in out.splitlines()[2:]]


def gray_page(pdf_path, folder, resolution=144):
    """The first page as gray pixels: (width, height, bytes)."""
    stem = os.path.join(folder, "gray")
    subprocess.run(["pdftoppm", "-gray", "-r", str(resolution), "-f", "1", "-l", "1", pdf_path, stem],
                   check=True, timeout=60)
    name = [n for n in os.listdir(folder) if n.startswith("gray") and n.endswith(".pgm")][0]
    with open(os.path.join(folder, name), "rb") as f:
        data = f.read()
    os.remove(os.path.join(folder, name))
    match = re.match(rb"P5\s+(\d+)\s+(\d+)\s+255\s", data)
    return int(match.group(1)), int(match.group(2)), data[match.end():]


X132 = b"X" * 132
# The common codes of dot-matrix printers: the bytes, the text pdftotext
# gives back, the fonts that must be embedded (None: the plain face alone),
# and the pages.
CODES = [
    ("ESC E bold, ESC F plain", b"plain \x1bEbold\x1bF plain\r\n", "plain bold plain",
     ["DejaVuSansMono", "DejaVuSansMono-Bold"], 1),
    ("ESC G double strike drawn bold", b"\x1bGtwice\x1bH\r\n", "twice", ["DejaVuSansMono-Bold"], 1),
    ("overstruck bold by BS", b"b\x08bo\x08ol\x08ld\x08d\r\n", "bold", ["DejaVuSansMono-Bold"], 1),
    ("overstruck bold by CR", b"TOTAL\rTOTAL\r\n", "TOTAL", ["DejaVuSansMono-Bold"], 1),
    ("different glyphs overstruck are both drawn", b"abc\r___\r\n", None, ["DejaVuSansMono"], 1),
    ("ESC 4 italic, ESC 5 upright", b"\x1b4slanted\x1b5 upright\r\n", "slanted upright",
     ["DejaVuSansMono-Oblique", "DejaVuSansMono"], 1),
    ("ESC ! master select: bold italic", b"\x1b!\x48both\x1b!\x00\r\n", "both", ["DejaVuSansMono-BoldOblique"], 1),
    ("ESC W 1 double width", b"\x1bW1WIDE\x1bW0\r\n", "WIDE", ["DejaVuSansMono"], 1),
    ("SO double width for the line", b"\x0eHEAD\r\nbody\r\n", "HEAD\nbody", ["DejaVuSansMono"], 1),
    ("SI condensed: 132 columns on one line", b"\x0f" + X132 + b"\x12\r\nnext\r\n", "X" * 132 + "\nnext",
     ["DejaVuSansMono"], 1),
    ("ESC M elite: 96 columns on one line", b"\x1bM" + b"E" * 96 + b"\r\n", "E" * 96, ["DejaVuSansMono"], 1),
    ("ESC 0: 88 lines of 1/8 inch on a page", b"\x1b0" + b"eighth\n" * 88 + b"next\n", None, None, 2),
    ("ESC C n: a form of 12 lines", b"\x1bC\x0c" + b"line\r\n" * 13, None, None, 2),
    ("bit image skipped by its count, head moved", b"a\x1bK\x3c\x00" + b"\x0c\x0a\x0d" * 20 + b"b\r\n",
     "a          b", ["DejaVuSansMono"], 1),
    ("ESC * 24-dot image skipped", b"x\x1b*\x21\x02\x00" + b"\x0a" * 6 + b"y\r\n", "xy", ["DejaVuSansMono"], 1),
]


@unittest.skipIf(MISSING, "poppler-utils or the font are not installed here (missing: " + ", ".join(MISSING) + ")")
class ControlCodesOnThePage(Scratch):
    def prn2pdf(self, data, args=()):
        result = subprocess.run([PRN2PDF, *args], input=data, cwd=self.dir, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=dict(os.environ, PAPERSIZE="a4"), timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        check_structure(self, self.write("codes.pdf", result.stdout))
        return self.path("codes.pdf"), result.stderr

    def test_each_code_is_honoured_and_none_of_its_bytes_printed(self):
        for what, data, text, fonts, pages in CODES:
            with self.subTest(what):
                pdf, err = self.prn2pdf(data)
                self.assertEqual(err, b"")
                if text is not None:
                    self.assertEqual(page_text(pdf, layout=" " in text), text)
                if fonts is not None:
                    self.assertEqual(sorted(fonts_of(pdf)), sorted(fonts))
                self.assertEqual(page_count(pdf), pages)

    def test_an_unknown_escape_is_dropped_with_one_warning(self):
        pdf, err = self.prn2pdf(b"ab\x1b~cd\x1b\x7fe\r\n")
        self.assertEqual(page_text(pdf), "abcde")
        self.assertEqual(err.decode(), "prn2pdf: standard input: byte 2: unknown control code ESC ~ (0x1B 0x7E), "
                                       "dropped (reported once)\n")

    def test_condensed_and_double_width_cells(self):
        # Condensed glyphs stand 1/17.1 inch apart, double-width ones 1/5.
        cell = pitch(self.prn2pdf(b"x\r\n")[0])
        pdf, _ = self.prn2pdf(b"\x0fab\x12\r\n\x1bW1cd\r\n")
        found = {w[4]: w for w in words(pdf)[0][2]}
        self.assertAlmostEqual((found["ab"][2] - found["ab"][0]) / 2, cell * 10 / (120 / 7), delta=0.05)
        self.assertAlmostEqual((found["cd"][2] - found["cd"][0]) / 2, cell * 2, delta=0.05)

    def test_an_underline_is_drawn_under_its_glyphs_alone(self):
        pdf, _ = self.prn2pdf(b"\x1b-\x01under\x1b-\x00 plain\r\n")
        x0, y0, x1, y1, _ = words(pdf)[0][2][0]
        cell = pitch(pdf)
        width, height, pixels = gray_page(pdf, self.dir)
        scale = 144 / 72

        def dark_rows(left, right):
            """Rows below the middle of the line's glyph boxes that are dark
            across most of the cells from left to right."""
            rows = []
            for y in range(int((y0 + y1) / 2 * scale), int((y1 + 2) * scale)):
                row = pixels[y * width + int(left * scale):y * width + int(right * scale)]
                if sum(1 for p in row if p < 128) > 0.9 * len(row):
                    rows.append(y)
            return rows
        self.assertTrue(dark_rows(x0, x0 + 5 * cell), "no underline under 'under'")
        self.assertFalse(dark_rows(x0 + 6 * cell, x0 + 11 * cell), "an underline under 'plain'")


@unittest.skipIf(MISSING, "poppler-utils or the font are not installed here (missing: " + ", ".join(MISSING) + ")")
class Margins(Scratch):
    """No glyph's box reaches into the margin, whatever the sheet and form;
    the default form keeps its pitch where the sheet has room for it."""

    def full_form(self, lines, columns, condensed=False):
        # Every cell of the form struck, with a tall glyph and a deep one.
        row = (b"\xdb" + b"gM" * columns)[:columns]
        if condensed:
            row = b"\x0f" + (b"\xdb" + b"gM" * 132)[:132] + b"\x12"
        return (row + b"\r\n") * lines

    def test_every_glyph_box_stays_inside_the_margin(self):
        cases = [("a4", [], 66, 80, False), ("letter", [], 66, 80, False), ("a5", [], 66, 80, False),
                 ("a4", ["--columns", "132"], 66, 132, False), ("letter", [], 66, 80, True),
                 ("a4", ["--lines", "72"], 72, 80, False), ("letter", ["--margin", "20"], 66, 80, False),
                 ("a4", ["--margin", "0"], 66, 80, False)]
        for paper, args, lines, columns, condensed in cases:
            with self.subTest(paper=paper, args=args, condensed=condensed):
                margin = float(args[args.index("--margin") + 1]) / 25.4 * 72 if "--margin" in args else MARGIN
                result = subprocess.run([PRN2PDF, "--paper", paper, *args], input=self.full_form(lines, columns, condensed),
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
                self.assertEqual(result.returncode, 0, result.stderr)
                pdf = self.write("m.pdf", result.stdout)
                self.assertEqual(page_count(pdf), 1)
                width, height, found = words(pdf)[0]
                self.assertEqual(len({round(w[1], 1) for w in found}), lines)
                left = min(w[0] for w in found)
                top = min(w[1] for w in found)
                right = max(w[2] for w in found)
                bottom = max(w[3] for w in found)
                for edge in (left, top, width - right, height - bottom):
                    self.assertGreaterEqual(edge, margin - 0.01)
                # Centred (the condensed line is narrower than the form), and
                # filling the room on one side at least.
                if not condensed:
                    self.assertAlmostEqual(left, width - right, delta=0.5)
                self.assertAlmostEqual(top, height - bottom, delta=0.5)
                self.assertTrue(abs(left - margin) < 0.5 or abs(top - margin) < 0.5 or
                                abs(pitch(pdf) - 7.2) < 0.001, (left, top, pitch(pdf)))

    def test_the_default_form_keeps_its_pitch_where_it_fits(self):
        # On A3 the 8 by 11 inches of the form fit inside 6 mm: 10
        # characters an inch.
        result = subprocess.run([PRN2PDF, "--paper", "a3"], input=b"x\r\n", stdout=subprocess.PIPE, timeout=60)
        self.assertAlmostEqual(pitch(self.write("a3.pdf", result.stdout)), 7.2, places=2)


@unittest.skipIf(MISSING or shutil.which("fc-match") is None, "poppler-utils, fontconfig or the font are missing")
class FontNames(Scratch):
    def test_fontconfig_patterns_that_resolve_to_a_monospaced_font_are_taken(self):
        for name in ("monospace", "Courier", "Liberation Mono", "DejaVu Sans Mono:bold"):
            with self.subTest(name):
                wanted = subprocess.run(["fc-match", "-f", "%{postscriptname}|%{spacing}", name],
                                        stdout=subprocess.PIPE, check=True, timeout=60).stdout.decode()
                result = subprocess.run([PRN2PDF, "--font", name], input=b"Mono 0123\r\n", stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, timeout=60)
                if result.returncode != 0 and "not monospaced" in result.stderr.decode():
                    # Where fontconfig gives a proportional font for it.
                    self.assertNotEqual(wanted.split("|")[1], "100", result.stderr)
                    continue
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                pdf = self.write("f.pdf", result.stdout)
                self.assertEqual(fonts_of(pdf), [wanted.split("|")[0]])
                self.assertEqual(page_text(pdf, layout=False), "Mono 0123")

    def test_a_proportional_or_empty_name_is_refused_saying_what_was_found(self):
        result = subprocess.run([PRN2PDF, "--font", "DejaVu Sans"], input=b"x", stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(result.returncode, 1)
        self.assertRegex(result.stderr.decode(), r"^prn2pdf: font DejaVu Sans is DejaVu Sans \(/\S+\.ttf\), which is "
                                                 r"not monospaced \(fc-list :spacing=mono family names fonts that "
                                                 r"are\)\n$")
        result = subprocess.run([PRN2PDF, "--font="], input=b"x", stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                timeout=60)
        self.assertEqual((result.returncode, result.stdout), (1, b""))
        self.assertIn(b"--font needs a font name", result.stderr)

    def test_a_family_installed_as_type_1_too_is_embedded_from_its_opentype_file(self):
        # The URW fonts come as Type 1 and as OpenType files; the PDF embeds
        # only the latter kind.
        listed = subprocess.run(["fc-list", "Nimbus Mono PS", "fontformat"], stdout=subprocess.PIPE,
                                timeout=60).stdout.decode()
        if "Type 1" not in listed or "CFF" not in listed:
            self.skipTest("Nimbus Mono PS is not installed here in both forms")
        result = subprocess.run([PRN2PDF, "--font", "Nimbus Mono PS:fontformat=Type 1"], input=b"x\r\n",
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        pdf = self.write("t.pdf", result.stdout)
        fonts = subprocess.run(["pdffonts", pdf], stdout=subprocess.PIPE, check=True, timeout=60).stdout.decode()
        self.assertIn("CID Type 0C", fonts)
        width, height, pixels = gray_page(pdf, self.dir)
        self.assertTrue(any(p < 128 for p in pixels), "nothing drawn")

    def test_bold_comes_from_the_bold_face_or_the_regular_one_emboldened(self):
        # Inconsolata has no bold face installed here: the regular one is
        # emboldened, and only it is embedded.
        for name, wanted in (("DejaVu Sans Mono", ["DejaVuSansMono", "DejaVuSansMono-Bold"]),
                             ("Inconsolata", None)):
            with self.subTest(name):
                result = subprocess.run([PRN2PDF, "--font", name], input=b"a\x1bEb\r\n", stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, timeout=60)
                if result.returncode != 0:
                    self.skipTest(name + " is not installed here")
                found = fonts_of(self.write("b.pdf", result.stdout))
                if wanted:
                    self.assertEqual(sorted(found), wanted)
                else:
                    self.assertEqual(len(set(found)), 1, found)


def title(pdf_path):
    out = subprocess.run(["pdfinfo", "-enc", "UTF-8", pdf_path], stdout=subprocess.PIPE, check=True,
                         timeout=60).stdout.decode()
    found = re.search(r"^Title:\s+(.*)$", out, re.M)
    return found.group(1) if found else None


@unittest.skipIf(MISSING, "poppler-utils or the font are not installed here (missing: " + ", ".join(MISSING) + ")")
class Inputs(Scratch):
    """Every kind of input is opened once and read to its end through the
    same descriptor; standard input is read only when it is named."""

    def entries(self):
        return sorted(os.listdir(self.dir))

    def start(self, args, stdin=subprocess.DEVNULL):
        process = subprocess.Popen([PRN2PDF, *args], cwd=self.dir, stdin=stdin, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, env=dict(os.environ, PAPERSIZE="a4"))
        self.addCleanup(lambda: process.poll() is None and (process.kill(), process.wait()))
        return process

    def finish(self, process, output):
        out, err = process.communicate(timeout=60)
        self.assertEqual((process.returncode, err), (0, b""))
        if output:
            self.assertEqual(out, b"")
            return self.path(output)
        return self.write("out.pdf", out)

    def test_a_fifo_is_read_to_its_end_whenever_its_writer_comes(self):
        body = b"".join(b"line %d of the fifo\r\n" % n for n in range(300)) * 3  # more than a pipe holds
        wanted = on_pages(body)
        for writer_first in (False, True):
            for output in (None, "fifo.pdf"):
                with self.subTest(writer_first=writer_first, output=output):
                    fifo = self.path("printer.fifo")
                    os.mkfifo(fifo)
                    args = (["-o", output] if output else []) + ["printer.fifo"]
                    writer = None
                    if writer_first:
                        # Blocks in open until prn2pdf opens the FIFO.
                        writer = subprocess.Popen(["sh", "-c", "cat > printer.fifo"], cwd=self.dir,
                                                  stdin=subprocess.PIPE)
                    process = self.start(args)
                    if not writer_first:
                        writer = subprocess.Popen(["sh", "-c", "cat > printer.fifo"], cwd=self.dir,
                                                  stdin=subprocess.PIPE)
                    writer.communicate(body, timeout=60)
                    self.assertEqual(page_text(self.finish(process, output)), wanted)
                    os.remove(fifo)
                    if output:
                        os.remove(self.path(output))

    def test_dev_stdin_and_a_character_device_are_read(self):
        for name, args, stdin, text in (("/dev/stdin of a pipe", ["/dev/stdin"], b"piped\r\n", "piped"),
                                        ("a character device", ["/dev/null"], b"", "")):
            with self.subTest(name):
                process = self.start(args, stdin=subprocess.PIPE)
                out, err = process.communicate(stdin, timeout=60)
                self.assertEqual((process.returncode, err), (0, b""))
                pdf = self.write("out.pdf", out)
                self.assertEqual(page_text(pdf), text)
                self.assertEqual(page_count(pdf), 1)

    def test_a_closed_standard_input_is_an_error_when_named(self):
        self.write("a.txt", b"from a\r\n")
        for args in (["-o", "x.pdf"], ["-o", "x.pdf", "a.txt", "-"], ["a.txt", "-"]):
            with self.subTest(args=args):
                # The shell closes standard input (0<&-) for prn2pdf.
                result = subprocess.run(["sh", "-c", 'exec "$@" 0<&-', "sh", PRN2PDF, *args], cwd=self.dir,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr.decode(), "prn2pdf: standard input is closed: name the files to "
                                                         "print\n")
                self.assertEqual(result.stdout, b"")
                self.assertEqual(self.entries(), ["a.txt"])
        # Named files need no standard input.
        result = subprocess.run(["sh", "-c", 'exec "$@" 0<&-', "sh", PRN2PDF, "-o", "x.pdf", "a.txt"],
                                cwd=self.dir, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(page_text(self.path("x.pdf")), "from a")

    def test_a_file_and_standard_input_are_each_printed_once(self):
        self.write("a.txt", b"from a\r\n")
        result = subprocess.run([PRN2PDF, "a.txt", "-"], cwd=self.dir, input=b"from standard input\r\n",
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(page_text(self.write("x.pdf", result.stdout)), "from a\nfrom standard input")

    def test_a_name_that_is_not_utf8_is_the_title_in_the_charset_or_escaped(self):
        name = b"\x9aber\xff.prn"
        with open(os.path.join(self.dir.encode(), name), "wb") as f:
            f.write(b"x\r\n")
        for args, wanted in (([], "\u00dcber\u00a0.prn"), (["--charset", "UTF-8"], "\\x9Aber\\xFF.prn"),
                             (["--charset", "UTF-8", "-"], None)):
            with self.subTest(args=args):
                process = subprocess.Popen([PRN2PDF.encode(), *[a.encode() for a in args if a != "-"], name]
                                           + ([b"-"] if "-" in args else []), cwd=self.dir,
                                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                           stderr=subprocess.PIPE)
                out, err = process.communicate(timeout=60)
                self.assertEqual((process.returncode, err), (0, b""))
                self.assertEqual(title(self.write("t.pdf", out)), wanted or "\\x9Aber\\xFF.prn")
        # Standard input first: no title at all.
        result = subprocess.run([PRN2PDF, "-"], cwd=self.dir, input=b"x", stdout=subprocess.PIPE, timeout=60)
        self.assertIsNone(title(self.write("t.pdf", result.stdout)))


PASSTHROUGH = r"""
import errno, os, sys
import fuse
fuse.fuse_python_api = (0, 2)

class Refusing(fuse.Fuse):
    # A pass-through onto a folder that can neither rename nor link, as
    # some FUSE and network file systems.
    def p(self, path):
        return self.root + path
    def getattr(self, path):
        return os.lstat(self.p(path))
    def readdir(self, path, offset):
        for name in [".", ".."] + os.listdir(self.p(path)):
            yield fuse.Direntry(name)
    def mknod(self, path, mode, dev):
        os.mknod(self.p(path), mode, dev)
    def unlink(self, path):
        os.unlink(self.p(path))
    def rename(self, old, new):
        return -errno.EPERM
    def link(self, old, new):
        return -errno.EPERM
    def chmod(self, path, mode):
        os.chmod(self.p(path), mode)
    def truncate(self, path, size):
        os.truncate(self.p(path), size)
    def open(self, path, flags):
        os.close(os.open(self.p(path), flags & ~(os.O_CREAT | os.O_EXCL | os.O_TRUNC)))
    def create(self, path, flags, mode):
        os.close(os.open(self.p(path), flags | os.O_CREAT, mode))
    def read(self, path, size, offset, fh=None):
        with open(self.p(path), "rb") as f:
            f.seek(offset)
            return f.read(size)
    def write(self, path, data, offset, fh=None):
        fd = os.open(self.p(path), os.O_WRONLY)
        try:
            return os.pwrite(fd, data, offset)
        finally:
            os.close(fd)
    def fsync(self, path, datasync, fh=None):
        return 0
    def flush(self, path, fh=None):
        return 0
    def release(self, path, flags, fh=None):
        return 0
    def utimens(self, path, ts_acc, ts_mod):
        return 0
    def statfs(self):
        return os.statvfs(self.root)

server = Refusing(version="%prog", usage="", dash_s_do="setsingle")
server.root = sys.argv[1]
server.parse(["refusing", sys.argv[2], "-f", "-s"])
server.main()
"""

SYSTEM_PYTHON = "/usr/bin/python3"


def fuse_unavailable():
    if os.geteuid() != 0:
        return "mounting a FUSE file system here needs root"
    if not os.path.exists("/dev/fuse"):
        return "no /dev/fuse here"
    if subprocess.run([SYSTEM_PYTHON, "-c", "import fuse"], stderr=subprocess.DEVNULL).returncode != 0:
        return "python3-fuse is not installed here"
    return None


@unittest.skipIf(MISSING, "poppler-utils or the font are not installed here (missing: " + ", ".join(MISSING) + ")")
class OnAFileSystemWithoutRenameOrLink(Scratch):
    def mount(self):
        reason = fuse_unavailable()
        if reason:
            self.skipTest(reason)
        back, mounted = self.path("back"), self.path("mnt")
        os.mkdir(back)
        os.mkdir(mounted)
        server = subprocess.Popen([SYSTEM_PYTHON, "-c", PASSTHROUGH, back, mounted], stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT)

        def unmount():
            subprocess.run(["umount", mounted], stderr=subprocess.DEVNULL)
            try:
                server.wait(timeout=30)
            except subprocess.TimeoutExpired:
                server.kill()
                server.wait()
            server.stdout.close()
        self.addCleanup(unmount)
        deadline = time.monotonic() + 30
        while not os.path.ismount(mounted):
            if server.poll() is not None:
                self.skipTest("the FUSE pass-through cannot mount here: " + server.stdout.read().decode())
            self.assertLess(time.monotonic(), deadline, "the FUSE pass-through did not mount")
            time.sleep(0.05)
        # It refuses as promised: neither a rename nor a link.
        probe = os.path.join(mounted, "probe")
        open(probe, "wb").close()
        for attempt in (os.rename, os.link):
            with self.assertRaises(OSError):
                attempt(probe, probe + ".2")
        os.remove(probe)
        return mounted, back

    def test_o_writes_the_pdf_by_a_copy_into_a_new_file(self):
        mounted, back = self.mount()
        data = b"".join(b"line %d \xb3 M\x81ller\r\n" % n for n in range(2000))
        target = os.path.join(mounted, "checks.pdf")
        result = subprocess.run([PRN2PDF, "-o", target], input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                timeout=120, env=dict(os.environ, PAPERSIZE="a4"))
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(os.listdir(back), ["checks.pdf"])
        self.assertEqual(page_text(target), on_pages(data))
        # And never over a file: a second run refuses and keeps it.
        kept = self.read(os.path.join(back, "checks.pdf"))
        again = subprocess.run([PRN2PDF, "-o", target], input=b"x", stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               timeout=60)
        self.assertEqual(again.returncode, 1)
        self.assertEqual(self.read(os.path.join(back, "checks.pdf")), kept)
        self.assertEqual(os.listdir(back), ["checks.pdf"])


def sanitized(path):
    with open(path, "rb") as f:
        return b"__asan_init" in f.read()


GNU_TIME = "/usr/bin/time"


@unittest.skipIf(MISSING, "poppler-utils or the font are not installed here (missing: " + ", ".join(MISSING) + ")")
class Memory(Scratch):
    """Hostile inputs: the memory is bounded by a page, whatever the bytes."""
    LIMIT_KIB = 32 * 1024

    def hostile(self, scale):
        rnd = random.Random(27)
        size = 40_000_000 // scale
        # Every stroke a glyph the cell has not had just before.
        overstrike = b"".join(bytes([0x41 + n % 26]) + b"\x08" for n in range(26 * 3))
        ascii = bytes(range(0x21, 0x7F)) * 2
        by_cr = b"".join(ascii[k:k + 80] + b"\r" for k in range(94))
        return [
            ("endless overstrike", (overstrike * (size // len(overstrike) + 1))[:size]),
            ("endless overstrike by CR", (by_cr * (size // len(by_cr) + 1))[:size]),
            ("no line end", b"0123456789" * (1_000_000 // scale)),
            # Lines of no height (ESC 3 0): one page struck without end.
            ("lines of no height", b"\x1b3\x00" + b"0123456789abcdef\n" * (700_000 // scale)),
            # A million blank pages.
            ("form feeds", b"\x0c" * (1_000_000 // scale)),
            ("random bytes", rnd.randbytes(10_000_000 // scale)),
        ]

    @unittest.skipIf(not os.access(GNU_TIME, os.X_OK), "GNU time is not installed here")
    def test_hostile_inputs_stay_within_a_page_of_memory(self):
        measured = not sanitized(PRN2PDF)
        for what, data in self.hostile(1 if measured else 20):
            with self.subTest(what):
                name = self.write("hostile.prn", data)
                # GNU time starts prn2pdf from a small process of its own: a
                # child forked from this one would count this one's pages.
                result = subprocess.run([GNU_TIME, "-f", "%M", "-o", self.path("peak"), PRN2PDF, "-o",
                                         "hostile.pdf", name], cwd=self.dir, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        env=dict(os.environ, PAPERSIZE="a4"), timeout=240)
                self.assertEqual(result.returncode, 0, result.stderr)
                if measured:
                    self.assertLess(int(self.read("peak").split()[-1]), self.LIMIT_KIB, "peak KiB")
                self.assertGreaterEqual(page_count(self.path("hostile.pdf")), 1)
                if what != "form feeds":  # qpdf takes half a minute over a million pages
                    check_structure(self, self.path("hostile.pdf"))
                os.remove(self.path("hostile.pdf"))


@unittest.skipIf(MISSING, "poppler-utils or the font are not installed here (missing: " + ", ".join(MISSING) + ")")
class ListingToPdf(Scratch):
    def test_a_listing_through_prn2pdf_o_twice_is_a_device_fault_the_second_time(self):
        shutil.copy(os.path.join(EXAMPLES, "check.dat"), self.dir)
        self.install_check()
        lpt1 = "|%s -o checks.pdf" % PRN2PDF
        first = self.run_program("KORVAT", env={"LPT1": lpt1, "PAPERSIZE": "a4"})
        self.assertEqual(first.returncode, 0, first.stdout + first.stderr)
        self.assertEqual(first.stderr, b"")
        pdf = self.read("checks.pdf")
        # The text on the pages is the listing's, line for line.
        self.assertEqual(page_text(self.path("checks.pdf")), on_pages(self.printed_to_file()))

        os.remove(self.path("check.ran"))
        second = self.run_program("KORVAT", env={"LPT1": lpt1, "PAPERSIZE": "a4"})
        self.assertEqual(second.returncode, harness.REPORT_EXIT)
        self.assertRegex(second.stdout, rb"\r\nDevice fault in module KORVAT   at address 1000:00[0-3][0-9A-F]\r\n")
        self.assertIn(b"prn2pdf: checks.pdf exists already", second.stderr)
        self.assertFalse(os.path.exists(self.path("check.ran")), "CHECK.EXE was started")
        self.assertEqual(self.read("checks.pdf"), pdf)

    def test_a_listing_to_a_fifo_that_prn2pdf_reads(self):
        shutil.copy(os.path.join(EXAMPLES, "check.dat"), self.dir)
        self.install_check()
        os.mkfifo(self.path("printer.fifo"))
        reader = subprocess.Popen([PRN2PDF, "-o", "checks.pdf", "printer.fifo"], cwd=self.dir,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  env=dict(os.environ, PAPERSIZE="a4"))
        try:
            listing = self.run_program("KORVAT", env={"LPT1": self.path("printer.fifo")})
            out, err = reader.communicate(timeout=60)
        finally:
            if reader.poll() is None:
                reader.kill()
                reader.wait()
        self.assertEqual(listing.returncode, 0, listing.stdout + listing.stderr)
        self.assertEqual((reader.returncode, out, err), (0, b"", b""))
        self.assertEqual(page_text(self.path("checks.pdf")), on_pages(self.printed_to_file()))

    def printed_to_file(self):
        work = tempfile.mkdtemp(prefix="listing-file-", dir=self.dir)
        shutil.copy(os.path.join(EXAMPLES, "check.dat"), work)
        env = {k: v for k, v in os.environ.items() if not k.startswith("LPT")}
        env["LPT1"] = os.path.join(work, "printer.out")
        subprocess.run([harness.program("KORVAT")], cwd=work, env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        with open(env["LPT1"], "rb") as f:
            return f.read()

    def test_the_listing_programs_link_none_of_its_libraries(self):
        if shutil.which("readelf") is None:
            self.skipTest("readelf is not installed here")
        for name in ("KORVAT", "TEST", "MELDUN"):
            with self.subTest(program=name):
                dynamic = subprocess.run(["readelf", "-d", harness.program(name)], stdout=subprocess.PIPE,
                                         check=True).stdout.decode()
                needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic)
                self.assertTrue(needed)
                for library in needed:
                    self.assertNotRegex(library, r"cairo|fontconfig|freetype|harfbuzz|libz\.|paper|pixman|png")


if __name__ == "__main__":
    unittest.main()
