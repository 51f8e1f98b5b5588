"""Where LPT1 leads: pseudo-terminals, spooler commands, FIFOs, files and
devices, each receiving the listing byte for byte, or ending the run with
the printer's own message."""
import itertools
import os
import select
import signal
import stat
import subprocess
import termios
import threading
import time
import unittest

import expected as ex
from expected import CRLF, sample_check, sample_deposit
import harness
from harness import Scratch


class Drain:
    """Reads a file descriptor in a thread until told to stop and nothing
    more arrives."""

    def __init__(self, fd):
        self.fd = fd
        self.chunks = []
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self._pump, daemon=True)
        self.thread.start()

    def _pump(self):
        while True:
            ready, _, _ = select.select([self.fd], [], [], 0.2)
            if not ready:
                if self.stopping.is_set():
                    return
                continue
            try:
                data = os.read(self.fd, 65536)
            except OSError:
                return
            if not data:
                return
            self.chunks.append(data)

    def finish(self):
        self.stopping.set()
        self.thread.join(timeout=10)
        return b"".join(self.chunks)


def ignore_sigchld():
    signal.signal(signal.SIGCHLD, signal.SIG_IGN)


# What the caller leaves the run: its usual signal settings, or an ignored
# SIGCHLD (as some daemons and supervisors leave it), which would let the
# system reap a spooler command before its status is read.
CALLERS = {"usual signals": None, "SIGCHLD ignored": ignore_sigchld}


