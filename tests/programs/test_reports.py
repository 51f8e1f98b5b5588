"""The fatal error report and the key pause, with standard output
redirected, in a pseudo-terminal and on a tmux screen."""
import os
import subprocess
import time
import unittest

from harness import REPORT_EXIT, Scratch, program
from terminal import (PROGRAMS, PROMPT, RECORD_FILE, STATUS_LINE, PtyProgram, TmuxPane, cursor_left_visible,
                      pane_script, program_env, records_for, report_line_pattern, report_pattern,
                      wait_for)

NOT_FOUND = b"File not found"


class RedirectedReports(Scratch):
    """Standard output or input not a terminal: the report alone, at once."""

    def run_redirected(self, name, stdout_kind, stdin_kind):
        stdin_fd = None
        if stdin_kind == "terminal":
            master, stdin_fd = os.openpty()
            self.addCleanup(os.close, master)
            self.addCleanup(os.close, stdin_fd)
        out_path = self.path("stdout.txt")
        out_file = open(out_path, "wb") if stdout_kind == "file" else None
        try:
            result = subprocess.run(
                [program(name)], cwd=self.dir, env=program_env(self.path("printer.out")),
                stdin=stdin_fd if stdin_fd is not None else subprocess.DEVNULL,
                stdout=out_file or subprocess.PIPE, stderr=subprocess.PIPE, timeout=10)
        finally:
            if out_file:
                out_file.close()
        out = self.read("stdout.txt") if out_file else result.stdout
        return result, out

    def test_missing_record_file_reports_without_pause(self):
        for name in PROGRAMS:
            for stdout_kind in ("pipe", "file"):
                for stdin_kind in ("null", "terminal"):
                    with self.subTest(program=name, stdout=stdout_kind, stdin=stdin_kind):
                        for leftover in ("printer.out", "stdout.txt"):
                            if os.path.exists(self.path(leftover)):
                                os.remove(self.path(leftover))
                        # A wait for a key with a terminal on stdin would run
                        # into the time-out.
                        result, out = self.run_redirected(name, stdout_kind, stdin_kind)
                        self.assertEqual(result.returncode, REPORT_EXIT)
                        self.assertRegex(out, b"^" + report_pattern(NOT_FOUND, name).pattern + b"$")
                        self.assertNotIn(PROMPT, out)
                        self.assertEqual(result.stderr, b"")
                        self.assertEqual(self.read("printer.out"), b"",
                                         "the printer is opened first and gets nothing")

    def test_each_failing_step_has_its_own_location(self):
        def offset(name, with_records):
            for leftover in ("check.dat", "deposit.dat"):
                if os.path.exists(self.path(leftover)):
                    os.remove(self.path(leftover))
            if with_records:
                self.write(RECORD_FILE[name], records_for(name, 2))
            result = self.run_program(name)
            self.assertEqual(result.returncode, REPORT_EXIT)
            match = report_pattern(NOT_FOUND, name).search(result.stdout)
            self.assertIsNotNone(match, result.stdout)
            return match.group(1)

        # No record file, then no CHECK.EXE: two steps, two locations.
        korvat = (offset("KORVAT", False), offset("KORVAT", True))
        self.assertNotEqual(korvat[0], korvat[1])
        self.assertEqual((offset("TEST", False), offset("TEST", True)), korvat,
                         "TEST is the same routine under another module name")
        meldun = (offset("MELDUN", False), offset("MELDUN", True))
        self.assertNotEqual(meldun[0], meldun[1])


