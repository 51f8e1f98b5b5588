"""Terminating and stop signals in the middle of a listing."""
import fcntl
import os
import resource
import select
import shlex
import shutil
import signal
import struct
import subprocess
import tempfile
import termios
import time
import unittest

from harness import CRLF, REPORT_EXIT, Scratch, program
from terminal import (PROMPT, STATUS_LINE, SHOW_CURSOR, HIDE_CURSOR, PtyProgram, TmuxPane,
                      cursor_left_visible, foreground_job, noting_pid, pane_script, program_env, records_for,
                      scroll_region_left_whole, sleeps_reading, wait_for)

TERMINATING = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT)
# Signals nobody names in the programs, that would end them all the same.
UNNAMED = (signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM, signal.SIGVTALRM, signal.SIGPROF, signal.SIGIO,
           signal.SIGPWR, signal.SIGXCPU, signal.SIGRTMIN, signal.SIGRTMAX)
# As a crash would send them: the terminal is given back, the buffer is not written.
FAULTS = (signal.SIGSEGV, signal.SIGBUS, signal.SIGILL, signal.SIGFPE, signal.SIGABRT, signal.SIGSYS)
EVERY_WAY_OUT = TERMINATING + UNNAMED + FAULTS
CHECKS = 3000  # far more printer bytes than a pipe holds
# The shell writes the marker itself, with no command of its own: in the
# run's own process, once that has become CHECK.EXE.
MARKER_SCRIPT = b"#!/bin/sh\n: > check.started\nexit 0\n"


def setUpModule():
    # SIGQUIT and the faults would leave a core file behind.
    soft, hard = resource.getrlimit(resource.RLIMIT_CORE)
    resource.setrlimit(resource.RLIMIT_CORE, (0, hard))
    unittest.addModuleCleanup(resource.setrlimit, resource.RLIMIT_CORE, (soft, hard))


def process_state(pid):
    """The kernel's state letter of the process (R, S, T, Z, ...)."""
    with open("/proc/%d/stat" % pid) as f:
        return f.read().rsplit(")", 1)[1].split()[0]


