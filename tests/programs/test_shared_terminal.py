"""The terminal as users have it: shared with a spooler that writes its own
messages, smaller than the screen, and answering the cursor question late."""
import fcntl
import os
import termios
import unittest

import expected as ex
from harness import REPORT_EXIT, Scratch, program
from terminal import (PROMPT, RECORD_FILE, STATUS_LINE, PtyProgram, TmuxPane, input_queued, pane_script, program_env,
                      records_for, report_line_pattern, sleeps_in, wait_for)

# Stands in for the register program, quietly.
CHECK_EXE = b"#!/bin/sh\n# the register program\nexit 7\n"


class TmuxRun(Scratch):

    def pane(self, name, lpt1, width=80, height=25, records=3):
        self.write(RECORD_FILE[name], records_for(name, records))
        self.write("CHECK.EXE", CHECK_EXE, mode=0o755)
        script = pane_script(self.dir, program(name), env={"LPT1": lpt1})
        return TmuxPane(self, script, self.dir, width=width, height=height)

    def wait_done(self, pane):
        self.assertTrue(wait_for(lambda: os.path.exists(self.path("done")), timeout=20), pane.rows())
        return pane.settled_rows()


class SpoolerMessages(TmuxRun):
    """A spooler command writes to the same terminal when it has taken the
    print (or failed to): its text must start on a row of its own."""

    def test_a_spooler_message_lands_below_the_status_line(self):
        lpt1 = "|cat > %s; echo 'request id is office-7 (1 file(s))'" % self.path("spooled.out")
        pane = self.pane("KORVAT", lpt1)
        rows = self.wait_done(pane)
        expected = [""] * 25
        expected[2] = " " * 11 + STATUS_LINE["KORVAT"].decode()
        expected[3] = "request id is office-7 (1 file(s))"
        self.assertEqual(rows, expected)
        self.assertEqual(self.read("rc"), b"7\n")

    def test_a_spooler_error_and_the_report_after_it(self):
        lpt1 = ("|cat > /dev/null; echo 'lp: Error - The printer or class does not exist.' >&2; exit 1")
        pane = self.pane("MELDUN", lpt1)
        self.assertTrue(wait_for(lambda: PROMPT.decode() in pane.rows()), pane.rows())
        pane.send_keys("Enter")
        rows = self.wait_done(pane)
        self.assertEqual(rows[2], " " * 11 + STATUS_LINE["MELDUN"].decode())
        self.assertEqual(rows[3], "lp: Error - The printer or class does not exist.")
        # The report starts at the last placement (row 13), as always.
        self.assertRegex(rows[13].encode(), report_line_pattern(b"Device fault", "MELDUN"), rows)
        self.assertEqual(rows[15], PROMPT.decode())
        others = rows[:2] + rows[4:13] + [rows[14]] + rows[16:]
        self.assertEqual(others, [""] * len(others))
        self.assertEqual(self.read("rc"), b"%d\n" % REPORT_EXIT)


class SmallWindow(TmuxRun):
    """The screen stays 25 rows by at least 40 columns; a smaller terminal
    shows what fits and the listing runs to its end."""

    def test_the_listing_runs_to_its_end_in_a_small_window(self):
        # (program, columns, rows, the status line's row and column from 1)
        cases = [("KORVAT", 80, 10, 3, 12), ("MELDUN", 80, 10, 3, 12), ("KORVAT", 80, 3, 3, 12),
                 ("KORVAT", 30, 10, 4, 1), ("MELDUN", 45, 24, 4, 1)]
        for name, width, height, row, column in cases:
            with self.subTest(program=name, columns=width, rows=height):
                for leftover in ("done", "printer.out"):
                    if os.path.exists(self.path(leftover)):
                        os.remove(self.path(leftover))
                pane = self.pane(name, self.path("printer.out"), width=width, height=height, records=12)
                rows = self.wait_done(pane)
                self.assertEqual(self.read("rc"), b"7\n", rows)
                self.assertEqual(self.read("printer.out").count(b" BALANCE "), 12)
                expected = [""] * height
                status = STATUS_LINE[name].decode()
                expected[row - 1] = (" " * (column - 1) + status)[:width].rstrip(" ")
                self.assertEqual(rows, expected)
                self.assertTrue(pane.cursor()[2], "cursor left hidden")
                self.assertEqual(self.read("stty.after"), self.read("stty.before"))
                pane.kill()


