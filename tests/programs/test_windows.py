"""The Windows build under Wine, where Windows differs from Linux: printer
destinations by Windows' rules (a file by a drive path, |COMMAND through
cmd.exe, the port LPT1 itself), names in the ANSI code page, the hand-over
to a child program that the listing waits for, and the console in tmux
(the status line, the scrolled window, the key pause, Ctrl+C)."""
import os
import shlex
import shutil
import subprocess
import unittest

import expected as ex
from expected import CRLF, sample_check
from harness import CHECK_STAND_IN, EMULATOR, REPORT_EXIT, WINDOWS, Scratch, program, system_path
import test_cups
import test_printer_cut_points as cut_points
from terminal import (PROMPT, RECORD_FILE, STATUS_LINE, TmuxPane, pane_script, records_for, report_line_pattern,
                      wait_for)


@unittest.skipUnless(WINDOWS, "the Windows build under Wine")
class WindowsCase(ex.ListingAssertions, Scratch):
    program = "KORVAT"
    status = ex.CHECK_STATUS
    checks = [sample_check(i) for i in range(3)]

    def listing_run(self, env=None, args=(), printer="printer.out"):
        self.write("check.dat", ex.check_file(self.checks))
        self.install_check()
        return self.run_program(self.program, env=env, args=args, printer=printer)


class PrinterDestinations(WindowsCase):

    def test_a_file_by_its_drive_path_is_appended_to(self):
        self.write("printer.out", b"EARLIER LISTING\r\n")
        result = self.listing_run()
        self.assert_printed(b"EARLIER LISTING\r\n" + ex.check_listing(self.checks))
        self.assert_handed_over(result)

    def test_a_file_named_relative_to_the_working_folder(self):
        result = self.listing_run(env={"LPT1": "listing.prn"})
        self.assert_printed(ex.check_listing(self.checks), name="listing.prn")
        self.assert_handed_over(result)

    def test_a_file_in_a_missing_folder_is_device_unavailable(self):
        result = self.listing_run(env={"LPT1": system_path(self.path("nowhere", "printer.out"))})
        self.assert_report(result, "Device unavailable", status_shown=False)

    def copy_command(self, name):
        """A printer command, run by cmd.exe: the stand-in appends what it
        reads to `name`."""
        shutil.copy(CHECK_STAND_IN, self.path("copy.exe"))
        return "|" + system_path(self.path("copy.exe")) + " --copy-input " + name

    def test_a_command_gets_the_listing_on_its_standard_input(self):
        result = self.listing_run(env={"LPT1": self.copy_command("spooled.prn")})
        self.assert_printed(ex.check_listing(self.checks), name="spooled.prn")
        self.assert_handed_over(result)

    def test_a_command_that_fails_is_a_device_fault(self):
        result = self.listing_run(env={"LPT1": self.copy_command("spooled.prn"), "CHECK_STATUS": "3"})
        self.assert_printed(ex.check_listing(self.checks), name="spooled.prn")
        self.assert_report(result, "Device fault")

    def test_a_command_writes_its_messages_where_the_listing_writes(self):
        command = self.copy_command("spooled.prn") + " & echo spooled by the test"
        result = self.listing_run(env={"LPT1": command})
        self.assert_printed(ex.check_listing(self.checks), name="spooled.prn")
        self.assertIn(b"spooled by the test", result.stdout)
        self.assertTrue(result.stdout.startswith(self.status + CRLF), result.stdout)
        self.assertTrue(os.path.exists(self.path("check.ran")))

    def dosdevice(self, target):
        """Points the prefix's LPT1 at `target` for this test."""
        link = os.path.join(EMULATOR[1], "dosdevices", "lpt1")
        self.assertFalse(os.path.lexists(link), "the prefix has an LPT1 of its own")
        os.symlink(target, link)
        self.addCleanup(os.remove, link)

    def test_the_port_itself_when_lpt1_is_not_set(self):
        self.write("captured.prn", b"")
        self.dosdevice(self.path("captured.prn"))
        result = self.listing_run(printer=None)
        self.assert_printed(ex.check_listing(self.checks), name="captured.prn")
        self.assert_handed_over(result)
        # A second listing comes after the first.
        self.listing_run(printer=None)
        self.assert_printed(ex.check_listing(self.checks) * 2, name="captured.prn")

    def test_no_port_is_device_unavailable_before_anything_is_read(self):
        result = self.listing_run(printer=None)
        self.assert_report(result, "Device unavailable", status_shown=False)