class Listing(Scratch):
    """check.dat of CHECKS checks, CHECK.EXE a marker, and the printer a
    FIFO that the test reads (or not) to make the program wait."""

    @classmethod
    def setUpClass(cls):
        # The whole listing, printed to a file once, to compare against.
        folder = tempfile.mkdtemp(prefix="signals-reference-")
        try:
            with open(os.path.join(folder, "check.dat"), "wb") as f:
                f.write(records_for("KORVAT", CHECKS))
            subprocess.run([program("KORVAT")], cwd=folder, env=program_env(os.path.join(folder, "printer")),
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, timeout=60)
            with open(os.path.join(folder, "printer"), "rb") as f:
                cls.reference = f.read()
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    def setUp(self):
        super().setUp()
        if not self.reference.count(b" CHECK # ") == CHECKS:
            self.fail("the reference listing is not complete: %r" % self.reference[-200:])
        self.write("check.dat", records_for("KORVAT", CHECKS))
        self.write("CHECK.EXE", MARKER_SCRIPT, mode=0o755)
        self.fifo = self.path("printer.fifo")
        os.mkfifo(self.fifo)
        # Opened before the program, so that its open does not wait.
        self.reader = os.open(self.fifo, os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, self.reader)
        self.printed = bytearray()

    def queued(self):
        buf = fcntl.ioctl(self.reader, termios.FIONREAD, struct.pack("i", 0))
        return struct.unpack("i", buf)[0]

    def wait_until_blocked(self, pid):
        """Waits until the program has filled the FIFO and sleeps on it."""
        def blocked():
            if self.queued() < 4096:
                return False
            with open("/proc/%d/stat" % pid) as f:
                return f.read().rsplit(")", 1)[1].split()[0] == "S"
        self.assertTrue(wait_for(blocked, timeout=20), "the program never blocked on the printer")
        time.sleep(0.1)

    def wait_until_blocked_in_a_block(self, pid):
        """Takes part of what the FIFO holds, so that the program blocks
        again in the middle of writing its next block, with finished lines
        still held; returns how many bytes it had written by then."""
        self.wait_until_blocked(pid)
        while len(self.printed) < 30000:
            self.printed += os.read(self.reader, 30000 - len(self.printed))
        self.wait_until_blocked(pid)
        return len(self.printed) + self.queued()

    def drain(self):
        """Takes what the FIFO holds; True once no writer is left."""
        while True:
            try:
                chunk = os.read(self.reader, 65536)
            except BlockingIOError:
                return False
            if not chunk:
                return True
            self.printed += chunk

    def drain_until_gone(self, proc_or_run, timeout=10):
        """Reads the FIFO while the program writes its last lines, until no
        writer is left; True when it got there."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.drain():
                return True
            select.select([self.reader], [], [], 0.01)
            if isinstance(proc_or_run, PtyProgram):
                proc_or_run.pump(0)
        return False

    def assert_ends_by(self, run, sig):
        """Sends `sig` to a run blocked on its printer; it must end by it."""
        os.kill(run.pid, sig)
        try:
            status = run.wait(5)
        except TimeoutError:
            self.fail("still running 5 s after %s while the printer blocks" % sig.name)
        self.assertEqual(status, -sig)

    def assert_whole_lines_of_the_listing(self):
        printed = bytes(self.printed)
        self.assertTrue(printed, "nothing reached the printer")
        self.assertLess(len(printed), len(self.reference), "the listing was not interrupted")
        self.assertEqual(printed, self.reference[:len(printed)], "not the start of the listing")
        self.assertTrue(printed.endswith(CRLF), "the printer holds a cut line: %r" % printed[-80:])

    def assert_check_not_started(self, ended):
        """CHECK.EXE was never started. Asked once the run's process is gone,
        as `ended` shows: a Popen or PtyProgram the test has reaped, or the
        file a shell wrote its status to after waiting for it. A hand-over
        keeps the process, which writes the marker before it ends: by now
        it is there or never will be."""
        if isinstance(ended, str):
            gone = os.path.exists(self.path(ended))
        else:
            gone = (ended.proc if isinstance(ended, PtyProgram) else ended).returncode is not None
        self.assertTrue(gone, "asked while the run may still go on")
        self.assertFalse(os.path.exists(self.path("check.started")), "CHECK.EXE was started")


class TerminatingSignals(Listing):

    def test_signal_while_the_printer_blocks(self):
        # The printer is read again once the signal is sent: every line
        # finished before it arrives, and nothing else; after a fault, only
        # what had been written.
        for sig in EVERY_WAY_OUT:
            with self.subTest(signal=sig.name):
                self.printed = bytearray()
                proc = subprocess.Popen([program("KORVAT")], cwd=self.dir, env=program_env(self.fifo),
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE)
                try:
                    written_before = self.wait_until_blocked_in_a_block(proc.pid)
                    os.kill(proc.pid, sig)
                    self.assertTrue(self.drain_until_gone(proc), "the printer was never closed")
                    out, err = proc.communicate(timeout=5)
                finally:
                    if proc.poll() is None:
                        proc.kill()
                        proc.communicate()
                self.assertEqual(proc.returncode, -sig, "did not end by %s" % sig.name)
                self.assertEqual(out, STATUS_LINE["KORVAT"] + CRLF, "a report or more was written")
                self.assertNotIn(b"AddressSanitizer", err)
                # The write the program sleeps in may still complete as the
                # signal wakes it: one piece of at most PIPE_BUF bytes.
                in_flight = select.PIPE_BUF
                if sig in FAULTS:
                    self.assertLessEqual(len(self.printed), written_before + in_flight,
                                         "the buffer was written after a fault")
                    self.assertEqual(bytes(self.printed), self.reference[:len(self.printed)])
                else:
                    # It held more pieces of finished lines behind that one.
                    self.assertGreater(len(self.printed), written_before + in_flight, "the finished lines were lost")
                    self.assert_whole_lines_of_the_listing()
                self.assert_check_not_started(proc)

    def test_signal_while_a_spooler_does_not_read(self):
        # The spooler is not waited for: the run ends at once by the signal.
        # Its output goes to a file, which the spooler left behind keeps open.
        with open(self.path("stdout"), "wb") as out:
            proc = subprocess.Popen([program("KORVAT")], cwd=self.dir, env=program_env("|exec sleep 60"),
                                    stdin=subprocess.DEVNULL, stdout=out, stderr=out,
                                    start_new_session=True)
        try:
            def blocked():
                with open("/proc/%d/stat" % proc.pid) as f:
                    return f.read().rsplit(")", 1)[1].split()[0] == "S"
            self.assertTrue(wait_for(blocked, timeout=20), "the program never blocked on the spooler")
            time.sleep(0.2)
            os.kill(proc.pid, signal.SIGTERM)
            proc.wait(timeout=20)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            try:
                os.killpg(proc.pid, signal.SIGKILL)  # the spooler left behind
            except ProcessLookupError:
                pass
        self.assertEqual(proc.returncode, -signal.SIGTERM)
        self.assertEqual(self.read("stdout"), STATUS_LINE["KORVAT"] + CRLF, "a report or more was written")
        self.assert_check_not_started(proc)

    def test_signal_in_a_pseudo_terminal(self):
        # Starting on the last row narrows the scroll region; all of it must
        # be given back.
        for sig in EVERY_WAY_OUT:
            with self.subTest(signal=sig.name):
                self.printed = bytearray()
                run = PtyProgram([program("KORVAT")], self.dir, program_env(self.fifo), cursor=(25, 1))
                self.addCleanup(run.close)
                self.assertTrue(run.read_until(b"PROCESSING CHECKS"), run.output)
                self.wait_until_blocked(run.pid)
                self.assert_ends_by(run, sig)
                self.assertEqual(run.modes(), run.modes_before)
                self.assertTrue(cursor_left_visible(run.output), "cursor left hidden")
                self.assertTrue(scroll_region_left_whole(run.output, 25), run.output[-100:])
                self.assertNotIn(b"in module", run.output)
                self.assertNotIn(PROMPT, run.output)
                self.drain()
                if sig in FAULTS:
                    self.assertEqual(bytes(self.printed), self.reference[:len(self.printed)])
                else:
                    self.assert_whole_lines_of_the_listing()
                self.assert_check_not_started(run)
                run.close()

    def test_signal_with_a_terminal_as_the_printer(self):
        # A serial printer's line: its output processing is off while the
        # run prints, and back as it was however the run ends.
        for sig in EVERY_WAY_OUT:
            with self.subTest(signal=sig.name):
                master, slave = os.openpty()
                self.addCleanup(os.close, master)
                self.addCleanup(os.close, slave)
                printer_before = termios.tcgetattr(slave)
                run = PtyProgram([program("KORVAT")], self.dir, program_env(os.ttyname(slave)))
                self.addCleanup(run.close)
                self.assertTrue(run.read_until(b"PROCESSING CHECKS"), run.output)

                def blocked():
                    run.pump(0)
                    queued = struct.unpack("i", fcntl.ioctl(master, termios.FIONREAD, struct.pack("i", 0)))[0]
                    return queued > 1000 and run.process_state() == "S"
                self.assertTrue(wait_for(blocked, timeout=20), "the program never blocked on the printer")
                self.assertEqual(termios.tcgetattr(slave)[1] & termios.OPOST, 0, "output processing left on")
                self.assert_ends_by(run, sig)
                self.assertEqual(termios.tcgetattr(slave), printer_before, "the printer's modes were kept")
                self.assertEqual(run.modes(), run.modes_before)
                self.assertTrue(cursor_left_visible(run.output), "cursor left hidden")
                self.assertNotIn(b"in module", run.output)
                printed = bytearray()
                while select.select([master], [], [], 0)[0]:
                    printed += os.read(master, 65536)
                self.assertTrue(printed)
                self.assertEqual(bytes(printed), self.reference[:len(printed)], "not the start of the listing")
                self.assert_check_not_started(run)
                run.close()

    def test_slow_reader(self):
        # A reader that takes 1 KB every tenth of a second, far less in a
        # second than the run holds: after one signal (the run gives up after about a
        # second) and after a second one (at once), what it got ends at a
        # line end.
        for second_signal in (False, True):
            with self.subTest(second_signal=second_signal):
                self.printed = bytearray()
                proc = subprocess.Popen([program("KORVAT")], cwd=self.dir, env=program_env(self.fifo),
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE)
                self.addCleanup(lambda: proc.poll() is None and proc.kill())

                def read_slowly(until):
                    while not until():
                        try:
                            self.printed += os.read(self.reader, 1024)
                        except BlockingIOError:
                            pass
                        time.sleep(0.1)  # the reader's pace; no verdict hangs on it

                read_slowly(lambda: len(self.printed) >= 10000)
                os.kill(proc.pid, signal.SIGTERM)
                if second_signal:
                    # Once the run is writing its last lines, it is told again.
                    got = len(self.printed)
                    read_slowly(lambda: len(self.printed) >= got + 8192 or proc.poll() is not None)
                    os.kill(proc.pid, signal.SIGTERM)
                read_slowly(lambda: proc.poll() is not None)
                self.assertTrue(self.drain_until_gone(proc), "the printer was never closed")
                proc.communicate(timeout=5)
                self.assertEqual(proc.returncode, -signal.SIGTERM)
                self.assert_whole_lines_of_the_listing()
                self.assert_check_not_started(proc)

    def test_signal_during_the_key_pause(self):
        os.remove(self.path("check.dat"))
        for sig in (signal.SIGTERM, signal.SIGUSR1, signal.SIGALRM, signal.SIGSEGV, signal.SIGABRT):
            with self.subTest(signal=sig.name):
                run = PtyProgram([program("KORVAT")], self.dir, program_env(self.path("printer.out")))
                self.addCleanup(run.close)
                self.assertTrue(run.read_until(PROMPT), run.output)
                # The pause has set its modes: no echo, one key at a time.
                self.assertTrue(wait_for(lambda: run.modes() != run.modes_before, timeout=5))
                os.kill(run.pid, sig)
                self.assertEqual(run.wait(5), -sig)
                self.assertEqual(run.modes(), run.modes_before, "the pause's modes were left behind")
                self.assertTrue(cursor_left_visible(run.output))
                run.close()

    def test_signal_during_the_cursor_query(self):
        # A terminal that never answers: the program waits a moment for the
        # answer, with its own modes set.
        for sig in (signal.SIGINT, signal.SIGUSR2, signal.SIGRTMIN, signal.SIGBUS):
            with self.subTest(signal=sig.name):
                run = PtyProgram([program("KORVAT")], self.dir, program_env(self.fifo), cursor=None)
                self.addCleanup(run.close)
                self.assertTrue(run.read_until(b"\x1b[6n"), run.output)
                os.kill(run.pid, sig)
                self.assertEqual(run.wait(5), -sig)
                self.assertEqual(run.modes(), run.modes_before)
                self.assertTrue(cursor_left_visible(run.output))
                self.assert_check_not_started(run)
                run.close()

    def test_signal_while_printing_to_a_file(self):
        # A long listing to a regular file, held still by SIGSTOP in the
        # middle with the signal pending: whatever is there afterwards is
        # whole lines, and a fault adds nothing to what was written.
        count = 300000
        self.write("check.dat", records_for("KORVAT", count))
        reference = self.listing_of_file("check.dat")
        printer = self.path("printer.out")
        for sig in EVERY_WAY_OUT:
            with self.subTest(signal=sig.name):
                for attempt in range(3):
                    if os.path.exists(printer):
                        os.remove(printer)
                    proc = subprocess.Popen([program("KORVAT")], cwd=self.dir, env=program_env(printer),
                                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                            stderr=subprocess.PIPE)
                    try:
                        # Past the first block of 64 KiB, then stopped at once.
                        wait_for(lambda: os.path.exists(printer) and os.path.getsize(printer) > 65536,
                                 timeout=30, interval=0.0005)
                        os.kill(proc.pid, signal.SIGSTOP)
                        stopped = wait_for(lambda: proc.poll() is not None or self.state_of(proc.pid) == "T",
                                           timeout=10, interval=0.001)
                        if proc.poll() is None and stopped:
                            at_stop = os.path.getsize(printer)
                            os.kill(proc.pid, sig)
                            os.kill(proc.pid, signal.SIGCONT)
                        out, _ = proc.communicate(timeout=30)
                    finally:
                        if proc.poll() is None:
                            proc.kill()
                            proc.communicate()
                    if proc.returncode != 0:
                        break
                    # The listing was quicker than the stop: again.
                    os.remove(self.path("check.started"))
                self.assertEqual(proc.returncode, -sig, "did not end by %s" % sig.name)
                self.assertEqual(out, STATUS_LINE["KORVAT"] + CRLF)
                printed = self.read("printer.out")
                self.assertLess(len(printed), len(reference), "the listing was not interrupted")
                self.assertEqual(printed, reference[:len(printed)], "not the start of the listing")
                if sig in FAULTS:
                    self.assertEqual(len(printed), at_stop, "the buffer was written after a fault")
                else:
                    self.assertGreaterEqual(len(printed), at_stop)
                    self.assertTrue(printed.endswith(CRLF), "the printer holds a cut line: %r" % printed[-80:])
                self.assert_check_not_started(proc)

    def listing_of_file(self, record_file):
        """The whole listing of a record file, printed to a file."""
        folder = tempfile.mkdtemp(prefix="signals-reference-")
        try:
            os.link(self.path(record_file), os.path.join(folder, record_file))
            subprocess.run([program("KORVAT")], cwd=folder, env=program_env(os.path.join(folder, "printer")),
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, timeout=120)
            with open(os.path.join(folder, "printer"), "rb") as f:
                return f.read()
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    @staticmethod
    def state_of(pid):
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0]


class StopWhilePrintingToAFile(Scratch):
    """A suspended run can be looked at: its finished lines are in the
    printer file while it is stopped, and it goes on where it stopped."""

    def test_stop_and_continue(self):
        count = 200000
        self.write("check.dat", records_for("KORVAT", count))
        self.write("CHECK.EXE", MARKER_SCRIPT, mode=0o755)
        printer = self.path("printer.out")
        run = PtyProgram([program("KORVAT")], self.dir, program_env(printer))
        self.addCleanup(run.close)
        self.assertTrue(wait_for(lambda: run.pump(0.001) or
                                 (os.path.exists(printer) and os.path.getsize(printer) > 100000),
                                 timeout=30, interval=0.001), "the listing did not start")
        os.kill(run.pid, signal.SIGTSTP)
        if not wait_for(lambda: run.pump(0.001) or run.process_state() in ("T", "Z") or not run.running(),
                        timeout=5, interval=0.001) or run.process_state() != "T":
            self.skipTest("the listing ended before the stop came")
        with open(printer, "rb") as f:
            while_stopped = f.read()
        self.assertTrue(while_stopped.endswith(CRLF), "a cut line: %r" % while_stopped[-80:])
        self.assertLess(while_stopped.count(b" CHECK # "), count)
        os.kill(run.pid, signal.SIGCONT)
        deadline = time.monotonic() + 60
        while run.running() and time.monotonic() < deadline:
            run.pump(0.01)
        self.assertEqual(run.wait(5), 0)
        printed = self.read("printer.out")
        self.assertEqual(printed[:len(while_stopped)], while_stopped)
        self.assertEqual(printed.count(b" CHECK # "), count)
        self.assertTrue(os.path.exists(self.path("check.started")))


class EndlessScans(Scratch):
    """A record file that never gives a field: the reader drops its NUL
    bytes for ever, yet a terminating signal must still end the run."""

    def scan(self, make_record_file, sig):
        for name in ("check.dat", "printer.out"):
            if os.path.lexists(self.path(name)):
                os.unlink(self.path(name))
        make_record_file(self.path("check.dat"))
        self.write("CHECK.EXE", MARKER_SCRIPT, mode=0o755)
        printer = self.path("printer.out")
        proc = subprocess.Popen([program("KORVAT")], cwd=self.dir, env=program_env(printer),
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            # The banner is out before the status line, and the record file
            # is read after it: 128 KiB of NUL bytes read since, and no field.
            self.assertTrue(wait_for(lambda: os.path.exists(printer) and os.path.getsize(printer) > 0,
                                     timeout=10), "the run never started")
            heading = self.bytes_read(proc.pid)
            self.assertTrue(wait_for(lambda: proc.poll() is not None
                                     or self.bytes_read(proc.pid) > heading + (128 << 10), timeout=60),
                            "the scan never got going")
            self.assertIsNone(proc.poll(), "the scan ended by itself")
            os.kill(proc.pid, sig)
            out, err = proc.communicate(timeout=3)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.communicate()
        self.assertEqual(proc.returncode, -sig, "did not end by %s" % sig.name)
        self.assertNotIn(b"AddressSanitizer", err)
        self.assertEqual(self.read("printer.out"), b" PROCESSED CHECKS ON FILE " + CRLF)
        self.assertFalse(os.path.exists(self.path("check.started")))

    @staticmethod
    def bytes_read(pid):
        try:
            with open("/proc/%d/io" % pid) as f:
                return int(next(line for line in f if line.startswith("rchar:")).split()[1])
        except (OSError, StopIteration):
            return 0

    def test_a_link_to_dev_zero(self):
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                self.scan(lambda path: os.symlink("/dev/zero", path), sig)

    def test_a_sparse_file_of_8_gib(self):
        def sparse(path):
            with open(path, "wb") as f:
                f.truncate(8 << 30)
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                self.scan(sparse, sig)


class InteractiveSignals(Listing):

    def test_control_c_in_tmux(self):
        # The shell of the pane survives the ^C (trapped) to note the status.
        # The program's pid is noted by a shell that then becomes it.
        command = noting_pid(program("KORVAT"))
        script = pane_script(self.dir, command, env={"LPT1": self.fifo}, before="trap : INT")
        pane = TmuxPane(self, script, self.dir)
        self.assertTrue(wait_for(lambda: any("PROCESSING CHECKS" in r for r in pane.rows())), pane.rows())
        self.wait_until_blocked(int(self.read("program.pid")))
        pane.send_keys("C-c")
        self.assertTrue(wait_for(lambda: os.path.exists(self.path("done")), timeout=5),
                        "still running after ^C while the printer blocks")
        self.assertEqual(self.read("rc"), b"%d\n" % (128 + signal.SIGINT))
        rows = pane.settled_rows()
        self.assertFalse([r for r in rows if "in module" in r or PROMPT.decode() in r], rows)
        self.assertTrue(pane.cursor()[2], "cursor left hidden")
        self.assertEqual(self.read("stty.after"), self.read("stty.before"))
        self.drain()
        self.assert_whole_lines_of_the_listing()
        self.assert_check_not_started("rc")

    def test_terminal_closed_in_the_middle(self):
        # The window is closed: the terminal hangs up, its shell ends, and
        # the program is sent SIGHUP with its terminal gone. A shell of its
        # own, which outlives the hang-up, notes the status.
        script = "\n".join([
            "cd %s" % shlex.quote(self.dir),
            "export LPT1=%s" % shlex.quote(self.fifo),
            "sh -c 'trap : HUP; echo $$ > keeper.pid; \"$0\"; echo $? > rc' %s" % shlex.quote(program("KORVAT")),
            "exec sleep 600", ""])
        pane = TmuxPane(self, script, self.dir)
        self.assertTrue(wait_for(lambda: any("PROCESSING CHECKS" in r for r in pane.rows())), pane.rows())
        keeper = int(self.read("keeper.pid"))
        with open("/proc/%d/task/%d/children" % (keeper, keeper)) as f:
            self.wait_until_blocked(int(f.read().split()[0]))
        pane.kill()
        self.assertTrue(wait_for(lambda: os.path.exists(self.path("rc")), timeout=5),
                        "still running after the terminal hung up")
        self.assertEqual(self.read("rc"), b"%d\n" % (128 + signal.SIGHUP))
        self.drain()
        self.assert_whole_lines_of_the_listing()
        self.assert_check_not_started("rc")

    def test_stop_and_continue_during_the_key_pause(self):
        # ^Z at the prompt: the shell gets its terminal back; after fg the
        # pause waits on, without echo, for one key. The terminal's own stop
        # signals are stops like it, and stop the run by themselves, so that
        # a shell tells why.
        os.remove(self.path("check.dat"))
        for sig in (signal.SIGTSTP, signal.SIGTTIN, signal.SIGTTOU):
            with self.subTest(signal=sig.name):
                run = PtyProgram([program("KORVAT")], self.dir, program_env(self.path("printer.out")))
                self.addCleanup(run.close)
                self.assertTrue(run.read_until(PROMPT), run.output)
                self.assertTrue(run.wait_for_the_pause(), "the pause did not wait for a key")
                os.kill(run.pid, sig)
                _, stopped = os.waitpid(run.pid, os.WUNTRACED)
                self.assertTrue(os.WIFSTOPPED(stopped), "did not stop")
                self.assertEqual(os.WSTOPSIG(stopped), sig)
                run.pump(0.2)
                self.assertEqual(run.modes(), run.modes_before, "the pause's modes kept while stopped")
                self.assertTrue(cursor_left_visible(run.output), "cursor hidden while stopped")
                os.kill(run.pid, signal.SIGCONT)
                self.assertTrue(wait_for(lambda: run.process_state() != "T", timeout=5), "did not continue")
                self.assertTrue(run.wait_for_the_pause(), "continuing ended the pause")
                text = run.text()
                run.send(b"k")
                self.assertEqual(run.wait(5), REPORT_EXIT)
                self.assertEqual(run.text(), text + b"\r\n", "the key was echoed")
                self.assertEqual(run.pending_input(), b"")
                self.assertEqual(run.modes(), run.modes_before)
                self.assertTrue(cursor_left_visible(run.output))
                run.close()

    def test_terminal_stop_signals_during_the_key_pause_in_tmux(self):
        # Sent to the run in front of a real terminal, as a shell's job: it
        # gives the terminal back, stops, and after SIGCONT takes it again
        # for its pause.
        os.remove(self.path("check.dat"))
        for sig in (signal.SIGTTIN, signal.SIGTTOU):
            with self.subTest(signal=sig.name):
                for leftover in ("done", "rc", "program.pid"):
                    if os.path.exists(self.path(leftover)):
                        os.remove(self.path(leftover))
                script = pane_script(self.dir, foreground_job(program("KORVAT")), env={"LPT1": self.path("printer.out")})
                pane = TmuxPane(self, script, self.dir)
                self.assertTrue(wait_for(lambda: os.path.exists(self.path("program.pid"))), pane.rows())
                pid = int(self.read("program.pid"))
                self.assertTrue(wait_for(lambda: sleeps_reading(pid), timeout=20), "the pause did not wait")
                with open(pane.tmux("display", "-p", "-t", pane.target, "#{pane_tty}").strip(), "rb") as tty:
                    def modes():
                        return subprocess.run(["stty", "-g"], stdin=tty, stdout=subprocess.PIPE,
                                              check=True).stdout
                    self.assertNotEqual(modes(), self.read("stty.before"), "the pause set no modes")
                    os.kill(pid, sig)
                    self.assertTrue(wait_for(lambda: process_state(pid) == "T", timeout=5), "did not stop")
                    self.assertEqual(modes(), self.read("stty.before"), "the pause's modes kept while stopped")
                    self.assertTrue(wait_for(lambda: pane.cursor()[2], timeout=5), "cursor hidden while stopped")
                    os.kill(pid, signal.SIGCONT)
                    self.assertTrue(wait_for(lambda: sleeps_reading(pid), timeout=5), "continuing ended the pause")
                    self.assertNotEqual(modes(), self.read("stty.before"), "the pause's modes not taken again")
                    self.assertTrue(wait_for(lambda: not pane.cursor()[2], timeout=5), "cursor not hidden again")
                pane.send_keys("k")
                self.assertTrue(wait_for(lambda: os.path.exists(self.path("done"))), pane.rows())
                self.assertEqual(self.read("rc"), b"%d\n" % REPORT_EXIT)
                self.assertEqual(self.read("stty.after"), self.read("stty.before"))
                self.assertTrue(pane.cursor()[2], "cursor left hidden")
                self.assertFalse([r for r in pane.rows() if r == "k"], "the key was echoed")
                pane.kill()

    def test_sent_to_the_background_before_the_key_pause(self):
        # ^Z while the printer blocks, then bg: the listing ends behind the
        # shell's prompt, whose line editor has its own modes on the
        # terminal. The pause stops the run until fg and only then learns
        # the modes to give back, so that it leaves the terminal as it was,
        # not in the line editor's modes.
        os.remove(self.path("CHECK.EXE"))
        with open(self.path("run.sh"), "w") as f:
            f.write("%s\nstty -g > stty.fg\n" % noting_pid(program("KORVAT")))
        script = "\n".join(["cd %s" % shlex.quote(self.dir),
                            "export LPT1=%s PS1='$ ' HISTFILE=" % shlex.quote(self.fifo),
                            "stty -g > stty.before",
                            "exec bash --norc --noprofile -i", ""])
        pane = TmuxPane(self, script, self.dir)
        pane.send_keys("sh run.sh", "Enter")
        self.assertTrue(wait_for(lambda: os.path.exists(self.path("program.pid")) and self.read("program.pid")),
                        pane.rows())
        pid = int(self.read("program.pid"))
        self.wait_until_blocked(pid)
        pane.send_keys("C-z")
        self.assertTrue(wait_for(lambda: process_state(pid) == "T", timeout=5), "^Z did not stop it")
        pane.send_keys("bg", "Enter")
        self.assertTrue(wait_for(lambda: process_state(pid) != "T", timeout=5), "bg did not continue it")
        self.assertTrue(wait_for(self.drain, timeout=30), "the listing did not end")
        self.assertTrue(wait_for(lambda: process_state(pid) == "T", timeout=10),
                        "the pause did not stop the run in the background")
        pane.send_keys("fg", "Enter")
        self.assertTrue(wait_for(lambda: sleeps_reading(pid), timeout=10), "the pause did not wait after fg")
        pane.send_keys("k")
        self.assertTrue(wait_for(lambda: os.path.exists(self.path("stty.fg")) and self.read("stty.fg")),
                        pane.rows())
        self.assertEqual(self.read("stty.fg"), self.read("stty.before"), "the shell's line-editing modes left")
        self.assertTrue(pane.cursor()[2], "cursor left hidden")

    def test_terminal_closed_during_the_key_pause(self):
        # The window closed at the prompt: the reads end at once, and the
        # SIGHUP comes once the pane's shell has gone. Every time, the run
        # must end by the SIGHUP, never as if a key had been pressed.
        os.remove(self.path("check.dat"))
        script = "\n".join([
            "cd %s" % shlex.quote(self.dir),
            "export LPT1=%s" % shlex.quote(self.path("printer.out")),
            "sh -c 'trap : HUP; echo $$ > keeper.pid; \"$0\"; echo $? > rc' %s" % shlex.quote(program("KORVAT")),
            "exec sleep 600", ""])
        for attempt in range(20):
            with self.subTest(attempt=attempt):
                for leftover in ("rc", "keeper.pid"):
                    if os.path.exists(self.path(leftover)):
                        os.remove(self.path(leftover))
                pane = TmuxPane(self, script, self.dir)
                self.assertTrue(wait_for(lambda: os.path.exists(self.path("keeper.pid"))), pane.rows())
                keeper = int(self.read("keeper.pid"))

                def program_pid():
                    with open("/proc/%d/task/%d/children" % (keeper, keeper)) as f:
                        children = f.read().split()
                    return int(children[0]) if children else None
                self.assertTrue(wait_for(program_pid), "the program did not start")
                pid = program_pid()
                self.assertTrue(wait_for(lambda: sleeps_reading(pid), timeout=20), "the pause did not wait")
                pane.kill()
                self.assertTrue(wait_for(lambda: os.path.exists(self.path("rc")) and self.read("rc"), timeout=10),
                                "still running after the terminal hung up")
                self.assertEqual(self.read("rc"), b"%d\n" % (128 + signal.SIGHUP))

    def test_stop_and_continue(self):
        run = PtyProgram([program("KORVAT")], self.dir, program_env(self.fifo))
        self.addCleanup(run.close)
        self.assertTrue(run.read_until(b"PROCESSING CHECKS"), run.output)
        self.wait_until_blocked(run.pid)
        run.pump(0.1)
        mark = len(run.output)
        os.kill(run.pid, signal.SIGTSTP)
        self.assertTrue(wait_for(lambda: run.process_state() == "T", timeout=5), "did not stop")
        run.pump(0.2)
        self.assertIn(SHOW_CURSOR, run.output[mark:], "cursor not shown on stop")
        self.assertEqual(run.modes(), run.modes_before)
        mark = len(run.output)
        os.kill(run.pid, signal.SIGCONT)
        self.assertTrue(wait_for(lambda: run.process_state() != "T", timeout=5), "did not continue")
        self.assertTrue(wait_for(lambda: run.pump(0.02) or HIDE_CURSOR in run.output[mark:], timeout=5),
                        "cursor not hidden again after continue")
        # Now let it finish.
        deadline = time.monotonic() + 60
        while run.running() and time.monotonic() < deadline:
            self.drain()
            run.pump(0.005)
        self.assertEqual(run.wait(5), 0)
        self.drain()
        self.assertEqual(bytes(self.printed), self.reference)
        self.assertTrue(os.path.exists(self.path("check.started")))
        self.assertTrue(cursor_left_visible(run.output))
        self.assertEqual(run.modes(), run.modes_before)


if __name__ == "__main__":
    unittest.main()
