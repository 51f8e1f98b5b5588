"""The programs under an address-space limit (ulimit -v), from too little to
load them at all up to enough for the whole run: every run that starts ends
with a report of the shortage or with the hand-over, never with an abort."""
import os
import re
import resource
import subprocess
import unittest

from harness import CRLF, REPORT_EXIT, Scratch, program
from terminal import RECORD_FILE, STATUS_LINE

KIB = 1024
STEP = 4 * KIB
# The step that reads the memo: 32,000 bytes of text.
MEMO_STEP = {"KORVAT": b"000E", "MELDUN": b"000D"}
STARTUP_REPORT = b"\r\nOut of memory\r\n"
CHECK_EXE = b"#!/bin/sh\n# the register program\nexit 7\n"
LOADER_REFUSAL = re.compile(rb"error while loading shared libraries|out of memory|cannot allocate|"
                            rb"cannot create|cannot map", re.IGNORECASE)


def memo_record(name):
    memo = "m" * 32000
    if name == "MELDUN":
        return ('1,02/01/1989,100.00,"%s",1000.5\r\n' % memo).encode()
    return ('1001,"Payee",01/01/1989,12.50,"%s",Dana M. Whitaker,5000.25\r\n' % memo).encode()


def sanitized(path):
    with open(path, "rb") as f:
        return b"__asan_init" in f.read()


class MemoryLimits(Scratch):

    def run_under(self, name, limit):
        """(how it ended, returncode, stdout, stderr) of one run under the
        limit: "unloaded" when the system could not even start it."""
        def limit_memory():
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
        try:
            result = subprocess.run([program(name)], cwd=self.dir, env=self.environment(),
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, preexec_fn=limit_memory, timeout=30)
        except OSError:
            return "unloaded", None, b"", b""
        # The dynamic loader's own refusal comes before any code of the program;
        # which of its messages it gives depends on where the limit strikes.
        if result.returncode == 127 and not result.stdout and LOADER_REFUSAL.search(result.stderr):
            return "unloaded", 127, b"", result.stderr
        if result.returncode == 7:
            return "handed over", 7, result.stdout, result.stderr
        return "ended", result.returncode, result.stdout, result.stderr

    def lowest(self, name, passes, low, high):
        """The lowest limit (to STEP) at which passes(outcome) holds, between
        low (fails) and high (holds)."""
        while high - low > STEP:
            middle = (low + high) // 2 // STEP * STEP
            if passes(self.run_under(name, middle)[0]):
                high = middle
            else:
                low = middle
        return high

    def test_every_run_ends_with_a_report_of_the_shortage_or_the_hand_over(self):
        for name in ("KORVAT", "MELDUN"):
            if sanitized(program(name)):
                self.skipTest("a sanitizer build reserves more address space than any such limit")
            with self.subTest(program=name):
                for leftover in ("check.dat", "deposit.dat", "printer.out"):
                    if os.path.exists(self.path(leftover)):
                        os.remove(self.path(leftover))
                self.write(RECORD_FILE[name], memo_record(name))
                self.write("CHECK.EXE", CHECK_EXE, mode=0o755)
                enough = 256 * 1024 * KIB
                self.assertEqual(self.run_under(name, enough)[0], "handed over")
                loads = self.lowest(name, lambda how: how != "unloaded", 256 * KIB, enough)
                finishes = self.lowest(name, lambda how: how == "handed over", loads - STEP, enough)
                status = STATUS_LINE[name] + CRLF
                report = re.compile(rb"^(?:%s)?\r\n(Out of memory|Out of string space) in module %s +"
                                    rb" at address 1000:([0-9A-F]{4})\r\n$" % (re.escape(status), name.encode()))
                seen = set()
                for limit in range(loads - 8 * STEP, finishes + 4 * STEP, STEP):
                    how, code, out, err = self.run_under(name, limit)
                    where = "%s under %d KiB: %s %r %r %r" % (name, limit // KIB, how, code, out, err)
                    self.assertNotIn(b"terminate", err, where)
                    if how == "unloaded":
                        continue
                    self.assertEqual(err, b"", where)
                    if how == "handed over":
                        self.assertEqual(out, status, where)
                        continue
                    self.assertEqual(code, REPORT_EXIT, where)
                    if out == STARTUP_REPORT:
                        seen.add("start-up")
                        continue
                    match = report.match(out)
                    self.assertIsNotNone(match, where)
                    message, step = match.groups()
                    # The memo's text is the one field that needs memory.
                    self.assertEqual(message == b"Out of string space", step == MEMO_STEP[name], where)
                    seen.add(message.decode())
                self.assertIn("start-up", seen, "no limit met the start-up short of memory")
                self.assertIn("Out of string space", seen, "no limit met the memo short of memory")


if __name__ == "__main__":
    unittest.main()
