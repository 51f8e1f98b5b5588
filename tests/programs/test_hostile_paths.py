"""Odd folders, planted links, a printer that names the record file, a
spooler that will not end and a CHECK.EXE that is no file: each run ends as
it must, and nothing outside the run's own files is touched."""
import os
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import time
import unittest

import expected as ex
from expected import CRLF, sample_check, sample_deposit
import harness
from harness import REPORT_EXIT, Scratch

NOBODY = 65534  # an owner that is neither root nor the folder's

# The step numbers of the reports, in hexadecimal, as the README lists them.
OPEN_PRINTER = "0001"
OPEN_RECORDS = "0002"
HAND_OVER = {"KORVAT": "0038", "MELDUN": "0032"}


def marker_script(marker):
    """A CHECK.EXE that notes in `marker` (an absolute path) that it ran."""
    return ("#!/bin/sh\n"
            "# stands in for the register program\n"
            f"printf ran > '{marker}'\n").encode()


class Hostile(ex.ListingAssertions, Scratch):
    program = "KORVAT"
    status = ex.CHECK_STATUS

    def setUp(self):
        super().setUp()
        self.checks = [sample_check(i) for i in range(3)]

    def run_in(self, folder, destination, program="KORVAT", timeout=20):
        env = self.environment(printer=None)
        env["LPT1"] = destination
        process = subprocess.Popen([harness.program(program)], cwd=folder, env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
        try:
            stdout, stderr = process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            stdout, stderr = process.communicate()
            self.fail(f"the run did not end within {timeout} s; shown so far: {stdout!r}")
        return subprocess.CompletedProcess(process.args, process.returncode, stdout, stderr)

    def assert_report_at(self, result, message, step, program="KORVAT", status_shown=True):
        head = (ex.CHECK_STATUS if program != "MELDUN" else ex.DEPOSIT_STATUS) + CRLF if status_shown else b""
        report = (CRLF + message.encode() + b" in module " + ex.module_name(program)
                  + b" at address 1000:" + step.encode() + CRLF)
        self.assertEqual(result.stdout, head + report)
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.returncode, REPORT_EXIT)


class BackslashFolders(Hostile):
    """On this system a backslash is a byte of a folder's name: the run stays
    in its own folder `a\\b`, whatever a folder `a/b` beside it holds."""

    def test_the_run_stays_in_its_own_folder(self):
        own = self.path("a\\b")
        other = self.path("a", "b")
        os.makedirs(own)
        os.makedirs(other)
        mine = [sample_check(i, payee="MINE") for i in range(2)]
        theirs = [sample_check(i, payee="THEIRS") for i in range(5)]
        with open(os.path.join(other, "check.dat"), "wb") as f:
            f.write(ex.check_file(theirs))
        with open(os.path.join(other, "CHECK.EXE"), "wb") as f:
            f.write(marker_script(self.path("theirs.ran")))
        os.chmod(os.path.join(other, "CHECK.EXE"), 0o755)

        cases = [("own records and CHECK.EXE", True, True),
                 ("no CHECK.EXE of its own", True, False),
                 ("no records of its own", False, False)]
        for label, has_records, has_check in cases:
            with self.subTest(case=label):
                for name in ("check.dat", "CHECK.EXE"):
                    if os.path.exists(os.path.join(own, name)):
                        os.remove(os.path.join(own, name))
                for leftover in ("printer.out", "mine.ran", "theirs.ran"):
                    if os.path.exists(self.path(leftover)):
                        os.remove(self.path(leftover))
                if has_records:
                    with open(os.path.join(own, "check.dat"), "wb") as f:
                        f.write(ex.check_file(mine))
                if has_check:
                    with open(os.path.join(own, "CHECK.EXE"), "wb") as f:
                        f.write(marker_script(self.path("mine.ran")))
                    os.chmod(os.path.join(own, "CHECK.EXE"), 0o755)

                result = self.run_in(own, self.path("printer.out"))
                self.assertFalse(os.path.exists(self.path("theirs.ran")), "the other folder's CHECK.EXE ran")
                if not has_records:
                    self.assert_report_at(result, "File not found", OPEN_RECORDS, status_shown=False)
                    continue
                self.assert_printed(ex.check_listing(mine))
                if has_check:
                    self.assertEqual(result.stdout, ex.CHECK_STATUS + CRLF)
                    self.assertEqual(result.returncode, 0)
                    self.assertTrue(os.path.exists(self.path("mine.ran")), "its own CHECK.EXE did not run")
                else:
                    self.assert_report_at(result, "File not found", HAND_OVER["KORVAT"])


