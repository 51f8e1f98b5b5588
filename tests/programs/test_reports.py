"""The fatal error report and the key pause, with standard output
redirected, in a pseudo-terminal and on a tmux screen."""
import fcntl
import os
import shlex
import subprocess
import time
import unittest

from harness import REPORT_EXIT, Scratch, program
from terminal import (CURSOR_REPORT_QUERY, PROGRAMS, PROMPT, RECORD_FILE, STATUS_LINE, PtyProgram, TmuxPane, cursor_left_visible,
                      noting_pid, pane_script, program_env, records_for, report_line_pattern, report_pattern,
                      sleeps_reading, wait_for)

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

    def start(self, name, printer="printer.out", **kwargs):
        run = PtyProgram([program(name)], self.dir, program_env(self.path(printer)), **kwargs)
        self.addCleanup(run.close)
        return run

    def assert_ends(self, run, status, timeout=30):
        try:
            self.assertEqual(run.wait(timeout), status)
        except TimeoutError:
            self.fail("still running %d s after the key" % timeout)

    def assert_given_back(self, run):
        self.assertEqual(run.modes(), run.modes_before, "terminal modes not given back")
        self.assertTrue(cursor_left_visible(run.output), "cursor left hidden")

    def test_prompt_after_an_empty_line_then_one_key_ends(self):
        for name in PROGRAMS:
            with self.subTest(program=name):
                run = self.start(name)
                self.assertTrue(run.read_until(PROMPT), run.output)
                self.assertTrue(run.wait_for_the_pause(), "the pause did not wait for a key")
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
        self.assertTrue(run.wait_for_the_pause(), "a key typed before the prompt ended the pause")
        run.send(b"q")
        self.assertEqual(run.wait(5), REPORT_EXIT)
        self.assertEqual(run.pending_input(), b"")
        self.assert_given_back(run)

    def test_keys_typed_during_the_listing_do_not_end_the_pause(self):
        # The printer is a FIFO that the test does not read until the keys
        # are in: the listing, far longer than the FIFO and the program's
        # buffer hold, cannot end before. No CHECK.EXE, so the report comes
        # after it.
        self.write("check.dat", records_for("KORVAT", 3000))
        os.mkfifo(self.path("printer.fifo"))
        # Opened before the program, so that its open does not wait.
        printer = os.open(self.path("printer.fifo"), os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, printer)
        run = self.start("KORVAT", printer="printer.fifo")
        self.assertTrue(run.read_until(b"PROCESSING CHECKS"), run.output)
        run.send(b"xyz")
        # The line discipline has taken the keys once it echoes them.
        self.assertTrue(run.read_until(b"xyz"), run.output)
        self.assertNotIn(b"in module", run.output)
        # Now the listing goes on to its end, and the report and prompt.
        printed = bytearray()
        deadline = time.monotonic() + 60
        while PROMPT not in run.output and run.running() and time.monotonic() < deadline:
            try:
                printed += os.read(printer, 65536)
            except BlockingIOError:
                pass
            run.pump(0.002)
        self.assertIn(PROMPT, run.output)
        # The printer was closed before the report.
        while chunk := os.read(printer, 65536):
            printed += chunk
        self.assertEqual(printed.count(b" CHECK # "), 3000)
        held = fcntl.fcntl(printer, fcntl.F_GETPIPE_SZ) + 65536
        self.assertGreater(len(printed), 2 * held, "a listing the FIFO and the buffer could hold")
        self.assertTrue(run.wait_for_the_pause(), "a key typed during the listing ended the pause")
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
                self.assertTrue(run.wait_for_the_pause(), "the pause did not wait for a key")
                text = run.text()
                run.send(key)
                # Nothing more comes: the key's end must not be waited for.
                self.assert_ends(run, REPORT_EXIT)
                self.assertEqual(run.pending_input(), b"", "part of the key is left for the shell")
                self.assertEqual(run.text(), text + b"\r\n")
                self.assert_given_back(run)

    def test_pause_on_a_terminal_left_non_blocking(self):
        # A caller may leave the open terminal non-blocking (the flag is
        # shared by all who have it open): the pause still waits for its
        # key, and the flag stays as the caller left it.
        run = self.start("KORVAT", non_blocking=True)
        self.assertTrue(run.read_until(PROMPT), run.output)
        self.assertTrue(run.wait_for_the_pause(polling=True), "the pause did not wait for a key")
        text = run.text()
        run.send(b"\x1b[A")
        self.assertEqual(run.wait(5), REPORT_EXIT)
        self.assertEqual(run.text(), text + b"\r\n", "the key was echoed")
        self.assertEqual(run.pending_input(), b"", "part of the key is left for the shell")
        self.assertFalse(os.get_blocking(run.slave), "the terminal's flag was changed")
        self.assert_given_back(run)

    def test_cursor_query_left_unanswered(self):
        # A terminal that does not answer the cursor query: the report and
        # the pause still come, the question asked once.
        run = self.start("KORVAT", cursor=None)
        self.assertTrue(run.read_until(PROMPT, timeout=30), run.output)
        self.assertTrue(run.wait_for_the_pause(), "the pause did not wait for a key")
        self.assertEqual(run.output.count(CURSOR_REPORT_QUERY), 1)
        run.send(b"k")
        self.assertEqual(run.wait(5), REPORT_EXIT)
        self.assertEqual(run.pending_input(), b"")
        self.assert_given_back(run)


