"""MELDUN on deposit files, its printer bytes compared byte for byte with
streams built from the listing rules."""
import unittest

import expected as ex
from expected import Number, sample_deposit
from harness import Scratch
from listing_cases import ListingCases


class DepositListing(ListingCases, Scratch):
    """The cases of every listing, and those of deposits."""
    program = "MELDUN"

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


if __name__ == "__main__":
    unittest.main()