class ConsoleReports(Scratch):
    """Standard input and output one pseudo-terminal: report, prompt, pause."""

    def start(self, name, **kwargs):
        run = PtyProgram([program(name)], self.dir, program_env(self.path("printer.out")), **kwargs)
        self.addCleanup(run.close)
        return run

    def assert_given_back(self, run):
        self.assertEqual(run.modes(), run.modes_before, "terminal modes not given back")
        self.assertTrue(cursor_left_visible(run.output), "cursor left hidden")

    def test_prompt_after_an_empty_line_then_one_key_ends(self):
        for name in PROGRAMS:
            with self.subTest(program=name):
                run = self.start(name)
                self.assertTrue(run.read_until(PROMPT), run.output)
                run.pump(0.5)
                self.assertTrue(run.running(), "the pause did not wait for a key")
                text = run.text()
                self.assertRegex(text, b"^" + report_pattern(NOT_FOUND, name).pattern + b"\r\n" + PROMPT + b"$")
                run.send(b"y")
                self.assertEqual(run.wait(5), REPORT_EXIT)
                self.assertEqual(run.text(), text + b"\r\n", "the key was echoed or more was written")
                self.assertEqual(run.pending_input(), b"")
                self.assertEqual(run.stderr, b"")
                self.assert_given_back(run)
                self.assertEqual(self.read("printer.out"), b"")

    def test_keys_typed_before_the_prompt_do_not_end_the_pause(self):
        # Right at the start, before the program is even running.
        run = self.start("KORVAT")
        run.send(b"abc\r")
        self.assertTrue(run.read_until(PROMPT), run.output)
        run.pump(0.6)
        self.assertTrue(run.running(), "a key typed before the prompt ended the pause")
        run.send(b"q")
        self.assertEqual(run.wait(5), REPORT_EXIT)
        self.assertEqual(run.pending_input(), b"")
        self.assert_given_back(run)

    def test_keys_typed_during_the_listing_do_not_end_the_pause(self):
        # A listing long enough to type into; no CHECK.EXE, so the report
        # comes after it.
        self.write("check.dat", records_for("KORVAT", 20000))
        run = self.start("KORVAT")
        self.assertTrue(run.read_until(b"PROCESSING CHECKS"), run.output)
        run.pump(0)
        typed_before_report = b"in module" not in run.output
        run.send(b"xyz")
        self.assertTrue(run.read_until(PROMPT, timeout=30), run.output)
        if not typed_before_report:
            self.skipTest("the listing ended before the keys were typed")
        run.pump(0.6)
        self.assertTrue(run.running(), "a key typed during the listing ended the pause")
        self.assertRegex(run.text(), report_pattern(NOT_FOUND, "KORVAT").pattern + b"\r\n" + PROMPT + b"$")
        run.send(b" ")
        self.assertEqual(run.wait(5), REPORT_EXIT)
        self.assertEqual(run.pending_input(), b"")
        self.assert_given_back(run)

    def test_a_key_of_several_bytes_is_read_whole(self):
        keys = {
            "arrow up": b"\x1b[A",
            "arrow up, application mode": b"\x1bOA",
            "F1": b"\x1bOP",
            "F5": b"\x1b[15~",
            "page down": b"\x1b[6~",
            "escape alone": b"\x1b",
            "e acute, UTF-8": "\u00e9".encode("utf-8"),
        }
        for label, key in keys.items():
            with self.subTest(key=label):
                run = self.start("KORVAT")
                self.assertTrue(run.read_until(PROMPT), run.output)
                run.pump(0.3)
                text = run.text()
                run.send(key)
                started = time.monotonic()
                self.assertEqual(run.wait(5), REPORT_EXIT)
                self.assertLess(time.monotonic() - started, 2.0, "the key's end was waited for too long")
                self.assertEqual(run.pending_input(), b"", "part of the key is left for the shell")
                self.assertEqual(run.text(), text + b"\r\n")
                self.assert_given_back(run)

    def test_cursor_query_left_unanswered(self):
        # A terminal that does not answer the cursor query: the report and
        # the pause still come, after a short wait.
        started = time.monotonic()
        run = self.start("KORVAT", cursor=None)
        self.assertTrue(run.read_until(PROMPT, timeout=10), run.output)
        self.assertLess(time.monotonic() - started, 5.0)
        # A key typed during the busy wait before the pause is discarded.
        run.pump(0.3)
        run.send(b"k")
        self.assertEqual(run.wait(5), REPORT_EXIT)
        self.assertEqual(run.pending_input(), b"")
        self.assert_given_back(run)