def can_insert_input():
    """Whether this process may put bytes back into the input of a terminal
    that is not its controlling terminal."""
    master, slave = os.openpty()
    try:
        fcntl.ioctl(slave, termios.TIOCSTI, b"x")
        return True
    except OSError:
        return False
    finally:
        os.close(master)
        os.close(slave)


class LateCursorReport(Scratch):
    """A terminal on a slow link answers the cursor question after the
    program stopped waiting: the answer must not be left for the shell.

    The printer is a FIFO that nobody reads yet: the program goes on past
    the question and waits in opening it, where the answer is typed, surely
    late. Opening the FIFO then lets the run go on to its end."""

    def setUp(self):
        super().setUp()
        self.write("check.dat", records_for("KORVAT", 2))
        self.fifo = self.path("printer.fifo")
        os.mkfifo(self.fifo)

    def start(self, with_check=True):
        if with_check:
            self.write("CHECK.EXE", CHECK_EXE, mode=0o755)
        run = PtyProgram([program("KORVAT")], self.dir, program_env(self.fifo), cursor=None)
        self.addCleanup(run.close)
        self.assertTrue(run.read_until(b"\x1b[6n"), run.output)
        self.assertTrue(wait_for(lambda: run.pump(0) or sleeps_in(run.pid, "openat")),
                        "the run did not go on past the question to open the printer")
        return run

    def answer_late(self, run, before=b"", after=b""):
        """Types the answer, with keys before and after it, and lets the run
        go on once the terminal holds them all."""
        typed = before + b"\x1b[25;1R" + after
        run.send(typed)
        # No echo and no lines while the answer is awaited: every byte counts.
        self.assertTrue(wait_for(lambda: input_queued(run.slave) >= len(typed)), "the keys never arrived")
        reader = os.open(self.fifo, os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, reader)

    def test_a_late_answer_is_taken_before_the_hand_over(self):
        run = self.start()
        self.answer_late(run)
        self.assertEqual(run.wait(30), 7)
        self.assertEqual(run.pending_input(), b"")
        self.assertNotIn(b"^[", run.output, "the answer was echoed")
        self.assertEqual(run.modes(), run.modes_before)

    def test_a_late_answer_is_taken_before_the_report_and_its_pause(self):
        run = self.start(with_check=False)
        self.answer_late(run)
        self.assertTrue(run.read_until(PROMPT), run.output)
        self.assertTrue(run.wait_for_the_pause(), "the late answer was taken for the key")
        run.send(b"k")
        self.assertEqual(run.wait(10), REPORT_EXIT)
        self.assertEqual(run.pending_input(), b"")
        self.assertEqual(run.modes(), run.modes_before)

    def test_what_is_typed_after_the_answer_is_left_for_the_shell(self):
        run = self.start()
        self.answer_late(run, after=b"ls -l\r")
        self.assertEqual(run.wait(30), 7)
        self.assertEqual(run.pending_input(), b"ls -l\n")
        self.assertEqual(run.modes(), run.modes_before)

    def test_what_is_typed_before_the_answer_is_left_for_the_shell(self):
        if not can_insert_input():
            self.skipTest("keys read before the answer cannot be given back here (TIOCSTI refused)")
        run = self.start()
        self.answer_late(run, before=b"ls")
        self.assertEqual(run.wait(30), 7)
        self.assertEqual(run.pending_input(), b"ls")
        self.assertEqual(run.modes(), run.modes_before)

    def test_a_terminal_that_never_answers_does_not_hold_the_run(self):
        run = self.start()
        reader = os.open(self.fifo, os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, reader)
        self.assertEqual(run.wait(30), 7)
        self.assertEqual(run.output.count(b"\x1b[6n"), 1, "asked again")
        self.assertEqual(run.pending_input(), b"")
        self.assertEqual(run.modes(), run.modes_before)


if __name__ == "__main__":
    unittest.main()
