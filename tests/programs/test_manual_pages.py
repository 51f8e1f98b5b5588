"""The manual pages of man/, as the build makes them (dated from the
changelog and compressed) or, with CHECKBOOK_BIN=/usr/bin, as installed:
mandoc's lint finds nothing in them, and man lays them out without
hyphenating a word: a line may end in a hyphen only where the page itself
has one (the texts the programs show are quoted byte for byte)."""
import glob
import os
import re
import shutil
import subprocess
import unittest

import harness

SOURCE = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
SOURCES = sorted(glob.glob(os.path.join(SOURCE, "man", "*.[1-9]")))
if not harness.PRN2PDF_BUILT:
    SOURCES = [page for page in SOURCES if not os.path.basename(page).startswith("prn2pdf.")]
MAN_DIR = ("/usr/share/man" if os.path.abspath(harness.BIN) == "/usr/bin"
           else os.path.join(os.path.abspath(harness.BIN), "man"))
# Each page's source beside the page that is read.
PAGES = [(source, os.path.join(MAN_DIR, "man" + source[-1], os.path.basename(source) + ".gz"))
         for source in SOURCES]


class ManualPages(unittest.TestCase):
    def test_there_are_pages(self):
        self.assertIn(os.path.join(SOURCE, "man", "KORVAT.1"), SOURCES)
        for _, page in PAGES:
            self.assertTrue(os.path.exists(page), page)

    @unittest.skipIf(shutil.which("mandoc") is None, "mandoc is not installed here")
    def test_mandoc_lint_reports_nothing(self):
        for _, page in PAGES:
            with self.subTest(page=os.path.basename(page)):
                result = subprocess.run(["mandoc", "-Tlint", page], stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, text=True, timeout=60)
                self.assertEqual(result.stdout, "")
                self.assertEqual(result.returncode, 0)

    @unittest.skipIf(shutil.which("man") is None, "man is not installed here")
    def test_no_word_is_hyphenated_at_a_line_end(self):
        # In the C locale man hyphenates (in C.UTF-8 it does not).
        env = {k: v for k, v in os.environ.items() if not k.startswith(("MAN", "LC_", "LANG"))}
        env["LC_ALL"] = "C"
        for source_page, page in PAGES:
            with open(source_page, encoding="utf-8") as f:
                # The words as the page spells them: escapes of hyphens and
                # fonts undone.
                source = re.sub(r"\\f[BIRP]|\\%", "", f.read().replace("\\-", "-"))
            for width in (40, 50, 60, 72, 80, 100):
                with self.subTest(page=os.path.basename(page), width=width):
                    result = subprocess.run(["man", "-l", page], env=dict(env, MANWIDTH=str(width)),
                                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                            timeout=60)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    lines = result.stdout.splitlines()
                    self.assertGreater(len(lines), 20)
                    for line, following in zip(lines, lines[1:]):
                        end = re.search(r"([A-Za-z]+)-$", line)
                        if end:
                            word = end.group(1) + "-" + re.match(r"[A-Za-z]*", following.strip()).group(0)
                            self.assertTrue(word in source, "hyphenated: " + line + "\n" + following)

if __name__ == "__main__":
    unittest.main()
