"""Printing through a CUPS queue, end to end: a CUPS daemon of the test's
own (scratch configuration, spool and log, listening on its own socket), a
backend that writes each job to a file, and LPT1='|lp ...' as a user sets it."""
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

import harness
from harness import REPORT_EXIT, Scratch

EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")
CUPSD = "/usr/sbin/cupsd"

# Writes each job to <folder of the device URI>/<queue>-<job id>.job, whole
# or not at all: the test waits for the file to appear.
BACKEND = """#!/bin/sh
if [ $# -eq 0 ]; then echo 'file capture "Unknown" "Job capture"'; exit 0; fi
dir=${DEVICE_URI#capture:}
if [ $# -ge 6 ]; then cat "$6"; else cat; fi > "$dir/$PRINTER-$1.part" || exit 1
mv "$dir/$PRINTER-$1.part" "$dir/$PRINTER-$1.job"
"""

# A queue that takes PDF: a job without -o raw goes through CUPS's own text
# filter (cups-filters' texttopdf).
PDF_PPD = """*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "LISTPDF.PPD"
*Manufacturer: "Test"
*Product: "(Listing PDF)"
*ModelName: "Listing PDF"
*ShortNickName: "Listing PDF"
*NickName: "Listing PDF"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*cupsFilter2: "application/vnd.cups-pdf application/pdf 0 -"
*OpenUI *PageSize/Media Size: PickOne
*DefaultPageSize: A4
*PageSize A4/A4: ""
*CloseUI: *PageSize
*OpenUI *PageRegion: PickOne
*DefaultPageRegion: A4
*PageRegion A4/A4: ""
*CloseUI: *PageRegion
*DefaultImageableArea: A4
*ImageableArea A4: "18 36 577 806"
*DefaultPaperDimension: A4
*PaperDimension A4: "595 842"
"""

MISSING = [tool for tool in ("lp", "lpadmin", "cupsreject", "pdftotext") if shutil.which(tool) is None]
if not os.access(CUPSD, os.X_OK):
    MISSING.insert(0, "cupsd")


