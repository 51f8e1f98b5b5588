#!/usr/bin/env python3
"""End-to-end listing benchmark, in one run: KORVAT and MELDUN list a large
check.dat and deposit.dat to a file and to a pipe; beside them the I/O floor
(cat reading the record file and writing the same listing bytes), the
compute limit (bench/listing_formatter.c, a hand-written C formatter for
these records: integer cents, 64 KiB reads and writes) and a plain peer
(bench/listing.awk); both write byte-identical listings, checked with cmp
before anything is timed. Prints the times, the ratios to the C formatter,
the floor and awk, the system writes per record and the peak memory, and
the peak memory of a run of a million; with --instructions the instructions
per record of the program and of the C formatter (callgrind).

    python3 bench/listing_bench.py [--bin build/release] [--records 200000]
"""
import argparse
import filecmp
import os
import shutil
import subprocess
import tempfile
import time

SMALL = 10000  # records for the system-call count
COUNTED = 20000  # records for the instruction count
PEAK_RECORDS = 1000000
RUNS = 7  # rounds; the best of each is taken
AWK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "listing.awk")
FORMATTER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "listing_formatter.c")


def make_checks(path, n):
    with open(path, "wb") as f:
        for i in range(n):
            f.write(b'%d,"Hartwell Property Management, LLC",01/%02d/1989,%d.%02d,'
                    b'Rent and utilities for unit %d,Dana M. Whitaker,%d.%02d\r\n'
                    % (1000 + i, i % 28 + 1, i % 5000, i % 100, i % 40, (i * 7) % 90000, (i * 3) % 100))


def make_deposits(path, n):
    # Balances of at most seven digits: the free format shows them all.
    with open(path, "wb") as f:
        for i in range(n):
            f.write(b'D-%d,02/%02d/1989,%d.%02d,"Payroll, Acme Tool & Die",%d.%02d\r\n'
                    % (i, i % 28 + 1, i % 5000, i % 100, (i * 7) % 90000, (i * 3) % 100))


def run_once(command, cwd, env):
    """Wall-clock seconds of one run of a shell command."""
    start = time.perf_counter()
    rc = subprocess.run(["sh", "-c", command], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
    seconds = time.perf_counter() - start
    if rc != 0:
        raise SystemExit("%s ended with %d" % (command, rc))
    return seconds


def best_of_rounds(commands, cwd, env):
    """The best wall-clock seconds of each command over RUNS rounds. Each
    round runs every command once, so that a slow spell of a shared machine
    falls on all of them alike rather than on one."""
    best = [None] * len(commands)
    for _ in range(RUNS):
        for i, command in enumerate(commands):
            seconds = run_once(command, cwd, env)
            best[i] = seconds if best[i] is None else min(best[i], seconds)
    return best


def peak_kib(program, cwd, env, before=""):
    """Peak resident memory in KiB of one run of the program (GNU time), or
    0; `before` is a shell command run first, outside the measurement."""
    if not os.path.exists("/usr/bin/time"):
        return 0
    peak_file = os.path.join(cwd, "peak.txt")
    run_once("%s/usr/bin/time -f %%M -o %s %s" % (before, peak_file, program), cwd, env)
    with open(peak_file) as f:
        return int(f.read().split()[-1])


def instructions_per_record(program, cwd, lpt1, records, stdin=None):
    """Instructions the program (a command list) executes per record
    (valgrind's callgrind, which counts them exactly and alike on every
    run), or None."""
    if not shutil.which("valgrind"):
        return None
    # The hand-over would replace valgrind before its count: without a
    # CHECK.EXE the run ends in a report once the listing is printed.
    if os.path.exists(os.path.join(cwd, "CHECK.EXE")):
        os.remove(os.path.join(cwd, "CHECK.EXE"))
    source = open(stdin, "rb") if stdin else subprocess.DEVNULL
    out = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + program,
                         cwd=cwd, env=dict(os.environ, LPT1=lpt1), stdin=source,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE).stderr.decode()
    if stdin:
        source.close()
    for line in out.splitlines():
        if "Collected :" in line:
            return int(line.split()[-1]) / records
    return None