class ReportOnScreen(Scratch):
    """What a user sees in tmux."""

    def pane(self, command, after=""):
        script = pane_script(self.dir, command, env={"LPT1": self.path("printer.out")}, after=after)
        return TmuxPane(self, script, self.dir)

    def test_report_prompt_and_the_terminal_afterwards(self):
        pane = self.pane(program("KORVAT"))
        self.assertTrue(wait_for(lambda: any(PROMPT.decode() in r for r in pane.rows())), pane.rows())
        time.sleep(0.3)
        self.assertFalse(os.path.exists(self.path("done")), "the pause did not wait")
        pane.send_keys("x")
        self.assertTrue(wait_for(lambda: os.path.exists(self.path("done"))), pane.rows())
        rows = pane.settled_rows()
        # The screen was cleared and the cursor was on row 1: line end,
        # report, line end, empty line, prompt, line end.
        self.assertEqual(rows[0], "")
        self.assertRegex(rows[1].encode(), report_line_pattern(NOT_FOUND, "KORVAT"))
        self.assertEqual(rows[2], "")
        self.assertEqual(rows[3], PROMPT.decode())
        self.assertEqual(rows[4:], [""] * 21, "the key was echoed or more was drawn")
        self.assertEqual(pane.cursor(), (0, 4, True))
        self.assertEqual(self.read("rc"), b"%d\n" % REPORT_EXIT)
        self.assertEqual(self.read("stty.after"), self.read("stty.before"))

    def test_report_after_the_listing_starts_at_the_cursor(self):
        # The last placement of the listing was row 12, column 12; the
        # report's line end moves on from there.
        self.write("check.dat", records_for("KORVAT", 3))
        pane = self.pane(program("KORVAT"))
        self.assertTrue(wait_for(lambda: any(PROMPT.decode() in r for r in pane.rows())), pane.rows())
        pane.send_keys("Enter")
        self.assertTrue(wait_for(lambda: os.path.exists(self.path("done"))), pane.rows())
        rows = pane.settled_rows()
        self.assertEqual(rows[2], " " * 11 + STATUS_LINE["KORVAT"].decode())
        self.assertRegex(rows[12].encode(), report_line_pattern(NOT_FOUND, "KORVAT"))
        self.assertEqual(rows[14], PROMPT.decode())
        others = rows[:2] + rows[3:12] + [rows[13]] + rows[15:]
        self.assertEqual(others, [""] * len(others))
        self.assertEqual(pane.cursor(), (0, 15, True))
        self.assertEqual(self.read("stty.after"), self.read("stty.before"))

    def test_arrow_key_leaves_nothing_for_the_shell(self):
        # After the program, whatever is still typed ahead is read for half
        # a second into `rest`.
        after = ("stty -icanon -echo min 0 time 5; dd bs=64 count=1 of=rest 2>/dev/null; "
                 "stty \"$(cat stty.after)\"; touch rest.done")
        pane = self.pane(program("MELDUN"), after=after)
        self.assertTrue(wait_for(lambda: any(PROMPT.decode() in r for r in pane.rows())), pane.rows())
        time.sleep(0.2)
        pane.send_keys("Up")
        self.assertTrue(wait_for(lambda: os.path.exists(self.path("rest.done"))), pane.rows())
        self.assertEqual(self.read("rest"), b"")
        self.assertEqual(self.read("rc"), b"%d\n" % REPORT_EXIT)
        self.assertEqual(self.read("stty.after"), self.read("stty.before"))
        self.assertTrue(pane.cursor()[2], "cursor left hidden")


if __name__ == "__main__":
    unittest.main()