def printed_to_file(program, folder, record_file):
    """The listing the program prints to a file, to compare the job with."""
    work = tempfile.mkdtemp(prefix="listing-file-", dir=folder)
    shutil.copy(os.path.join(EXAMPLES, record_file), work)
    env = {k: v for k, v in os.environ.items() if not k.startswith("LPT")}
    env["LPT1"] = os.path.join(work, "printer.out")
    subprocess.run([harness.program(program)], cwd=work, env=env, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    with open(env["LPT1"], "rb") as f:
        return f.read()


class CupsDaemon:
    """cupsd in the foreground with everything under one scratch folder."""

    def __init__(self):
        # Filters run as the spooler's own user when cupsd runs as root: the
        # folders on their way must be open to it.
        self.dir = tempfile.mkdtemp(prefix="cups-")
        os.chmod(self.dir, 0o755)
        for sub in ("conf", "spool", "log", "cache", "state", "bin/backend", "jobs"):
            os.makedirs(self.path(sub))
        os.makedirs(self.path("tmp"), mode=0o1777)
        os.chmod(self.path("tmp"), 0o1777)
        os.chmod(self.path("jobs"), 0o777)
        for part in ("filter", "daemon", "notifier", "driver", "monitor"):
            if os.path.exists(os.path.join("/usr/lib/cups", part)):
                os.symlink(os.path.join("/usr/lib/cups", part), self.path("bin", part))
        backend = self.path("bin/backend/capture")
        with open(backend, "w") as f:
            f.write(BACKEND)
        os.chmod(backend, 0o700)  # run as root where cupsd is root
        self.socket = self.path("cups.sock")
        with open(self.path("conf/cupsd.conf"), "w") as f:
            f.write(f"Listen {self.socket}\n"
                    "LogLevel info\nWebInterface No\nBrowsing No\nDefaultAuthType None\n"
                    "<Policy default>\n  <Limit All>\n    Order allow,deny\n    Allow all\n  </Limit>\n</Policy>\n"
                    "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n")
        with open(self.path("conf/cups-files.conf"), "w") as f:
            f.write(f"ServerRoot {self.path('conf')}\nServerBin {self.path('bin')}\n"
                    f"RequestRoot {self.path('spool')}\nTempDir {self.path('tmp')}\n"
                    f"CacheDir {self.path('cache')}\nStateDir {self.path('state')}\n"
                    f"AccessLog {self.path('log/access_log')}\nErrorLog {self.path('log/error_log')}\n"
                    f"PageLog {self.path('log/page_log')}\nPrintcap {self.path('printcap')}\n"
                    "SystemGroup root\n")
        self.process = subprocess.Popen(
            [CUPSD, "-f", "-c", self.path("conf/cupsd.conf"), "-s", self.path("conf/cups-files.conf")],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 20
        while not self._answers():
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.stop()
                raise RuntimeError("cupsd did not start:\n" + self.log())
            time.sleep(0.1)

    def path(self, *names):
        return os.path.join(self.dir, *names)

    def _answers(self):
        return os.path.exists(self.socket) and subprocess.run(
            ["lpstat", "-h", self.socket, "-r"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0

    def admin(self, *args):
        subprocess.run([args[0], "-h", self.socket, *args[1:]], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, timeout=30)

    def add_queue(self, name, ppd=None):
        args = ["lpadmin", "-p", name, "-E", "-v", "capture:" + self.path("jobs")]
        if ppd:
            args += ["-P", ppd]
        self.admin(*args)

    def jobs(self):
        return {name for name in os.listdir(self.path("jobs")) if name.endswith(".job")}

    def wait_for_job(self, queue, before, timeout=60):
        """The bytes of the first job of the queue that was not there before."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            new = sorted(name for name in self.jobs() - before if name.startswith(queue + "-"))
            if new:
                with open(self.path("jobs", new[0]), "rb") as f:
                    return f.read()
            time.sleep(0.1)
        raise AssertionError(f"no job reached the queue {queue} within {timeout} s:\n" + self.log())

    def log(self):
        try:
            with open(self.path("log/error_log"), errors="replace") as f:
                return "".join(f.readlines()[-40:])
        except OSError:
            return "(no log)"

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stderr.close()
        shutil.rmtree(self.dir, ignore_errors=True)


@unittest.skipIf(MISSING, "CUPS is not installed here (missing: " + ", ".join(MISSING) + ")")
class CupsQueues(Scratch):
    @classmethod
    def setUpClass(cls):
        cls.cups = CupsDaemon()
        try:
            cls.cups.add_queue("listings")
            cls.cups.ppd = os.path.join(cls.cups.dir, "listing-pdf.ppd")
            with open(cls.cups.ppd, "w") as f:
                f.write(PDF_PPD)
            cls.cups.add_queue("pdf", cls.cups.ppd)
            cls.cups.add_queue("closed")
            cls.cups.admin("cupsreject", "closed")
        except BaseException:
            cls.cups.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.cups.stop()

    def lp(self, queue, raw=True):
        return f"|lp -s -h {self.cups.socket} -d {queue}" + (" -o raw" if raw else "")

    def list_to(self, program, record_file, queue, raw=True):
        shutil.copy(os.path.join(EXAMPLES, record_file), self.dir)
        self.install_check()
        return self.run_program(program, env={"LPT1": self.lp(queue, raw)})

    def test_a_raw_queue_prints_the_bytes_a_file_receives(self):
        for program, record_file in (("KORVAT", "check.dat"), ("MELDUN", "deposit.dat")):
            with self.subTest(program=program):
                before = self.cups.jobs()
                result = self.list_to(program, record_file, "listings")
                self.assertEqual(result.returncode, 0, result.stdout)
                self.assertTrue(os.path.exists(self.path("check.ran")), "CHECK.EXE was not started")
                self.assertEqual(self.cups.wait_for_job("listings", before),
                                 printed_to_file(program, self.dir, record_file))
                os.remove(self.path("check.ran"))

    def test_a_queue_that_refuses_the_job_is_a_device_fault(self):
        for queue, why in (("closed", "rejecting jobs"), ("nosuchqueue", "not there")):
            with self.subTest(queue=why):
                result = self.list_to("KORVAT", "check.dat", queue)
                self.assertEqual(result.returncode, REPORT_EXIT)
                # Where the failure shows depends on when lp gives up: at the
                # write that meets the closed pipe, or at the closing step.
                self.assertRegex(result.stdout, rb"\r\nDevice fault in module KORVAT   at address 1000:00[0-3][0-9A-F]\r\n")
                self.assertFalse(os.path.exists(self.path("check.ran")), "CHECK.EXE was started")
                self.assertIn(b"lp:", result.stderr)

    def test_a_queue_without_raw_prints_the_listing_as_pdf(self):
        before = self.cups.jobs()
        result = self.list_to("KORVAT", "check.dat", "pdf", raw=False)
        self.assertEqual(result.returncode, 0, result.stdout)
        job = self.cups.wait_for_job("pdf", before)
        self.assertIn(b"%PDF-", job[:4096])
        text = self.pdf_text("job.pdf", job[job.index(b"%PDF-"):])
        # The filter's own rendering of the listing printed to a file: the
        # job went through it with the listing's bytes and nothing else.
        listing = printed_to_file("KORVAT", self.dir, "check.dat")
        self.write("listing.prn", listing)
        env = dict(os.environ, CHARSET="utf-8", PPD=self.cups.ppd, CUPS_DATADIR="/usr/share/cups")
        reference = subprocess.run([os.path.join("/usr/lib/cups/filter", "texttopdf"), "1", "user", "listing", "1",
                                    "", self.path("listing.prn")], env=env, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, check=True, timeout=60).stdout
        self.assertEqual(text, self.pdf_text("reference.pdf", reference))
        lines = [line.strip() for line in text.splitlines() if line.strip()]
        wanted = [line.strip() for line in listing.decode("latin-1").split("\r\n") if line.strip()]
        # A long memo may be wrapped on the page: never fewer lines.
        self.assertGreaterEqual(len(lines), len(wanted))
        # Where the filter's font maps back to the characters, the lines are
        # there as printed; cups-filters 1.x embeds it without that map, and
        # pdftotext then shows the font's glyph numbers instead.
        if "PROCESSED CHECKS ON FILE" in text:
            self.assertEqual("".join("".join(lines).split()), "".join("".join(wanted).split()))

    @unittest.skipUnless(harness.PRN2PDF_BUILT, "prn2pdf is not built here (CHECKBOOK_PRN2PDF=OFF)")
    def test_prn2pdf_prints_the_listing_into_a_queue_with_its_text(self):
        before = self.cups.jobs()
        shutil.copy(os.path.join(EXAMPLES, "check.dat"), self.dir)
        self.install_check()
        lpt1 = "|%s | lp -s -h %s -d pdf" % (harness.program("prn2pdf"), self.cups.socket)
        result = self.run_program("KORVAT", env={"LPT1": lpt1, "PAPERSIZE": "a4"})
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        job = self.cups.wait_for_job("pdf", before)
        self.assertIn(b"%PDF-", job[:4096])
        text = self.pdf_text("job.pdf", job[job.index(b"%PDF-"):])
        # The listing's lines, wrapped at 80 columns, each whole on the page
        # and in order, accents and all.
        listing = printed_to_file("KORVAT", self.dir, "check.dat").decode("cp437")
        wanted = [line[at:at + 80].strip() for line in listing.split("\r\n")
                  for at in range(0, len(line), 80) if line[at:at + 80].strip()]
        lines = [" ".join(line.split()) for line in text.splitlines() if line.strip()]
        self.assertEqual(lines, [" ".join(line.split()) for line in wanted])

    def pdf_text(self, name, pdf):
        self.write(name, pdf)
        return subprocess.run(["pdftotext", "-layout", self.path(name), "-"], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, check=True, timeout=60).stdout.decode("latin-1")


if __name__ == "__main__":
    unittest.main()