def count_writes(program, cwd, lpt1):
    """System writes made by the program (strace -c), or None."""
    if not shutil.which("strace"):
        return None
    out = subprocess.run(["strace", "-c", "-e", "trace=write,writev", "-o", "/dev/stdout", program],
                         cwd=cwd, env=dict(os.environ, LPT1=lpt1), stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.decode()
    calls = 0
    for line in out.splitlines():
        parts = line.split()
        if len(parts) >= 5 and parts[-1] in ("write", "writev"):
            calls += int(parts[3])
    return calls


def folder(path, make, records):
    os.mkdir(path)
    with open(os.path.join(path, "CHECK.EXE"), "w") as f:
        f.write("#!/bin/sh\n# stands in for the register program\nexit 0\n")
    os.chmod(os.path.join(path, "CHECK.EXE"), 0o755)
    make(path, records)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default=os.path.join(os.path.dirname(__file__), "..", "build", "release"))
    ap.add_argument("--records", type=int, default=200000)
    ap.add_argument("--peak-records", type=int, default=PEAK_RECORDS)
    ap.add_argument("--instructions", action="store_true",
                    help="also count the instructions per record (valgrind), on %d records" % COUNTED)
    args = ap.parse_args()
    awk = shutil.which("mawk") or shutil.which("awk")
    cc = shutil.which("cc") or shutil.which("gcc")
    if not cc:
        raise SystemExit("no C compiler for bench/listing_formatter.c")
    work = tempfile.mkdtemp(prefix="listing-bench-")
    try:
        formatter = os.path.join(work, "listing_formatter")
        subprocess.run([cc, "-O2", "-o", formatter, FORMATTER], check=True)
        programs = (("KORVAT", "check.dat", make_checks, "checks"),
                    ("MELDUN", "deposit.dat", make_deposits, "deposits"))
        print("%d records per file, best of %d rounds; awk: %s; C: bench/listing_formatter.c (%s -O2)" % (
            args.records, RUNS, awk, cc))
        print("%-8s %-5s %9s %9s %9s %9s %10s %10s %9s %9s" % (
            "program", "to", "seconds", "/C", "/floor", "/awk", "writes/rec", "peak KiB", "C s", "awk s"))
        for name, data, make, kind in programs:
            program = os.path.abspath(os.path.join(args.bin, name))
            big = os.path.join(work, name)
            small = os.path.join(work, name + "-small")
            folder(big, lambda p, n: make(os.path.join(p, data), n), args.records)
            folder(small, lambda p, n: make(os.path.join(p, data), n), SMALL)
            env = dict(os.environ)

            # The listing the program prints, and the peer's, byte for byte.
            env["LPT1"] = os.path.join(big, "printer.out")
            subprocess.run([program], cwd=big, env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, check=True)
            subprocess.run(["sh", "-c", "%s -v kind=%s -f %s %s > awk.out" % (awk, kind, AWK, data)],
                           cwd=big, check=True)
            if not filecmp.cmp(os.path.join(big, "printer.out"), os.path.join(big, "awk.out"), shallow=False):
                raise SystemExit("%s: the awk listing differs from the program's" % name)
            subprocess.run(["sh", "-c", "%s %s < %s > c.out" % (formatter, kind, data)], cwd=big, check=True)
            if not filecmp.cmp(os.path.join(big, "printer.out"), os.path.join(big, "c.out"), shallow=False):
                raise SystemExit("%s: the C formatter's listing differs from the program's" % name)
            os.rename(os.path.join(big, "printer.out"), os.path.join(big, "listing"))

            for dest in ("file", "pipe"):
                if dest == "file":
                    env["LPT1"] = os.path.join(big, "printer.out")
                    run = "rm -f printer.out; %s" % program
                    floor = "cat %s > /dev/null; cat listing > copy.out" % data
                    peer = "%s -v kind=%s -f %s %s > awk.out" % (awk, kind, AWK, data)
                    limit = "rm -f c.out; %s %s < %s > c.out" % (formatter, kind, data)
                    small_lpt1 = os.path.join(small, "printer.out")
                else:
                    env["LPT1"] = "|cat > /dev/null"
                    run = program
                    floor = "cat %s > /dev/null; cat listing | cat > /dev/null" % data
                    peer = "%s -v kind=%s -f %s %s | cat > /dev/null" % (awk, kind, AWK, data)
                    limit = "%s %s < %s | cat > /dev/null" % (formatter, kind, data)
                    small_lpt1 = env["LPT1"]
                seconds, limit_seconds, floor_seconds, awk_seconds = best_of_rounds((run, limit, floor, peer), big, env)
                peak = peak_kib(program, big, env, before="rm -f printer.out; " if dest == "file" else "")
                writes = count_writes(program, small, small_lpt1)
                print("%-8s %-5s %9.3f %8.2fx %8.1fx %8.2fx %10s %10d %9.3f %9.3f" % (
                    name, dest, seconds, seconds / limit_seconds, seconds / floor_seconds, seconds / awk_seconds,
                    "%.4f" % (writes / SMALL) if writes is not None else "-", peak, limit_seconds, awk_seconds))
                print("%-8s %-5s %9.3f   (floor: cat of %s and of the %d-byte listing)" % (
                    "", "", floor_seconds, data, os.path.getsize(os.path.join(big, "listing"))))
            if args.instructions:
                counted = os.path.join(work, name + "-counted")
                folder(counted, lambda p, n: make(os.path.join(p, data), n), COUNTED)
                count = instructions_per_record([program], counted, os.path.join(counted, "counted.out"), COUNTED)
                c_count = instructions_per_record([formatter, kind], counted, "", COUNTED,
                                                  stdin=os.path.join(counted, data))
                if count and c_count:
                    print("%-8s instructions per record (of %d, start-up included): %.0f, C formatter %.0f, %.2fx" % (
                        name, COUNTED, count, c_count, count / c_count))
                else:
                    print("%-8s instructions per record: - (no valgrind)" % name)
                shutil.rmtree(counted)
            shutil.rmtree(big)
            shutil.rmtree(small)

        # Memory does not grow with the file.
        for name, data, make, _ in programs:
            program = os.path.abspath(os.path.join(args.bin, name))
            big = os.path.join(work, name + "-peak")
            folder(big, lambda p, n: make(os.path.join(p, data), n), args.peak_records)
            env = dict(os.environ, LPT1="|cat > /dev/null")
            seconds = best_of_rounds((program,), big, env)[0]
            peak = peak_kib(program, big, env)
            print("%-8s %d records to a pipe: %.3f s, peak %d KiB" % (name, args.peak_records, seconds, peak))
            shutil.rmtree(big)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
