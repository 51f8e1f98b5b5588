#!/usr/bin/env python3
"""End-to-end listing benchmark: makes a large check.dat (and deposit.dat),
lists it to a file, a pipe and a pseudo-terminal, and prints records per
second, peak memory and the system writes per record; and the same bytes
written by cat, for scale.

    python3 bench/listing_bench.py [--bin build/release] [--records 200000]
"""
import argparse
import os
import pty
import shutil
import subprocess
import tempfile
import threading
import time
import tty


SMALL = 10000  # records for the system-call count


def make_checks(path, n):
    with open(path, "wb") as f:
        for i in range(n):
            f.write(b'%d,"Hartwell Property Management, LLC",01/%02d/1989,%d.%02d,'
                    b'Rent and utilities for unit %d,Dana M. Whitaker,%d.%02d\r\n'
                    % (1000 + i, i % 28 + 1, i % 5000, i % 100, i % 40, (i * 7) % 90000, (i * 3) % 100))


def make_deposits(path, n):
    with open(path, "wb") as f:
        for i in range(n):
            f.write(b'D-%d,02/%02d/1989,%d.%02d,"Payroll, Acme Tool & Die",%d.%02d\r\n'
                    % (i, i % 28 + 1, i % 5000, i % 100, (i * 7) % 900000, (i * 3) % 100))


def run(program, cwd, lpt1):
    """Runs the program; returns (seconds, peak RSS in KiB). The peak comes
    from GNU time, since a forked child's own figure starts from ours."""
    env = dict(os.environ, LPT1=lpt1)
    peak_file = os.path.join(cwd, "peak.txt")
    command = [program]
    if os.path.exists("/usr/bin/time"):
        command = ["/usr/bin/time", "-f", "%M", "-o", peak_file, program]
    start = time.perf_counter()
    rc = subprocess.run(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
    seconds = time.perf_counter() - start
    if rc != 0:
        raise SystemExit("%s ended with %d" % (program, rc))
    peak = 0
    if os.path.exists(peak_file):
        with open(peak_file) as f:
            peak = int(f.read().split()[-1])
    return seconds, peak


def count_writes(program, cwd, lpt1):
    """System writes made by the program itself (strace -c), or None. Run on
    the small record file: the count per record does not depend on the size."""
    if not shutil.which("strace"):
        return None
    out = subprocess.run(["strace", "-c", "-e", "trace=write,writev", "-o", "/dev/stdout", program],
                         cwd=os.path.join(cwd, "small"), env=dict(os.environ, LPT1=lpt1),
                         stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.decode()
    calls = 0
    for line in out.splitlines():
        parts = line.split()
        if len(parts) >= 5 and parts[-1] in ("write", "writev"):
            calls += int(parts[3])
    return calls


def pty_destination():
    master, slave = pty.openpty()
    tty.setraw(slave)
    name = os.ttyname(slave)

    def drain():
        while True:
            try:
                if not os.read(master, 1 << 16):
                    break
            except OSError:
                break
    t = threading.Thread(target=drain, daemon=True)
    t.start()
    return name, slave, master, t


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default=os.path.join(os.path.dirname(__file__), "..", "build", "release"))
    ap.add_argument("--records", type=int, default=200000)
    args = ap.parse_args()
    work = tempfile.mkdtemp(prefix="listing-bench-")
    try:
        with open(os.path.join(work, "CHECK.EXE"), "w") as f:
            f.write("#!/bin/sh\n# stands in for the register program\nexit 0\n")
        os.chmod(os.path.join(work, "CHECK.EXE"), 0o755)
        make_checks(os.path.join(work, "check.dat"), args.records)
        make_deposits(os.path.join(work, "deposit.dat"), args.records)
        small = os.path.join(work, "small")
        os.mkdir(small)
        shutil.copy(os.path.join(work, "CHECK.EXE"), small)
        make_checks(os.path.join(small, "check.dat"), SMALL)
        make_deposits(os.path.join(small, "deposit.dat"), SMALL)
        print("%d records per file" % args.records)
        print("%-8s %-12s %12s %10s %14s" % ("program", "destination", "records/s", "peak KiB", "writes/record"))
        for name in ("KORVAT", "MELDUN"):
            program = os.path.abspath(os.path.join(args.bin, name))
            out = os.path.join(work, "printer.out")
            for dest in ("file", "pipe", "pty"):
                drain = None
                slave = master = None
                if dest == "file":
                    if os.path.exists(out):
                        os.unlink(out)
                    lpt1 = out
                elif dest == "pipe":
                    lpt1 = "|cat > /dev/null"
                else:
                    lpt1, slave, master, drain = pty_destination()
                seconds, peak = run(program, work, lpt1)
                writes = count_writes(program, work, os.path.join(work, "small.out") if dest == "file" else lpt1)
                if slave is not None:
                    os.close(slave)
                    drain.join(timeout=5)
                    os.close(master)
                if dest == "file":
                    size = os.path.getsize(out)
                print("%-8s %-12s %12.0f %10d %14s" % (name, dest, args.records / seconds, peak,
                                                      "%.2f" % (writes / SMALL) if writes else "-"))
            # The same bytes copied by cat, to put the figures in scale.
            start = time.perf_counter()
            subprocess.run(["sh", "-c", "cat printer.out > copy.out"], cwd=work, check=True)
            cat_seconds = time.perf_counter() - start
            print("%-8s %-12s %12.0f   (cat of the same %d bytes: %.3f s)" % (
                name, "cat", args.records / cat_seconds, size, cat_seconds))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
