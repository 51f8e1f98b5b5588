"""The status line on the screen, on a pipe and on a file; the cursor and
the terminal modes around a run."""
import os
import re
import select
import subprocess
import time
import unittest

from harness import CRLF, REPORT_EXIT, Scratch, program
from terminal import (PROGRAMS, RECORD_FILE, STATUS_LINE, PtyProgram, TmuxPane, cursor_left_visible,
                      pane_script, program_env, records_for, report_pattern,
                      scroll_region_left_whole, wait_for)

# Stands in for the register program: notes the terminal's modes and
# whether it was started, and ends with a status of its own.
CHECK_EXE = b"""#!/bin/sh
stty -g > check.stty 2>/dev/null
touch check.started
exit 7
"""

# The same, waiting for the test before it ends.
WAITING_CHECK_EXE = b"""#!/bin/sh
stty -g > check.stty 2>/dev/null
touch check.started
while [ ! -e check.go ]; do sleep 0.05; done
exit 7
"""


class StatusLineInTmux(Scratch):

    def pane(self, name, width=80, height=25, before="", after="", check=CHECK_EXE):
        self.write(RECORD_FILE[name], records_for(name, 3))
        if check is not None:
            self.write("CHECK.EXE", check, mode=0o755)
        script = pane_script(self.dir, program(name), env={"LPT1": self.path("printer.out")},
                             before=before, after=after)
        return TmuxPane(self, script, self.dir, width=width, height=height)

    def wait_done(self, pane):
        self.assertTrue(wait_for(lambda: os.path.exists(self.path("done")), timeout=20), pane.rows())
        return pane.settled_rows()

    def test_status_line_alone_at_its_place(self):
        # (program, columns, row and column of the status line, from 1):
        # 37 or 39 bytes fit after column 12 only with 48 or 50 columns.
        cases = [
            ("KORVAT", 80, 3, 12), ("TEST", 80, 3, 12), ("MELDUN", 80, 3, 12),
            ("KORVAT", 48, 3, 12), ("KORVAT", 47, 4, 1), ("KORVAT", 40, 4, 1),
            ("MELDUN", 50, 3, 12), ("MELDUN", 49, 4, 1), ("MELDUN", 40, 4, 1),
        ]
        for name, width, row, column in cases:
            with self.subTest(program=name, columns=width):
                for leftover in ("done", "check.started", "check.stty"):
                    if os.path.exists(self.path(leftover)):
                        os.remove(self.path(leftover))
                pane = self.pane(name, width=width)
                rows = self.wait_done(pane)
                expected = [""] * 25
                expected[row - 1] = " " * (column - 1) + STATUS_LINE[name].decode()
                self.assertEqual(rows, expected)
                self.assertTrue(pane.cursor()[2], "cursor left hidden")
                self.assertTrue(os.path.exists(self.path("check.started")))
                self.assertEqual(self.read("rc"), b"7\n")
                self.assertEqual(self.read("stty.after"), self.read("stty.before"))
                self.assertEqual(self.read("check.stty"), self.read("stty.before"))
                pane.kill()

    def test_cursor_on_the_last_row_scrolls_the_window_once(self):
        # 30 lines leave 7 to 30 on rows 1 to 24 and LAST on row 25 with the
        # cursor. The window (rows 1 to 24) scrolls up by one; row 25 stays.
        after = ("while [ ! -e go ]; do sleep 0.05; done; seq 101 129; printf 130; "
                 "touch done2")
        pane = self.pane("KORVAT", before="seq 1 30; printf LAST", after=after)
        rows = self.wait_done(pane)
        expected = [str(n) for n in range(8, 31)] + ["", "LAST"]
        expected[2] = "10" + " " * 9 + STATUS_LINE["KORVAT"].decode()
        self.assertEqual(rows, expected)
        self.assertTrue(pane.cursor()[2], "cursor left hidden")
        self.assertEqual(self.read("stty.after"), self.read("stty.before"))
        # Afterwards the whole screen scrolls again, the last row included.
        with open(self.path("go"), "w"):
            pass
        self.assertTrue(wait_for(lambda: os.path.exists(self.path("done2"))))
        rows = pane.settled_rows()
        self.assertEqual(rows[23:], ["129", "130"], "the scroll region was not given back")

    def test_terminal_given_back_while_check_runs(self):
        pane = self.pane("MELDUN", check=WAITING_CHECK_EXE)
        self.assertTrue(wait_for(lambda: os.path.exists(self.path("check.started"))), pane.rows())
        # Shown before the hand-over; tmux may still be drawing it.
        self.assertTrue(wait_for(lambda: pane.cursor()[2], timeout=10), "cursor hidden when CHECK.EXE started")
        self.assertEqual(self.read("check.stty"), self.read("stty.before"))
        with open(self.path("check.go"), "w"):
            pass
        self.wait_done(pane)
        self.assertEqual(self.read("rc"), b"7\n")


