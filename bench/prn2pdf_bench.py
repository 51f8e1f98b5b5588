#!/usr/bin/env python3
"""prn2pdf against CUPS's own text filter, in one run: KORVAT lists a large
check.dat to a printer file, and the same bytes go through prn2pdf, through
cups-filters' texttopdf (run on its own, as CUPS runs it, without a PPD and
with the CUPS test's PPD) and, when installed, through enscript | ps2pdf,
each to a PDF file; beside them the I/O floor (cat copying the listing).
Prints the times, prn2pdf's ratio to each, the peak memory at 20,000 and at
200,000 checks (it must not grow with the listing), the pages and the PDF
sizes.

    python3 bench/prn2pdf_bench.py [--bin build/release] [--checks 200000]
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tests", "programs"))
import listing_bench  # noqa: E402  (the same check records)
from test_cups import PDF_PPD  # noqa: E402  (the CUPS test's PDF queue)

TEXTTOPDF = "/usr/lib/cups/filter/texttopdf"
SMALL = 20000
RUNS = 3  # interleaved rounds; the best of each is taken


def listing(work, checks):
    """A folder with the printer file KORVAT makes of `checks` checks."""
    folder = os.path.join(work, "checks-%d" % checks)
    listing_bench.folder(folder, lambda p, n: listing_bench.make_checks(os.path.join(p, "check.dat"), n), checks)
    env = dict(os.environ, LPT1=os.path.join(folder, "checks.prn"))
    subprocess.run([os.path.abspath(os.path.join(ARGS.bin, "KORVAT"))], cwd=folder, env=env,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True)
    return folder


def commands(folder):
    prn2pdf = os.path.abspath(os.path.join(ARGS.bin, "prn2pdf"))
    # texttopdf as CUPS starts it: job id, user, title, copies, options, file;
    # the queue's PPD and the charset of the bytes in its environment.
    texttopdf = "CHARSET=utf-8 PPD=%s CUPS_DATADIR=/usr/share/cups %s 1 user checks 1 '' checks.prn" % (
        os.path.join(folder, "queue.ppd"), TEXTTOPDF)
    bare = "CHARSET=utf-8 CUPS_DATADIR=/usr/share/cups %s 1 user checks 1 '' checks.prn" % TEXTTOPDF
    run = {"prn2pdf": "%s checks.prn > prn2pdf.pdf" % prn2pdf,
           "texttopdf": "%s > texttopdf.pdf 2> texttopdf.log" % bare,
           "texttopdf+PPD": "%s > texttopdf-ppd.pdf 2> texttopdf-ppd.log" % texttopdf,
           "cat": "cat checks.prn > copy.prn"}
    if shutil.which("enscript") and shutil.which("ps2pdf"):
        # Code page 437 is enscript's "ibmpc".
        run["enscript|ps2pdf"] = "enscript -q -B -X ibmpc -p - checks.prn | ps2pdf - enscript.pdf"
    return run


def peak_kib(command, folder):
    out = os.path.join(folder, "peak.txt")
    listing_bench.run_once("/usr/bin/time -f %%M -o %s sh -c \"%s\"" % (out, command.replace('"', '\\"')),
                           folder, dict(os.environ))
    with open(out) as f:
        return int(f.read().split()[-1])


def pages(pdf):
    out = subprocess.run(["pdfinfo", pdf], stdout=subprocess.PIPE, check=True).stdout.decode()
    return int(re.search(r"^Pages:\s+(\d+)", out, re.M).group(1))


def main():
    global ARGS
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default=os.path.join(HERE, "..", "build", "release"))
    ap.add_argument("--checks", type=int, default=200000)
    ARGS = ap.parse_args()
    if not os.access(TEXTTOPDF, os.X_OK):
        raise SystemExit("%s is missing (the Debian package cups-filters)" % TEXTTOPDF)
    work = tempfile.mkdtemp(prefix="prn2pdf-bench-")
    try:
        print("best of %d interleaved rounds; peak resident memory by GNU time" % RUNS)
        for checks in (SMALL, ARGS.checks):
            folder = listing(work, checks)
            with open(os.path.join(folder, "queue.ppd"), "w") as f:
                f.write(PDF_PPD)
            run = commands(folder)
            names = list(run)
            seconds = dict(zip(names, listing_bench.best_of_rounds([run[n] for n in names], folder,
                                                                   dict(os.environ))))
            peers = [n for n in names if n not in ("prn2pdf", "cat")]
            outputs = {"prn2pdf": "prn2pdf.pdf", "texttopdf": "texttopdf.pdf", "texttopdf+PPD": "texttopdf-ppd.pdf",
                       "enscript|ps2pdf": "enscript.pdf"}
            print("\n%d checks, a listing of %d bytes; cat copies it in %.3f s" % (
                checks, os.path.getsize(os.path.join(folder, "checks.prn")), seconds["cat"]))
            print("%-16s %8s %9s %10s %7s %12s" % ("", "s", "prn2pdf/", "peak KiB", "pages", "PDF bytes"))
            for name in ["prn2pdf"] + peers:
                pdf = os.path.join(folder, outputs[name])
                print("%-16s %8.2f %8.2fx %10d %7d %12d" % (
                    name, seconds[name], seconds["prn2pdf"] / seconds[name], peak_kib(run[name], folder),
                    pages(pdf), os.path.getsize(pdf)))
            shutil.rmtree(folder)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