class Names(WindowsCase):

    def test_a_folder_with_an_accented_name(self):
        # Wine's ANSI code page here is 1252, which has the letter.
        self.dir = self.path("Donn\u00e9es")
        os.mkdir(self.dir)
        result = self.listing_run()
        self.assert_printed(ex.check_listing(self.checks))
        self.assert_handed_over(result)
        self.assertEqual(self.read("check.cwd").decode("cp1252").rstrip("\n"), system_path(self.dir))

    def test_the_record_file_in_any_case(self):
        self.write("Check.Dat", ex.check_file(self.checks))
        self.install_check()
        result = self.run_program(self.program)
        self.assert_printed(ex.check_listing(self.checks))
        self.assert_handed_over(result)


class Reports(WindowsCase):
    """Reports that come from Windows' own refusals, at their steps."""

    def assert_report_at(self, result, message, step, status_shown):
        self.assert_report(result, message, status_shown=status_shown)
        self.assertIn(b" at address 1000:%04X\r\n" % step, result.stdout)

    def test_a_record_file_that_is_a_folder(self):
        self.install_check()
        os.mkdir(self.path("check.dat"))
        self.assert_report_at(self.run_program(self.program), "Path/File access error", 2, False)

    def test_a_record_file_another_program_holds_without_sharing(self):
        self.write("check.dat", ex.check_file(self.checks))
        self.install_check()
        shutil.copy(CHECK_STAND_IN, self.path("tool.exe"))
        holder = subprocess.Popen([*EMULATOR, "tool.exe", "--hold", "check.dat"], cwd=self.dir,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(holder.wait, 60)
        self.addCleanup(self.write, "check.dat.release", b"")
        self.assertTrue(wait_for(lambda: os.path.exists(self.path("check.dat.held")), timeout=30))
        result = self.run_program(self.program)
        self.assert_report_at(result, "Permission denied", 2, False)
        self.assertEqual(self.read("printer.out"), b"")

    def test_check_exe_that_is_a_folder(self):
        self.write("check.dat", ex.check_file(self.checks))
        os.mkdir(self.path("CHECK.EXE"))
        result = self.run_program(self.program)
        self.assert_printed(ex.check_listing(self.checks))
        self.assert_report_at(result, "Path/File access error", 0x38, True)

    def test_check_exe_too_short_to_be_a_program(self):
        self.write("check.dat", ex.check_file(self.checks))
        self.write("CHECK.EXE", b"MZ" + bytes(20))
        result = self.run_program(self.program)
        self.assert_printed(ex.check_listing(self.checks))
        self.assert_report_at(result, "File not found", 0x38, True)


class HandOver(WindowsCase):

    def test_check_gets_the_arguments_folder_and_environment_and_its_status_is_the_end(self):
        result = self.listing_run(env={"CHECK_PROBE": "probe value", "CHECK_STATUS": "7"},
                                  args=("first arg", "-x", ""))
        self.assertEqual(result.stdout, self.status + CRLF)
        self.assertEqual(result.returncode, 7)
        self.assertEqual(self.read("check.ran"), b"first arg\n-x\n\n")
        self.assertEqual(self.read("check.cwd"), system_path(self.dir).encode() + b"\n")
        self.assertEqual(self.read("check.env"), b"probe value\n")

    def test_a_dos_program_is_refused_with_r6006(self):
        self.write("check.dat", ex.check_file(self.checks))
        # An "MZ" image with no Windows header: a 16-bit program.
        header = bytearray(64)
        header[0:2] = b"MZ"
        header[2:4] = (96).to_bytes(2, "little")  # bytes in the last page
        header[4:6] = (1).to_bytes(2, "little")  # pages
        header[8:10] = (4).to_bytes(2, "little")  # header paragraphs
        self.write("CHECK.EXE", bytes(header) + b"\xb8\x00\x4c\xcd\x21" + bytes(59))
        result = self.run_program(self.program)
        self.assert_printed(ex.check_listing(self.checks))
        self.assertEqual(result.stdout,
                         self.status + CRLF + b"\r\nrun-time error R6006\r\n- bad format on exec\r\n")
        self.assertEqual(result.returncode, 255)


if __name__ == "__main__":
    unittest.main()


@unittest.skipUnless(WINDOWS, "the Windows build under Wine")
class ConsoleInTmux(Scratch):
    """The console of a Windows program in a tmux pane. Whatever stands on
    the screen before the program is written by cmd.exe in the same console:
    Wine's console knows only what it has drawn itself."""

    def pane(self, name, before="", env=None, width=80, run=(), shell_before=""):
        """Runs the program, after `before` (a cmd.exe command, the program
        then started by cmd.exe too); `run` is a command line that starts it."""
        self.install_check()
        line = [*run, system_path(program(name))]
        if before:
            line = ["cmd", "/c", before + " & " + " ".join(line)]
        command = " ".join(shlex.quote(word) for word in [*EMULATOR, *line])
        env = {"LPT1": system_path(self.path("printer.out")), **(env or {})}
        return TmuxPane(self, pane_script(self.dir, command, env=env, before=shell_before), self.dir, width=width)

    def wait_done(self, pane):
        self.assertTrue(wait_for(lambda: os.path.exists(self.path("done")), timeout=30), pane.rows())
        return pane.settled_rows()

    def assert_console_given_back(self, pane):
        self.assertTrue(pane.cursor()[2], "cursor left hidden")
        self.assertEqual(self.read("stty.after"), self.read("stty.before"))

    def test_status_line_alone_at_its_place(self):
        cases = [("KORVAT", 80, 3, 12), ("MELDUN", 80, 3, 12), ("KORVAT", 47, 4, 1)]
        for name, width, row, column in cases:
            with self.subTest(program=name, columns=width):
                self.setUp()
                self.write(RECORD_FILE[name], records_for(name, 3))
                pane = self.pane(name, width=width)
                rows = self.wait_done(pane)
                expected = [""] * 25
                expected[row - 1] = " " * (column - 1) + STATUS_LINE[name].decode()
                self.assertEqual(rows, expected)
                # The cursor after the status line's line end.
                self.assertEqual(pane.cursor()[:2], (0, row))
                self.assert_console_given_back(pane)
                self.assertEqual(self.read("rc"), b"0\n")
                self.assertTrue(os.path.exists(self.path("check.ran")))
                pane.kill()

    def test_cursor_on_the_last_row_scrolls_rows_1_to_24_once(self):
        self.write("check.dat", records_for("KORVAT", 3))
        pane = self.pane("KORVAT", before="(for /l %i in (1,1,30) do @echo %i) & <nul set /p =LAST")
        rows = self.wait_done(pane)
        expected = [str(n) for n in range(8, 31)] + ["", "LAST"]
        expected[2] = "10" + " " * 9 + STATUS_LINE["KORVAT"].decode()
        self.assertEqual(rows, expected)
        self.assertEqual(pane.cursor()[:2], (0, 3))
        self.assert_console_given_back(pane)

    def test_a_report_at_the_console_waits_for_a_key(self):
        # No check.dat: "File not found" before the status line.
        pane = self.pane("KORVAT")
        self.assertTrue(wait_for(lambda: PROMPT.decode() in pane.rows(), timeout=30), pane.rows())
        rows = pane.rows()
        self.assertTrue(report_line_pattern(b"File not found", "KORVAT").match(rows[1].encode()), rows)
        self.assertFalse(os.path.exists(self.path("done")), "the run ended without waiting for a key")
        pane.send_keys("x")
        rows = self.wait_done(pane)
        self.assertEqual(rows[3], PROMPT.decode())
        self.assertEqual(self.read("rc"), b"1\n")
        self.assert_console_given_back(pane)
        self.assertFalse(os.path.exists(self.path("check.ran")))

    def test_ctrl_c_mid_listing_writes_the_finished_lines_and_ends_as_windows_programs_do(self):
        records = records_for("KORVAT", 20000)
        self.write("check.dat", records)
        self.install_check()
        self.assertEqual(self.run_program("KORVAT").returncode, 0)
        full = self.read("printer.out")
        os.remove(self.path("check.ran"))
        shutil.copy(CHECK_STAND_IN, self.path("tool.exe"))
        # The printer command reads slowly, so the listing is still on when
        # the key comes; it does not answer Ctrl+C itself.
        pane = self.pane("KORVAT", env={"LPT1": "|tool.exe --copy-slowly spooled.prn"},
                         run=("tool.exe", "--run", "status.txt"), shell_before="trap : INT")
        self.assertTrue(wait_for(lambda: os.path.exists(self.path("spooled.prn"))
                                 and os.path.getsize(self.path("spooled.prn")) > 0, timeout=30), pane.rows())
        pane.send_keys("C-c")
        rows = self.wait_done(pane)
        self.assertEqual(self.read("status.txt"), b"3221225786\n")
        spooled = self.read("spooled.prn")
        self.assertTrue(spooled.endswith(CRLF), spooled[-80:])
        self.assertLess(len(spooled), len(full))
        self.assertEqual(full[:len(spooled)], spooled)
        self.assertFalse(os.path.exists(self.path("check.ran")), "CHECK.EXE was started after Ctrl+C")
        self.assertFalse(any(" in module " in row for row in rows), rows)
        self.assert_console_given_back(pane)

    def test_ctrl_c_while_check_runs_is_checks_to_answer(self):
        self.write("check.dat", records_for("KORVAT", 3))
        shutil.copy(CHECK_STAND_IN, self.path("tool.exe"))
        pane = self.pane("KORVAT", env={"CHECK_WAIT_FOR": "check.go", "CHECK_STATUS": "7"},
                         run=("tool.exe", "--run", "status.txt"), shell_before="trap : INT")
        self.assertTrue(wait_for(lambda: os.path.exists(self.path("check.waiting")), timeout=30), pane.rows())
        pane.send_keys("C-c")
        # CHECK.EXE heard it, and so did the listing waiting for it.
        self.assertTrue(wait_for(lambda: os.path.exists(self.path("check.ctrl_c")), timeout=30), pane.rows())
        self.write("check.go", b"")
        self.wait_done(pane)
        self.assertEqual(self.read("status.txt"), b"7\n")
        self.assertTrue(os.path.exists(self.path("check.ran")))
        self.assert_console_given_back(pane)


@unittest.skipUnless(WINDOWS, "the Windows build under Wine")
@unittest.skipIf(test_cups.MISSING, "CUPS is not installed here")
class WindowsPrinterByName(WindowsCase):
    """printer:NAME: one raw job through Wine's spooler, which passes it to a
    CUPS daemon of the test's own (CUPS_SERVER names its socket)."""

    @classmethod
    def setUpClass(cls):
        cls.cups = test_cups.CupsDaemon()
        # A name of this run's own: Wine keeps the printers it has seen in
        # the prefix.
        cls.queue = "listings%d" % os.getpid()
        try:
            cls.cups.add_queue(cls.queue)
        except BaseException:
            cls.cups.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.cups.stop()

    def test_the_listing_is_one_raw_job_of_the_bytes_a_file_receives(self):
        before = self.cups.jobs()
        result = self.listing_run(env={"LPT1": "printer:" + self.queue, "CUPS_SERVER": self.cups.socket})
        self.assert_handed_over(result)
        self.assertEqual(self.cups.wait_for_job(self.queue, before), ex.check_listing(self.checks))

    def test_a_printer_that_is_not_there_is_device_unavailable(self):
        result = self.listing_run(env={"LPT1": "printer:nosuchprinter", "CUPS_SERVER": self.cups.socket})
        self.assert_report(result, "Device unavailable", status_shown=False)


@unittest.skipUnless(WINDOWS, "the Windows build under Wine")
class FullDisk(WindowsCase):
    """A printer file on a drive that fills up (a small tmpfs as drive T:):
    the report is "Device fault" at the step of the first byte that did not
    fit, and the file holds exactly the bytes before it."""

    PAGES = 32  # the drive's size in 4 KiB pages: less than the listing

    def setUp(self):
        super().setUp()
        self.disk = self.path("disk")
        os.mkdir(self.disk)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%dk" % (4 * self.PAGES), "tmpfs", self.disk],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if mounted.returncode != 0:
            self.skipTest("a tmpfs cannot be mounted here (needs root)")
        self.addCleanup(subprocess.run, ["umount", self.disk], check=True)
        link = os.path.join(EMULATOR[1], "dosdevices", "t:")
        if os.path.lexists(link):
            os.remove(link)
        os.symlink(self.disk, link)
        self.addCleanup(os.remove, link)

    def test_failure_points_at_several_fill_levels(self):
        self.write("check.dat", cut_points.check_file())
        self.install_check()
        items = cut_points.listing_items()
        listing = b"".join(data for _, data in items)
        # (pages taken by another file, bytes already in the printer file)
        for filler_pages, earlier in ((0, 0), (5, 0), (17, 0), (0, 1000), (31, 100)):
            with self.subTest(filler_pages=filler_pages, earlier=earlier):
                for name in os.listdir(self.disk):
                    os.remove(os.path.join(self.disk, name))
                if filler_pages:
                    with open(os.path.join(self.disk, "filler"), "wb") as f:
                        f.write(b"\0" * (4096 * filler_pages))
                with open(os.path.join(self.disk, "printer.out"), "wb") as f:
                    f.write(b"E" * earlier)
                n = 4096 * (self.PAGES - filler_pages) - earlier
                self.assertLess(n, len(listing))
                result = self.run_program(self.program, env={"LPT1": "T:\\printer.out"})
                with open(os.path.join(self.disk, "printer.out"), "rb") as f:
                    printed = f.read()
                self.assertEqual(len(printed), earlier + n)
                self.assertEqual(printed, b"E" * earlier + listing[:n])
                report = b"%sDevice fault in module KORVAT   at address 1000:%04X%s" % (
                    CRLF, cut_points.step_at(items, n), CRLF)
                self.assertEqual(result.stdout, self.status + CRLF + report)
                self.assertEqual(result.returncode, REPORT_EXIT)
                self.assertFalse(os.path.exists(self.path("check.ran")))