class StatusLineOnPty(Scratch):
    """The bytes sent to the terminal."""

    def test_placements_that_draw_nothing_send_nothing(self):
        self.write("check.dat", records_for("KORVAT", 20))
        self.write("CHECK.EXE", CHECK_EXE, mode=0o755)
        run = PtyProgram([program("KORVAT")], self.dir, program_env(self.path("printer.out")))
        self.addCleanup(run.close)
        self.assertEqual(run.wait(10), 7)
        # 140 placements, none of which draws; at most the cursor is brought
        # to its place once at the end.
        after_status = run.written().split(STATUS_LINE["KORVAT"], 1)[-1]
        moves = re.findall(rb"\x1b\[[0-9;]*[HfdABCDEFG]", after_status)
        self.assertLessEqual(len(moves), 1, "placements that draw nothing reached the terminal: %r"
                             % run.output)
        self.assertEqual(run.text().count(STATUS_LINE["KORVAT"]), 1)
        self.assertTrue(cursor_left_visible(run.output))
        self.assertTrue(scroll_region_left_whole(run.output, 25))
        self.assertEqual(run.modes(), run.modes_before)

    def test_status_line_at_row_three_column_twelve(self):
        # The last placement before the status line puts it there.
        self.write("check.dat", records_for("KORVAT", 1))
        self.write("CHECK.EXE", CHECK_EXE, mode=0o755)
        run = PtyProgram([program("KORVAT")], self.dir, program_env(self.path("printer.out")),
                         cursor=(10, 5))
        self.addCleanup(run.close)
        self.assertEqual(run.wait(10), 7)
        at = bytes(run.output).find(STATUS_LINE["KORVAT"])
        self.assertGreaterEqual(at, 0, run.output)
        moves = re.findall(rb"\x1b\[(\d*);(\d*)[Hf]", bytes(run.output)[:at])
        self.assertTrue(moves, run.output)
        self.assertEqual(moves[-1], (b"3", b"12"))


class CursorQuery(Scratch):
    """The cursor-position question goes only to a terminal whose answer the
    program reads; any other answer would be left typed for the shell."""

    def setUp(self):
        super().setUp()
        self.write("check.dat", records_for("KORVAT", 2))
        self.write("CHECK.EXE", CHECK_EXE, mode=0o755)

    def test_no_query_when_standard_input_is_not_a_terminal(self):
        run = PtyProgram([program("KORVAT")], self.dir, program_env(self.path("printer.out")),
                         stdin_tty=False)
        self.addCleanup(run.close)
        self.assertEqual(run.wait(10), 7)
        self.assertNotIn(b"\x1b[6n", run.output)
        self.assertIn(STATUS_LINE["KORVAT"], run.output)
        self.assertEqual(run.pending_input(), b"")

    def test_no_query_when_standard_input_is_another_terminal(self):
        keyboard, keyboard_slave = os.openpty()
        screen, screen_slave = os.openpty()
        for fd in (keyboard, keyboard_slave, screen, screen_slave):
            self.addCleanup(os.close, fd)
        proc = subprocess.Popen([program("KORVAT")], cwd=self.dir, env=program_env(self.path("printer.out")),
                                stdin=keyboard_slave, stdout=screen_slave, stderr=subprocess.PIPE)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        # A screen that answers would put the answer into its own input.
        output = bytearray()
        deadline = time.monotonic() + 10
        while proc.poll() is None and time.monotonic() < deadline:
            ready, _, _ = select.select([screen], [], [], 0.02)
            if ready:
                output += os.read(screen, 65536)
                if b"\x1b[6n" in output:
                    os.write(screen, b"\x1b[1;1R")
        proc.communicate(timeout=5)
        self.assertEqual(proc.returncode, 7)
        self.assertNotIn(b"\x1b[6n", output, "the question went to a terminal the program does not read")

    def test_a_terminal_that_does_not_answer_is_asked_once_and_the_run_goes_on(self):
        run = PtyProgram([program("KORVAT")], self.dir, program_env(self.path("printer.out")), cursor=None)
        self.addCleanup(run.close)
        self.assertEqual(run.wait(30), 7)
        self.assertEqual(run.output.count(b"\x1b[6n"), 1)
        self.assertIn(STATUS_LINE["KORVAT"], run.output)
        self.assertEqual(run.modes(), run.modes_before)


class StatusLineRedirected(Scratch):
    """Standard output a pipe or a file: the status line as bytes."""

    def test_status_line_then_the_report_of_the_missing_check_exe(self):
        for name in PROGRAMS:
            for kind in ("pipe", "file"):
                with self.subTest(program=name, stdout=kind):
                    self.write(RECORD_FILE[name], records_for(name, 2))
                    out_path = self.path("stdout.txt")
                    with open(out_path, "wb") as out_file:
                        result = subprocess.run(
                            [program(name)], cwd=self.dir, env=program_env(self.path("printer.out")),
                            stdin=subprocess.DEVNULL,
                            stdout=out_file if kind == "file" else subprocess.PIPE,
                            stderr=subprocess.PIPE, timeout=20)
                    out = self.read("stdout.txt") if kind == "file" else result.stdout
                    self.assertEqual(result.returncode, REPORT_EXIT)
                    status = STATUS_LINE[name] + CRLF
                    self.assertEqual(out[:len(status)], status)
                    self.assertRegex(out[len(status):],
                                     b"^" + report_pattern(b"File not found", name).pattern + b"$")
                    self.assertNotIn(b"\x1b", out)
                    self.assertEqual(result.stderr, b"")

    def test_empty_record_file_shows_only_the_status_line(self):
        for name in PROGRAMS:
            with self.subTest(program=name):
                self.write(RECORD_FILE[name], b"")
                self.write("CHECK.EXE", CHECK_EXE, mode=0o755)
                result = self.run_program(name)
                self.assertEqual(result.returncode, 7)
                self.assertEqual(result.stdout, STATUS_LINE[name] + CRLF)


if __name__ == "__main__":
    unittest.main()