class ReportOnScreen(Scratch):
    """What a user sees in tmux."""

    def pane(self, name, after=""):
        script = pane_script(self.dir, noting_pid(program(name)), env={"LPT1": self.path("printer.out")},
                             after=after)
        return TmuxPane(self, script, self.dir)

    def wait_for_the_pause(self, pane):
        """Waits until the prompt is shown and the pause sleeps reading the
        terminal, so that a key sent now is its key."""
        self.assertTrue(wait_for(lambda: any(PROMPT.decode() in r for r in pane.rows())), pane.rows())
        pid = int(self.read("program.pid"))
        self.assertTrue(wait_for(lambda: sleeps_reading(pid) or os.path.exists(self.path("done")), timeout=20))
        self.assertFalse(os.path.exists(self.path("done")), "the pause did not wait")

    def test_report_prompt_and_the_terminal_afterwards(self):
        pane = self.pane("KORVAT")
        self.wait_for_the_pause(pane)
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
        pane = self.pane("KORVAT")
        self.wait_for_the_pause(pane)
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

    def test_a_run_in_the_background_is_not_at_the_console(self):
        # Started with & by a shell with job control, the run is not in the
        # terminal's foreground group: its report is written, with no key
        # pause, and the shell's terminal is left as it was.
        command = "set -m; %s & wait $!" % shlex.quote(program("KORVAT"))
        script = pane_script(self.dir, command, env={"LPT1": self.path("printer.out")})
        pane = TmuxPane(self, script, self.dir)
        self.assertTrue(wait_for(lambda: os.path.exists(self.path("done")), timeout=10),
                        "the run in the background did not end: %r" % pane.rows())
        self.assertEqual(self.read("rc"), b"%d\n" % REPORT_EXIT)
        rows = pane.settled_rows()
        self.assertRegex(rows[1].encode(), report_line_pattern(NOT_FOUND, "KORVAT"))
        self.assertFalse([r for r in rows if PROMPT.decode() in r], rows)
        self.assertTrue(pane.cursor()[2], "cursor left hidden")
        self.assertEqual(self.read("stty.after"), self.read("stty.before"))

    def test_arrow_key_leaves_nothing_for_the_shell(self):
        # After the program, whatever is still typed ahead is read for half
        # a second into `rest`.
        after = ("stty -icanon -echo min 0 time 5; dd bs=64 count=1 of=rest 2>/dev/null; "
                 "stty \"$(cat stty.after)\"; touch rest.done")
        pane = self.pane("MELDUN", after=after)
        self.wait_for_the_pause(pane)
        pane.send_keys("Up")
        self.assertTrue(wait_for(lambda: os.path.exists(self.path("rest.done"))), pane.rows())
        self.assertEqual(self.read("rest"), b"")
        self.assertEqual(self.read("rc"), b"%d\n" % REPORT_EXIT)
        self.assertEqual(self.read("stty.after"), self.read("stty.before"))
        self.assertTrue(pane.cursor()[2], "cursor left hidden")


if __name__ == "__main__":
    unittest.main()
