"""The Windows build under Wine, where Windows differs from Linux: printer
destinations by Windows' rules (a file by a drive path, |COMMAND through
cmd.exe, the port LPT1 itself), names in the ANSI code page, and the
hand-over to a child program that the listing waits for."""
import os
import shutil
import unittest

import expected as ex
from expected import CRLF, sample_check
from harness import CHECK_STAND_IN, EMULATOR, REPORT_EXIT, WINDOWS, Scratch, system_path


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