class Destinations(ex.ListingAssertions, Scratch):
    program = "KORVAT"
    status = ex.CHECK_STATUS

    def setUp(self):
        super().setUp()
        self.checks = [sample_check(i) for i in range(9)]
        self.write("check.dat", ex.check_file(self.checks))
        self.install_check()

    def listing_to(self, destination, program=None, env=None, timeout=10, caller=None):
        """Runs the listing with LPT1 set to destination, in a process group
        of its own: a run that hangs is ended with everything it started (a
        spooler command among them), and the test fails. `caller` sets up
        the child before the program starts, as its caller would."""
        run_env = self.environment(env, printer=None)
        if destination is not None:
            run_env["LPT1"] = destination
        process = subprocess.Popen([harness.program(program or self.program)], cwd=self.dir, env=run_env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, start_new_session=True, preexec_fn=caller)
        try:
            stdout, stderr = process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            stdout, stderr = process.communicate()
            self.fail(f"the run did not end within {timeout} s; printed so far: {stdout!r}")
        return subprocess.CompletedProcess(process.args, process.returncode, stdout, stderr)

    def test_a_pseudo_terminal_gets_the_bytes_unchanged(self):
        # A lone LF would come out as CR LF, a CR LF as CR CR LF, and the high
        # bytes might be stripped, if the terminal were left in its own modes.
        odd = bytes(range(0x80, 0x100)) + b"\x01\x7f\tTAB\nLF\rCR end"
        checks = [sample_check(1, memo=odd), sample_check(2, drawer=b"\xe9\xe8\xfc\x9b[0m")]
        self.write("check.dat", ex.check_file(checks))
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        modes_before = termios.tcgetattr(slave)
        drain = Drain(master)
        result = self.listing_to(os.ttyname(slave))
        printed = drain.finish()
        self.assertEqual(printed.split(CRLF), ex.check_listing(checks).split(CRLF))
        self.assertEqual(printed, ex.check_listing(checks))
        self.assert_handed_over(result)
        self.assertEqual(termios.tcgetattr(slave), modes_before, "terminal modes not given back")
        # Started in a session of its own, the run must not have taken the
        # printer's terminal as its controlling terminal.
        stat_line = self.read("check.stat").decode()
        tty_nr = int(stat_line.rsplit(")", 1)[1].split()[4])
        self.assertEqual(tty_nr, 0, "the printer terminal became the controlling terminal")

    def test_pseudo_terminal_modes_given_back_after_a_failure(self):
        self.write("check.dat", ex.check_file(self.checks[:2]) + CRLF)
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        modes_before = termios.tcgetattr(slave)
        drain = Drain(master)
        result = self.listing_to(os.ttyname(slave))
        self.assertEqual(drain.finish(), ex.check_listing(self.checks[:2]))
        self.assert_report(result, "Input past end of file")
        self.assertEqual(termios.tcgetattr(slave), modes_before, "terminal modes not given back")

    def test_a_spooler_command_gets_the_listing(self):
        for caller, set_up in CALLERS.items():
            with self.subTest(caller=caller):
                self.setUp()
                result = self.listing_to("|cat > spooled.out", caller=set_up)
                self.assert_printed(ex.check_listing(self.checks), name="spooled.out")
                self.assert_handed_over(result)

    def test_a_deposit_listing_through_a_spooler(self):
        for caller, set_up in CALLERS.items():
            with self.subTest(caller=caller):
                self.setUp()
                deposits = [sample_deposit(i) for i in range(10)]
                self.write("deposit.dat", ex.deposit_file(deposits))
                result = self.listing_to("|cat > spooled.out", program="MELDUN", caller=set_up)
                self.assert_printed(ex.deposit_listing(deposits), name="spooled.out")
                self.assertEqual(result.stdout, ex.DEPOSIT_STATUS + CRLF)
                self.assertTrue(os.path.exists(self.path("check.ran")))

    def test_a_spooler_that_fails_is_a_device_fault(self):
        # The first takes every byte and then fails; the others end at once,
        # so the listing meets a closed pipe or their status at the close.
        commands = ("|cat > spooled.out; exit 3", "|exit 3", "|kill -TERM $$")
        for (caller, set_up), command in itertools.product(CALLERS.items(), commands):
            with self.subTest(caller=caller, command=command):
                self.setUp()
                result = self.listing_to(command, caller=set_up)
                if "cat" in command:
                    self.assert_report(result, "Device fault")
                    self.assert_printed(ex.check_listing(self.checks), name="spooled.out")
                else:
                    # Gone before the banner, or only at the close.
                    self.assert_report(result, "Device fault", status_shown=None)

    def test_a_fifo_with_a_reader_gets_the_listing(self):
        fifo = self.path("printer.fifo")
        os.mkfifo(fifo)
        received = []

        def read_all():
            with open(fifo, "rb") as f:
                received.append(f.read())

        def release_reader():
            # A reader still waiting for a writer gets one, and its end of file.
            try:
                os.close(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))
            except OSError:
                pass

        reader = threading.Thread(target=read_all, daemon=True)
        reader.start()
        self.addCleanup(release_reader)
        time.sleep(0.2)  # let the reader wait in open, as a spooler would
        result = self.listing_to(fifo)
        reader.join(timeout=10)
        self.assertEqual(received, [ex.check_listing(self.checks)])
        self.assert_handed_over(result)

    def test_dev_full_is_out_of_paper(self):
        if not os.path.exists("/dev/full"):
            self.skipTest("no /dev/full")
        result = self.listing_to("/dev/full")
        # The banner is the first write, before the status line is shown.
        self.assert_report(result, "Out of paper", status_shown=False)

    def test_a_destination_that_cannot_be_opened_is_device_unavailable(self):
        # The record file is a FIFO with no writer: opening it would hang the
        # run, so the report must come before the record file is touched.
        os.remove(self.path("check.dat"))
        os.mkfifo(self.path("check.dat"))
        os.mkdir(self.path("a folder"))
        # A slash after a name asks for a folder: Linux refuses it for a file,
        # and nothing is created.
        self.write("printer.out", b"")
        os.symlink("printer.out", self.path("link.prn"))
        os.symlink("printer.out/", self.path("slashed link.prn"))
        cases = {"missing folder": self.path("no such folder", "printer.out"),
                 "a folder": self.path("a folder"),
                 "a path through a FIFO": self.path("check.dat", "printer.out"),
                 "a file with a slash after it": self.path("printer.out") + "/",
                 "a file with /. after it": self.path("printer.out") + "/.",
                 "a file with /.. after it": self.path("printer.out") + "/..",
                 "a missing file with a slash after it": self.path("new.prn") + "/",
                 "a link to a file, with a slash after it": self.path("link.prn") + "/",
                 "a link to the file with a slash after it": self.path("slashed link.prn")}
        for name, destination in cases.items():
            with self.subTest(case=name):
                result = self.listing_to(destination, timeout=10)
                self.assert_report(result, "Device unavailable", status_shown=False)
        self.assertFalse(os.path.exists(self.path("no such folder")))
        self.assertFalse(os.path.lexists(self.path("new.prn")))
        self.assertEqual(self.read("printer.out"), b"")

    def test_no_destination_at_all_is_device_unavailable(self):
        if os.path.exists("/dev/lp0"):
            self.skipTest("this machine has /dev/lp0")
        os.remove(self.path("check.dat"))
        os.mkfifo(self.path("check.dat"))
        cases = [(None, {}), ("", {}), (None, {"LPT2": self.path("lpt2.out"), "LPT3": self.path("lpt3.out")})]
        for destination, env in cases:
            with self.subTest(lpt1=destination, env=env):
                result = self.listing_to(destination, env=env, timeout=10)
                self.assert_report(result, "Device unavailable", status_shown=False)
        self.assertFalse(os.path.exists(self.path("lpt2.out")))
        self.assertFalse(os.path.exists(self.path("lpt3.out")))

    def test_a_printer_file_is_appended_to_never_truncated(self):
        earlier = b" PROCESSED DEPOSITS ON FILE \r\n DEPOSIT # 1\r\n"
        self.write("printer.out", earlier)
        result = self.run_program(self.program)
        self.assert_handed_over(result)
        result = self.run_program(self.program)
        self.assert_handed_over(result)
        self.assert_printed(earlier + ex.check_listing(self.checks) * 2)

    def test_a_printer_file_is_created_with_the_umask(self):
        result = self.run_program(self.program)
        self.assert_handed_over(result)
        mode = stat.S_IMODE(os.stat(self.path("printer.out")).st_mode)
        umask = os.umask(0)
        os.umask(umask)
        self.assertEqual(mode, 0o666 & ~umask)
        self.assert_printed(ex.check_listing(self.checks))


if __name__ == "__main__":
    unittest.main()