class PrinterFileLinks(Hostile):
    """A printer file reached through a link: a dangling one creates nothing,
    and in a shared sticky folder only a link of the user or of the folder's
    owner is followed."""

    def setUp(self):
        super().setUp()
        self.write("check.dat", ex.check_file(self.checks))

    def test_a_dangling_link_creates_nothing(self):
        os.symlink(self.path("target.out"), self.path("printer.link"))
        result = self.run_in(self.dir, self.path("printer.link"))
        self.assert_report_at(result, "Device unavailable", OPEN_PRINTER, status_shown=False)
        self.assertFalse(os.path.lexists(self.path("target.out")), "the link's target was created")

    def test_a_link_in_an_ordinary_folder_is_followed(self):
        self.write("target.out", b"earlier\r\n")
        os.symlink("target.out", self.path("printer.link"))
        result = self.run_in(self.dir, self.path("printer.link"))
        self.assert_report_at(result, "File not found", HAND_OVER["KORVAT"])
        self.assertEqual(self.read("target.out"), b"earlier\r\n" + ex.check_listing(self.checks))

    def test_links_in_a_shared_sticky_folder(self):
        if os.geteuid() != 0:
            self.skipTest("links of other owners can only be made by root")
        shared = self.path("shared")
        os.mkdir(shared)
        os.chmod(shared, 0o1777)
        victim = self.write("victim", b"keep me\n")
        # (link owner, folder owner, followed)
        cases = [(NOBODY, 0, False), (0, 0, True), (NOBODY, NOBODY, True)]
        for link_owner, folder_owner, followed in cases:
            with self.subTest(link_owner=link_owner, folder_owner=folder_owner):
                os.chown(shared, folder_owner, folder_owner)
                link = os.path.join(shared, "printer")
                if os.path.lexists(link):
                    os.remove(link)
                self.write("victim", b"keep me\n")
                os.symlink(victim, link)
                os.lchown(link, link_owner, link_owner)
                result = self.run_in(self.dir, link)
                if followed:
                    self.assertEqual(self.read("victim"), b"keep me\n" + ex.check_listing(self.checks))
                else:
                    self.assert_report_at(result, "Device unavailable", OPEN_PRINTER, status_shown=False)
                    self.assertEqual(self.read("victim"), b"keep me\n")

    def test_a_link_through_a_planted_folder_link_in_a_sticky_folder(self):
        if os.geteuid() != 0:
            self.skipTest("links of other owners can only be made by root")
        shared = self.path("shared")
        os.mkdir(shared)
        os.chmod(shared, 0o1777)
        os.mkdir(self.path("private"))
        self.write(os.path.join("private", "victim"), b"keep me\n")
        os.symlink(self.path("private"), os.path.join(shared, "spool"))
        os.lchown(os.path.join(shared, "spool"), NOBODY, NOBODY)
        result = self.run_in(self.dir, os.path.join(shared, "spool", "victim"))
        self.assert_report_at(result, "Device unavailable", OPEN_PRINTER, status_shown=False)
        self.assertEqual(self.read(os.path.join("private", "victim")), b"keep me\n")


class MissingDevices(Hostile):
    """A missing path under /dev/ is a printer that is not there, never a
    file that takes the listing."""

    def setUp(self):
        super().setUp()
        if os.geteuid() != 0:
            self.skipTest("only root may create files in /dev; as another user the fault cannot show")
        self.write("check.dat", ex.check_file(self.checks))

    def remove_stray(self, path):
        """A regular file left in /dev by an earlier, faulty run."""
        try:
            st = os.lstat(path)
        except FileNotFoundError:
            return
        if stat.S_ISREG(st.st_mode):
            os.remove(path)

    def test_a_missing_device_is_device_unavailable(self):
        unique = f"/dev/lp-listing-test-{os.getpid()}"
        relative = os.path.relpath(f"/dev/lp-listing-relative-{os.getpid()}", self.dir)
        cases = [("/dev/lp0", "/dev/lp0"), (unique, unique), ("//dev/./" + os.path.basename(unique), unique),
                 (relative, os.path.join("/dev", os.path.basename(relative)))]
        for destination, created in cases:
            with self.subTest(destination=destination):
                self.remove_stray(created)
                if os.path.lexists(created):
                    self.skipTest(f"{created} exists on this machine")
                self.addCleanup(self.remove_stray, created)
                result = self.run_in(self.dir, destination)
                self.assert_report_at(result, "Device unavailable", OPEN_PRINTER, status_shown=False)
                self.assertFalse(os.path.lexists(created), f"{created} was created")


