#!/usr/bin/env python3
"""prn2pdf against CUPS's own text filter, in one run: KORVAT lists a large
check.dat to a printer file, and the same bytes go through prn2pdf and
through cups-filters' texttopdf (run on its own, as CUPS runs it), each to a
PDF file; beside them the I/O floor (cat copying the listing). Prints the
times, the ratio of the two, the peak memory at 20,000 and at 200,000
checks (it must not grow with the listing), the pages and the PDF sizes.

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
    return {"prn2pdf": "%s checks.prn > prn2pdf.pdf" % prn2pdf,
            "texttopdf": "%s > texttopdf.pdf 2> texttopdf.log" % texttopdf,
            "cat": "cat checks.prn > copy.prn"}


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
        print("%8s %10s %9s %9s %9s %8s %9s %9s %7s %11s %11s" % (
            "checks", "listing", "prn2pdf", "texttopdf", "ratio", "cat", "peak KiB", "peak KiB", "pages",
            "PDF bytes", "PDF bytes"))
        print("%8s %10s %9s %9s %9s %8s %9s %9s %7s %11s %11s" % (
            "", "bytes", "s", "s", "", "s", "prn2pdf", "texttopdf", "", "prn2pdf", "texttopdf"))
        for checks in (SMALL, ARGS.checks):
            folder = listing(work, checks)
            with open(os.path.join(folder, "queue.ppd"), "w") as f:
                f.write(PDF_PPD)
            run = commands(folder)
            names = ("prn2pdf", "texttopdf", "cat")
            best = listing_bench.best_of_rounds([run[n] for n in names], folder, dict(os.environ))
            seconds = dict(zip(names, best))
            peaks = {n: peak_kib(run[n], folder) for n in ("prn2pdf", "texttopdf")}
            print("%8d %10d %9.2f %9.2f %8.2fx %8.3f %9d %9d %7d %11d %11d" % (
                checks, os.path.getsize(os.path.join(folder, "checks.prn")), seconds["prn2pdf"],
                seconds["texttopdf"], seconds["prn2pdf"] / seconds["texttopdf"], seconds["cat"],
                peaks["prn2pdf"], peaks["texttopdf"], pages(os.path.join(folder, "prn2pdf.pdf")),
                os.path.getsize(os.path.join(folder, "prn2pdf.pdf")),
                os.path.getsize(os.path.join(folder, "texttopdf.pdf"))))
            shutil.rmtree(folder)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
