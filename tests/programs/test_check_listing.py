"""KORVAT and TEST on check files, their printer bytes compared byte for byte
with streams built from the listing rules."""
import os
import unittest

import expected as ex
from expected import CRLF, Check, Number, sample_check
from harness import REPORT_EXIT, WINDOWS, Scratch, program
from listing_cases import ListingCases


class CheckListing(ListingCases, Scratch):
    """The cases of every listing, and those of checks."""
    program = "KORVAT"

    def test_one_check_spelt_out(self):
        # Written out by hand once, so that the stream builder is checked too.
        result = self.run_listing(b"1001,ACME HARDWARE,03/15/2024,12.5,NAILS,J. DOE,987.65\r\n")
        self.assert_printed(
            b" PROCESSED CHECKS ON FILE \r\n"
            b" CHECK # 1001\r\n"
            b" PAYABLE TO: ACME HARDWARE\r\n"
            b" CHECK DATE 03/15/2024\r\n"
            b" AMOUNT    $12.50 \r\n"
            b" FOR NAILS\r\n"
            b" FROM J. DOE\r\n"
            b" BALANCE   $987.65 \r\n"
            b"\r\n")
        self.assert_handed_over(result)

    def test_a_record_cut_short_prints_nothing_of_it(self):
        checks = [sample_check(i) for i in range(2)]
        cut = b"1003,LAST PAYEE,01/09/2024,15.5,MEMO\r\n"
        result = self.run_listing(ex.check_file(checks) + cut)
        self.assert_printed(ex.check_listing(checks))
        self.assert_report(result, "Input past end of file")

    def test_last_record_without_a_line_end(self):
        checks = [sample_check(i) for i in range(2)]
        result = self.run_listing(ex.check_file(checks)[:-2])
        self.assert_printed(ex.check_listing(checks))
        self.assert_handed_over(result)

    def test_long_payees_do_not_change_the_page_length(self):
        checks = [sample_check(i, payee="P" * 68) for i in range(9)]
        result = self.run_listing(ex.check_file(checks))
        printed = self.read("printer.out")
        self.assertIn(b" PAYABLE TO: \r\n" + b"P" * 68 + CRLF, printed)
        self.assert_printed(ex.check_listing(checks))
        self.assert_handed_over(result)

    def test_a_field_of_300_bytes_is_printed_whole_on_a_line_of_its_own(self):
        long = bytes(ord("A") + i % 26 for i in range(300))
        checks = [sample_check(1, memo=long), sample_check(2, payee=long, drawer=long),
                  sample_check(3)]
        result = self.run_listing(ex.check_file(checks))
        printed = self.read("printer.out")
        self.assertIn(b" FOR \r\n" + long + b"\r\n FROM A. DRAWER\r\n", printed)
        self.assert_printed(ex.check_listing(checks))
        self.assert_handed_over(result)

    def test_amounts_and_balances_through_the_picture(self):
        rows = [
            ("0", "    $0.00"), ("-0", "    $0.00"), ("12.5", "   $12.50"),
            ("1234.5", " $1234.50"), ("0.125", "    $0.13"), ("2.675", "    $2.67"),
            ("0.5", "    $0.50"), ("9999.995", "$10000.00"), ("99999.99", "$99999.99"),
            ("100000", "%$100000.00"), ("123456789", "%$123456792.00"),
            ("1000000000", "% $1000.00E+06"), ("-0.004", "   -$0.00"),
            ("-12.34", "  -$12.34"), ("-9999.99", "-$9999.99"),
            ("-99999.99", "%-$99999.99"), ("-100000000", "%-$1000.00E+05"),
        ]
        for text, field in rows:
            self.assertEqual(ex.amount_field(text), field.encode(), text)
        # Amount of one row with the balance of the next, all in one run.
        checks = [sample_check(i, amount=Number(text), balance=Number(rows[(i + 1) % len(rows)][0]))
                  for i, (text, _) in enumerate(rows)]
        result = self.run_listing(ex.check_file(checks))
        printed = self.read("printer.out")
        self.assertIn(b" AMOUNT % $1000.00E+06 \r\n", printed)
        self.assertIn(b" BALANCE %-$99999.99 \r\n", printed)
        self.assert_printed(ex.check_listing(checks))
        self.assert_handed_over(result)

    def test_a_register_as_people_write_it(self):
        data = (b'1001, "Smith, John" , 03/15/2024, 125.00, "Rent, March", Jane Doe ,4875.00\r\n'
                b'1002,"  Corner Shop",03/16/2024,-7.5,\t\xe9picerie fine,"Jane Doe",4867.5\r\n')
        checks = [Check("1001", "Smith, John", "03/15/2024", "125", "Rent, March", "Jane Doe", "4875"),
                  Check("1002", "  Corner Shop", "03/16/2024", "-7.5", b"\xe9picerie fine",
                        "Jane Doe", "4867.5")]
        result = self.run_listing(data)
        self.assert_printed(ex.check_listing(checks))
        self.assert_handed_over(result)

    def test_record_file_found_whatever_its_case(self):
        checks = [sample_check(1)]
        for name in ("CHECK.DAT", "Check.Dat"):
            with self.subTest(name=name):
                self.setUp()
                self.write(name, ex.check_file(checks))
                self.install_check()
                result = self.run_program(self.program)
                self.assert_printed(ex.check_listing(checks))
                self.assert_handed_over(result)

    def test_without_check_exe_the_listing_ends_with_file_not_found(self):
        checks = [sample_check(1)]
        self.write("check.dat", ex.check_file(checks))
        result = self.run_program(self.program)
        self.assert_printed(ex.check_listing(checks))
        self.assert_report(result, "File not found")

    def test_hand_over_keeps_the_arguments(self):
        self.install_check()
        self.write("check.dat", b"")
        result = self.run_program(self.program, args=("first arg", "-x", ""))
        self.assert_handed_over(result)
        self.assertEqual(self.read("check.ran"), b"first arg\n-x\n\n")