class PrinterNamesTheRecordFile(Hostile):
    """A printer that is the record file itself would grow it while it is
    read: the record file's opening refuses it before anything is written."""

    def test_the_record_file_is_left_as_it_was(self):
        deposits = [sample_deposit(i) for i in range(3)]
        cases = [("KORVAT", "check.dat", ex.check_file(self.checks), "check.dat"),
                 ("KORVAT", "CHECK.DAT", ex.check_file(self.checks), "CHECK.DAT"),
                 ("MELDUN", "deposit.dat", ex.deposit_file(deposits), "deposit.dat"),
                 ("KORVAT", "check.dat", ex.check_file(self.checks), "link to check.dat"),
                 ("KORVAT", "check.dat", ex.check_file(self.checks), "hard link to check.dat")]
        for program, name, records, printer in cases:
            with self.subTest(program=program, printer=printer):
                for leftover in os.listdir(self.dir):
                    os.remove(self.path(leftover))
                self.write(name, records)
                if printer.startswith("link"):
                    os.symlink(name, self.path(printer))
                elif printer.startswith("hard link"):
                    os.link(self.path(name), self.path(printer))
                self.write("CHECK.EXE", marker_script(self.path("check.ran")), mode=0o755)
                result = self.run_in(self.dir, self.path(printer), program=program)
                self.assert_report_at(result, "File already open", OPEN_RECORDS, program=program,
                                      status_shown=False)
                self.assertEqual(self.read(name), records)
                self.assertFalse(os.path.exists(self.path("check.ran")))


