"""MELDUN on deposit files, its printer bytes compared byte for byte with
streams built from the listing rules."""
import os
import unittest

import expected as ex
from expected import CRLF, Deposit, Number, sample_deposit
from harness import Scratch


class DepositListing(ex.ListingAssertions, Scratch):
    program = "MELDUN"
    status = ex.DEPOSIT_STATUS

    def run_listing(self, data, **kwargs):
        self.write("deposit.dat", data)
        self.install_check()
        return self.run_program(self.program, **kwargs)

    def test_empty_file_prints_the_banner_alone(self):
        for data in (b"", b"\x1a", b"\x1a501,02/01/2024,1,M,2\r\n"):
            with self.subTest(data=data):
                self.setUp()
                result = self.run_listing(data)
                self.assert_printed(ex.DEPOSIT_BANNER + CRLF)
                self.assert_handed_over(result)

    def test_one_deposit_spelt_out(self):
        # Written out by hand once, so that the stream builder is checked too.
        result = self.run_listing(b"501,02/01/2024,100.75,PAYROLL,1234.5\r\n")
        self.assert_printed(
            b" PROCESSED DEPOSITS ON FILE \r\n"
            b" DEPOSIT # 501\r\n"
            b" DEPOSIT DATE 02/01/2024\r\n"
            b" AMOUNT   $100.75 \r\n"
            b" FOR PAYROLL\r\n"
            b" TYPE \r\n"
            b" BALANCE  1234.5 \r\n"
            b"\r\n")
        self.assert_handed_over(result)

    def test_a_page_break_follows_every_ninth_deposit(self):
        for count in (1, 8, 9, 10, 18, 19):
            with self.subTest(deposits=count):
                self.setUp()
                deposits = [sample_deposit(i) for i in range(count)]
                result = self.run_listing(ex.deposit_file(deposits))
                self.assert_printed(ex.deposit_listing(deposits))
                self.assert_handed_over(result)

    def test_page_break_counts(self):
        deposits = [sample_deposit(i) for i in range(19)]
        self.run_listing(ex.deposit_file(deposits))
        printed = self.read("printer.out")
        self.assertEqual(printed.count(ex.DEPOSIT_BANNER), 3)
        self.assertEqual(printed.count(CRLF + CRLF + CRLF + ex.DEPOSIT_BANNER), 2)
        self.assertEqual(printed.count(b" TYPE \r\n"), 19)

    def test_a_trailing_empty_line_ends_with_input_past_end_of_file(self):
        for count in (2, 9):
            with self.subTest(deposits=count):
                self.setUp()
                deposits = [sample_deposit(i) for i in range(count)]
                result = self.run_listing(ex.deposit_file(deposits) + CRLF)
                self.assert_printed(ex.deposit_listing(deposits))
                self.assert_report(result, "Input past end of file")

    def test_ctrl_z_after_the_last_line_end_is_a_normal_end(self):
        deposits = [sample_deposit(i) for i in range(3)]
        result = self.run_listing(ex.deposit_file(deposits) + b"\x1a" + b"\r\n\r\n")
        self.assert_printed(ex.deposit_listing(deposits))
        self.assert_handed_over(result)

    def test_a_field_that_does_not_fit_starts_its_own_line(self):
        limits = dict(deposit_number=69, deposit_date=66, memo=75)
        for field, fits in limits.items():
            for length in (fits, fits + 1, 300):
                with self.subTest(field=field, length=length):
                    self.setUp()
                    deposit = sample_deposit(1, **{field: "X" * (length - 1) + "Z"})
                    result = self.run_listing(deposit.record())
                    self.assert_printed(ex.deposit_listing([deposit]))
                    self.assertEqual(CRLF + b"X" in self.read("printer.out"), length > fits)
                    self.assert_handed_over(result)

    def test_empty_text_fields_print_the_labels_alone(self):
        empty = Deposit("", "", "0", "", "0")
        self.assertEqual(empty.block(),
                         b" DEPOSIT # \r\n DEPOSIT DATE \r\n AMOUNT     $0.00 \r\n FOR \r\n"
                         b" TYPE \r\n BALANCE  0 \r\n\r\n")
        result = self.run_listing(b",,0,,0\r\n" * 10)
        self.assert_printed(ex.deposit_listing([empty] * 10))
        self.assert_handed_over(result)

    def test_balances_in_free_format(self):
        rows = [
            ("1234.5", " 1234.5"), ("-.5", "-.5"), ("10000000", " 1E+07"), ("0", " 0"),
            ("-0", " 0"), ("0.5", " .5"), ("100", " 100"), ("-1234.56", "-1234.56"),
            ("1.005", " 1.005"), ("123456.7", " 123456.7"), ("1234567", " 1234567"),
            ("9999999", " 9999999"), ("12345678", " 1.234568E+07"),
            ("123456789", " 1.234568E+08"), ("0.1", " .1"), ("0.0001", " .0001"),
            ("0.0000001", " .0000001"), ("0.00000001", " 1E-08"), ("0.00000015", " 1.5E-07"),
            ("0.00012345678", " 1.234568E-04"), ("3.4E+38", " 3.4E+38"),
            ("-1E+38", "-1E+38"),
        ]
        for text, number in rows:
            self.assertEqual(ex.free_number(text), number.encode(), text)
        deposits = [sample_deposit(i, balance=Number(text)) for i, (text, _) in enumerate(rows)]
        result = self.run_listing(ex.deposit_file(deposits))
        printed = self.read("printer.out")
        self.assertIn(b" BALANCE  1E+07 \r\n", printed)
        self.assertIn(b" BALANCE -.5 \r\n", printed)
        self.assert_printed(ex.deposit_listing(deposits))
        self.assert_handed_over(result)

    def test_amounts_through_the_picture(self):
        texts = ["0", "12.5", "1234.5", "99999.99", "100000", "1000000000", "-12.34", "-99999.99"]
        deposits = [sample_deposit(i, amount=Number(t)) for i, t in enumerate(texts)]
        result = self.run_listing(ex.deposit_file(deposits))
        self.assertIn(b" AMOUNT %$100000.00 \r\n", self.read("printer.out"))
        self.assert_printed(ex.deposit_listing(deposits))
        self.assert_handed_over(result)

    def test_missing_deposit_dat_prints_nothing(self):
        self.install_check()
        self.write("check.dat", b"1001,SHOULD NOT,BE READ,1,M,D,2\r\n")
        result = self.run_program(self.program)
        self.assert_report(result, "File not found", status_shown=False)
        self.assertTrue(os.path.exists(self.path("printer.out")))
        self.assertEqual(self.read("printer.out"), b"")

    def test_a_number_beyond_range_ends_with_overflow(self):
        good = [sample_deposit(i) for i in range(3)]
        for field in ("amount", "balance"):
            with self.subTest(field=field):
                self.setUp()
                bad = sample_deposit(7, **{field: Number("-1E39")})
                result = self.run_listing(ex.deposit_file(good + [bad]))
                self.assert_printed(ex.deposit_listing(good))
                self.assert_report(result, "Overflow")


if __name__ == "__main__":
    unittest.main()