class TestProgram(CheckListing):
    """TEST is the same listing under its own module name."""
    program = "TEST"


class TestAgainstKorvat(Scratch):
    maxDiff = None

    def run_both(self, data, with_check):
        """Runs KORVAT and TEST each in a folder of its own on the same file."""
        runs = {}
        for program in ("KORVAT", "TEST"):
            self.setUp()
            self.write("check.dat", data)
            if with_check:
                self.install_check()
            result = self.run_program(program)
            runs[program] = (self.read("printer.out"), result)
        return runs

    def test_same_printer_bytes_and_reports_but_for_the_module_name(self):
        checks = [sample_check(i) for i in range(9)]
        overflow = sample_check(4, amount=Number("1E39"))
        cases = [("normal end", ex.check_file(checks), True),
                 ("input past end", ex.check_file(checks) + CRLF, True),
                 ("no CHECK.EXE", ex.check_file(checks), False),
                 ("overflow", ex.check_file(checks[:3]) + overflow.record(), True)]
        for name, data, with_check in cases:
            with self.subTest(case=name):
                runs = self.run_both(data, with_check)
                korvat_printed, korvat = runs["KORVAT"]
                test_printed, test = runs["TEST"]
                self.assertEqual(test_printed, korvat_printed)
                self.assertEqual(test.returncode, korvat.returncode)
                self.assertEqual(test.stdout,
                                 korvat.stdout.replace(b" in module KORVAT   at ", b" in module TEST     at "))
                self.assertEqual(b" in module " in test.stdout, name != "normal end")



@unittest.skipIf(WINDOWS, "Linux: a folder deeper than the system's path limit (Windows keeps its own limit)")
class DeepWorkingDirectory(Scratch):
    """A working directory deeper than the system's path limit is no error:
    the record file and CHECK.EXE are still found and used."""

    def test_listing_and_hand_over_from_a_deep_folder(self):
        import subprocess
        korvat = program("KORVAT")
        start = os.getcwd()
        self.addCleanup(os.chdir, start)
        os.chdir(self.dir)
        depth = 0
        while len(os.getcwd()) <= 4200:
            os.mkdir("d" * 200)
            os.chdir("d" * 200)
            depth += 1
        with open("check.dat", "wb") as f:
            f.write(b"1001,Payee,01/03/1989,12.5,Memo,Drawer,100\r\n")
        with open("CHECK.EXE", "w") as f:
            f.write("#!/bin/sh\n# stands in for the register program\necho started > check.ran\n")
        os.chmod("CHECK.EXE", 0o755)
        # Started from inside: a cwd this long cannot be handed to chdir.
        result = subprocess.run([korvat],
                                env=self.environment(), stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        ran = os.path.exists("check.ran")
        os.chdir(start)
        self.assertEqual(result.stdout, b" PROCESSING CHECKS ON FILE TO PRINTER\r\n")
        self.assertEqual(result.returncode, 0)
        self.assertTrue(ran, "CHECK.EXE was not started")
        self.assertIn(b" AMOUNT    $12.50 \r\n", self.read("printer.out"))


@unittest.skipIf(WINDOWS, "Linux: a closed standard output whose number the printer's file would get")
class ClosedStandardOutput(Scratch):
    """With standard output closed the printer must not inherit its number:
    the screen text and a report never end up in the listing."""

    def test_printer_gets_the_listing_only(self):
        import subprocess
        self.write("check.dat", b"1001,Payee,01/03/1989,12.5,Memo,Drawer,100\r\n\r\n")
        result = subprocess.run(["sh", "-c", 'exec "$0" >&- 2>&-', program("KORVAT")], cwd=self.dir,
                                env=self.environment(), stdin=subprocess.DEVNULL, timeout=60)
        self.assertEqual(result.returncode, REPORT_EXIT)
        printed = self.read("printer.out")
        self.assertNotIn(b"PROCESSING", printed)
        self.assertNotIn(b"Input past end of file", printed)
        self.assertTrue(printed.startswith(b" PROCESSED CHECKS ON FILE \r\n CHECK # 1001\r\n"))


if __name__ == "__main__":
    unittest.main()