class SpoolerThatDoesNotEnd(Hostile):
    """The wait for a spooler command at the printer's close gives way to a
    terminating signal; the command is left to its own end."""

    SLEEP = 30

    def test_a_terminating_signal_ends_the_wait(self):
        # The first run waits in the listing's own close, the second in the
        # close after a report (its last record is cut short).
        cases = [("after the listing", ex.check_file(self.checks), ex.CHECK_STATUS + CRLF),
                 ("after a report", ex.check_file(self.checks) + b"1,2\r\n", ex.CHECK_STATUS + CRLF + CRLF)]
        for label, records, shown in cases:
            with self.subTest(case=label):
                self.write("check.dat", records)
                self.write("CHECK.EXE", marker_script(self.path("check.ran")), mode=0o755)
                env = self.environment(printer=None)
                env["LPT1"] = f"|cat > spooled.out; sleep {self.SLEEP}"
                out = open(self.path("shown"), "wb")
                process = subprocess.Popen([harness.program("KORVAT")], cwd=self.dir, env=env,
                                           stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                           start_new_session=True)
                out.close()
                self.addCleanup(self.end_group, process.pid)
                try:
                    self.wait_for_the_close(process, shown)
                    process.send_signal(signal.SIGTERM)
                    process.wait(timeout=self.SLEEP / 3)
                except subprocess.TimeoutExpired:
                    self.fail("SIGTERM did not end the wait for the spooler")
                self.assertEqual(process.returncode, -signal.SIGTERM)
                self.assertFalse(os.path.exists(self.path("check.ran")))

    def wait_for_the_close(self, process, shown):
        """Waits until the program shows what it shows before its close, and
        sleeps in the wait for its child."""
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            if self.read("shown").startswith(shown) and self.sleeps_in_wait(process.pid):
                return
            time.sleep(0.05)
        self.fail(f"the run never came to its close: {self.read('shown')!r}")

    @staticmethod
    def sleeps_in_wait(pid):
        try:
            with open(f"/proc/{pid}/wchan") as f:
                channel = f.read()
            with open(f"/proc/{pid}/stat") as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
        except OSError:
            return False
        return state == "S" and ("wait" in channel or channel in ("", "0"))

    @staticmethod
    def end_group(pid):
        try:
            os.killpg(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def bind_socket(path):
    """A Unix socket bound at `path`, kept open until the test ends."""
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    sock.bind(path)
    return sock


def a_block_device():
    """Some block device of this machine, or None."""
    for name in sorted(os.listdir("/dev")):
        path = os.path.join("/dev", name)
        try:
            if stat.S_ISBLK(os.lstat(path).st_mode):
                return path
        except OSError:
            continue
    return None


class CheckExeThatIsNoFile(Hostile):
    """A CHECK.EXE that is not a regular file is refused at once, as a folder
    of that name is: every kind the README's table names."""

    def test_refused_without_waiting(self):
        self.write("check.dat", ex.check_file(self.checks))
        sockets = []
        self.addCleanup(lambda: [s.close() for s in sockets])

        def socket_at(path):
            sockets.append(bind_socket(path))

        def link_to_a_socket(path):
            socket_at(self.path("check.sock"))
            os.symlink("check.sock", path)

        cases = {"a FIFO": lambda p: os.mkfifo(p),
                 "a folder": lambda p: os.mkdir(p),
                 "a link to a folder": lambda p: os.symlink(".", p),
                 "a link to a character device": lambda p: os.symlink("/dev/null", p),
                 "a socket": socket_at,
                 "a link to a socket": link_to_a_socket}
        block_device = a_block_device()
        if block_device is not None:
            cases["a link to a block device"] = lambda p: os.symlink(block_device, p)
        for label, make in cases.items():
            with self.subTest(case=label):
                for leftover in ("CHECK.EXE", "printer.out"):
                    path = self.path(leftover)
                    if os.path.isdir(path) and not os.path.islink(path):
                        os.rmdir(path)
                    elif os.path.lexists(path):
                        os.remove(path)
                make(self.path("CHECK.EXE"))
                result = self.run_in(self.dir, self.path("printer.out"), timeout=10)
                self.assert_report_at(result, "Path/File access error", HAND_OVER["KORVAT"])
                self.assert_printed(ex.check_listing(self.checks))



class WorkingFolderGone(Hostile):
    """A working folder removed before the run, or while it lists: the run
    ends in a report ("Device unavailable" where it needs the folder), and
    what it listed is printed whole."""

    def test_removed_before_the_start(self):
        gone = self.path("gone")
        os.mkdir(gone)
        env = self.environment(printer=None)
        env["LPT1"] = self.path("printer.out")
        # A process standing in the folder when it goes, then starting the run.
        starter = "import os, sys; sys.stdin.readline(); os.execv(sys.argv[1], sys.argv[1:])"
        process = subprocess.Popen([sys.executable, "-c", starter, harness.program("KORVAT")],
                                   cwd=gone, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, start_new_session=True)
        self.addCleanup(lambda: process.poll() is None and os.killpg(process.pid, signal.SIGKILL))
        os.rmdir(gone)
        stdout, stderr = process.communicate(b"go\n", timeout=20)
        result = subprocess.CompletedProcess(process.args, process.returncode, stdout, stderr)
        self.assert_report_at(result, "Device unavailable", OPEN_RECORDS, status_shown=False)
        self.assertEqual(self.read("printer.out"), b"")

    def test_removed_while_listing(self):
        folder = self.path("register")
        os.mkdir(folder)
        # More than a pipe holds: the run waits on the FIFO with the listing
        # under way, check.dat open, while the folder goes.
        checks = [sample_check(i) for i in range(2000)]
        with open(os.path.join(folder, "check.dat"), "wb") as f:
            f.write(ex.check_file(checks))
        with open(os.path.join(folder, "CHECK.EXE"), "wb") as f:
            f.write(marker_script(self.path("check.ran")))
        os.chmod(os.path.join(folder, "CHECK.EXE"), 0o755)
        fifo = self.path("printer.fifo")
        os.mkfifo(fifo)
        env = self.environment(printer=None)
        env["LPT1"] = fifo
        process = subprocess.Popen([harness.program("KORVAT")], cwd=folder, env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
        self.addCleanup(lambda: process.poll() is None and os.killpg(process.pid, signal.SIGKILL))
        with open(fifo, "rb") as reader:
            printed = reader.read(1)
            for name in ("check.dat", "CHECK.EXE"):
                os.remove(os.path.join(folder, name))
            os.rmdir(folder)
            printed += reader.read()
        stdout, stderr = process.communicate(timeout=20)
        result = subprocess.CompletedProcess(process.args, process.returncode, stdout, stderr)
        self.assertEqual(printed, ex.check_listing(checks))
        self.assert_report_at(result, "Device unavailable", HAND_OVER["KORVAT"])
        self.assertFalse(os.path.exists(self.path("check.ran")))


class CheckExeLinkLeadingNowhere(Hostile):
    """A CHECK.EXE that is a link to nothing, or one of a loop of links, is
    not there: "File not found" at the hand-over, after the whole listing."""

    def test_not_found(self):
        self.write("check.dat", ex.check_file(self.checks))
        cases = {"a dangling link": [("CHECK.EXE", "nowhere")],
                 "a link to itself": [("CHECK.EXE", "CHECK.EXE")],
                 "a loop of two links": [("CHECK.EXE", "loop"), ("loop", "CHECK.EXE")]}
        for label, links in cases.items():
            with self.subTest(case=label):
                for leftover in ("CHECK.EXE", "loop", "printer.out"):
                    if os.path.lexists(self.path(leftover)):
                        os.remove(self.path(leftover))
                for name, target in links:
                    os.symlink(target, self.path(name))
                result = self.run_in(self.dir, self.path("printer.out"))
                self.assert_report_at(result, "File not found", HAND_OVER["KORVAT"])
                self.assert_printed(ex.check_listing(self.checks))

if __name__ == "__main__":
    unittest.main()
