"""The cases that every listing program meets, one table of what differs
between the check and the deposit listing, and the tests over it, mixed into
a Scratch test case of each program."""
import os
from dataclasses import dataclass
from typing import Callable

import expected as ex
from expected import CRLF, Check, Deposit, Number


@dataclass(frozen=True)
class Kind:
    """What a listing program lists, and how."""
    record_file: str
    other_record_file: str  # the other program's, never read
    banner: bytes
    status: bytes
    per_page: int  # records on a page
    sample: Callable  # sample(i, **fields): a record object
    file: Callable  # file(records): the record file's bytes
    listing: Callable  # listing(records): the printer's bytes
    a_record: bytes  # one record's line
    every_block: bytes  # a line that each block prints once
    fits: dict  # the longest text that fits after its label, by field
    empty: object  # a record with every text field empty, numbers 0
    empty_record: bytes  # its line in the record file
    empty_block: bytes  # and its block, spelt out


CHECKS = Kind(
    record_file="check.dat", other_record_file="deposit.dat",
    banner=ex.CHECK_BANNER, status=ex.CHECK_STATUS, per_page=8,
    sample=ex.sample_check, file=ex.check_file, listing=ex.check_listing,
    a_record=b"1001,PAYEE,01/01/2024,1,M,D,2\r\n", every_block=b" CHECK # ",
    fits=dict(check_number=71, payee=67, check_date=68, memo=75, drawer=74),
    empty=Check("", "", "", "0", "", "", "0"), empty_record=b",,,0,,,0\r\n",
    empty_block=(b" CHECK # \r\n PAYABLE TO: \r\n CHECK DATE \r\n AMOUNT     $0.00 \r\n"
                 b" FOR \r\n FROM \r\n BALANCE     $0.00 \r\n\r\n"))

DEPOSITS = Kind(
    record_file="deposit.dat", other_record_file="check.dat",
    banner=ex.DEPOSIT_BANNER, status=ex.DEPOSIT_STATUS, per_page=9,
    sample=ex.sample_deposit, file=ex.deposit_file, listing=ex.deposit_listing,
    a_record=b"501,02/01/2024,1,M,2\r\n", every_block=b" TYPE \r\n",
    fits=dict(deposit_number=69, deposit_date=66, memo=75),
    empty=Deposit("", "", "0", "", "0"), empty_record=b",,0,,0\r\n",
    empty_block=(b" DEPOSIT # \r\n DEPOSIT DATE \r\n AMOUNT     $0.00 \r\n FOR \r\n"
                 b" TYPE \r\n BALANCE  0 \r\n\r\n"))

KIND = {"KORVAT": CHECKS, "TEST": CHECKS, "MELDUN": DEPOSITS}


class ListingCases(ex.ListingAssertions):
    """For a Scratch test case whose `program` names the program under test."""

    @property
    def kind(self):
        return KIND[self.program]

    @property
    def status(self):
        return self.kind.status

    def run_listing(self, data, **kwargs):
        self.write(self.kind.record_file, data)
        self.install_check()
        return self.run_program(self.program, **kwargs)

    def samples(self, count):
        return [self.kind.sample(i) for i in range(count)]

    def test_empty_file_prints_the_banner_alone(self):
        for data in (b"", b"\x1a", b"\x1a" + self.kind.a_record):
            with self.subTest(data=data):
                self.setUp()
                result = self.run_listing(data)
                self.assert_printed(self.kind.banner + CRLF)
                self.assert_handed_over(result)

    def test_a_page_break_follows_every_full_page(self):
        # A full page, and two, end with the banner of a new, empty page.
        per_page = self.kind.per_page
        for count in (1, per_page - 1, per_page, per_page + 1, 2 * per_page, 2 * per_page + 1):
            with self.subTest(records=count):
                self.setUp()
                records = self.samples(count)
                result = self.run_listing(self.kind.file(records))
                self.assert_printed(self.kind.listing(records))
                self.assert_handed_over(result)

    def test_page_break_counts(self):
        # Independent of the stream builder: banners and empty-line runs.
        count = 2 * self.kind.per_page + 1
        self.run_listing(self.kind.file(self.samples(count)))
        printed = self.read("printer.out")
        self.assertEqual(printed.count(self.kind.banner), 3)
        self.assertEqual(printed.count(CRLF + CRLF + CRLF + self.kind.banner), 2)
        self.assertEqual(printed.count(self.kind.every_block), count)
        self.assertTrue(printed.endswith(CRLF + CRLF))

    def test_a_trailing_empty_line_ends_with_input_past_end_of_file(self):
        for count in (2, 3, self.kind.per_page):
            with self.subTest(records=count):
                self.setUp()
                records = self.samples(count)
                result = self.run_listing(self.kind.file(records) + CRLF)
                self.assert_printed(self.kind.listing(records))
                self.assert_report(result, "Input past end of file")

    def test_ctrl_z_after_the_last_line_end_is_a_normal_end(self):
        records = self.samples(3)
        for after in (b"9999,NOT READ\r\n", b"\r\n\r\n"):
            with self.subTest(after=after):
                self.setUp()
                result = self.run_listing(self.kind.file(records) + b"\x1a" + after)
                self.assert_printed(self.kind.listing(records))
                self.assert_handed_over(result)

    def test_a_field_that_does_not_fit_starts_its_own_line(self):
        # Longest that fits after each label, one more, and far more.
        for field, fits in self.kind.fits.items():
            for length in (fits, fits + 1, 300):
                with self.subTest(field=field, length=length):
                    self.setUp()
                    record = self.kind.sample(1, **{field: "X" * (length - 1) + "Z"})
                    result = self.run_listing(record.record())
                    self.assert_printed(self.kind.listing([record]))
                    self.assertEqual(CRLF + b"X" in self.read("printer.out"), length > fits)
                    self.assert_handed_over(result)

    def test_empty_text_fields_print_the_labels_alone(self):
        # One more than a page: the empty lines still count, so the page
        # breaks after a full one.
        empty = self.kind.empty
        self.assertEqual(empty.block(), self.kind.empty_block)
        count = self.kind.per_page + 1
        result = self.run_listing(self.kind.empty_record * count)
        self.assert_printed(self.kind.listing([empty] * count))
        self.assert_handed_over(result)

    def test_missing_record_file_prints_nothing(self):
        # The other program's record file is not taken instead.
        self.install_check()
        other = CHECKS if self.kind is DEPOSITS else DEPOSITS
        self.write(self.kind.other_record_file, other.a_record)
        result = self.run_program(self.program)
        self.assert_report(result, "File not found", status_shown=False)
        self.assertTrue(os.path.exists(self.path("printer.out")))
        self.assertEqual(self.read("printer.out"), b"")

    def test_a_number_beyond_range_ends_with_overflow(self):
        good = self.samples(3)
        for field in ("amount", "balance"):
            for text in ("1E39", "-3.5E38", "1D400", "-1E39"):
                for after in ([], good):
                    with self.subTest(field=field, text=text, last=not after):
                        self.setUp()
                        bad = self.kind.sample(9, **{field: Number(text)})
                        result = self.run_listing(self.kind.file(good + [bad] + after))
                        self.assert_printed(self.kind.listing(good))
                        self.assert_report(result, "Overflow")
