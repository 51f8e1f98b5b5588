"""Expected printer streams and screen output, built from the listing rules.

Numbers are worked out on the exact binary value of the single that the
reader delivers, with Fraction arithmetic, rounding half away from zero. The
programs take 16 truncated decimal digits of that value; the two agree except
within a hair of a rounding boundary, so such values are refused here and
fixtures must keep away from them.
"""
import math
import os
import re
import struct
from fractions import Fraction

from harness import REPORT_EXIT

CRLF = b"\r\n"
PRINTER_WIDTH = 80
LINE_LIMIT = 60

CHECK_BANNER = b" PROCESSED CHECKS ON FILE "
CHECK_STATUS = b" PROCESSING CHECKS ON FILE TO PRINTER"
DEPOSIT_BANNER = b" PROCESSED DEPOSITS ON FILE "
DEPOSIT_STATUS = b" PROCESSING DEPOSITS ON FILE TO PRINTER"

_NEAR = Fraction(1, 10**12)


def single(value):
    """The float32 nearest to value (a float or number text), as a Python
    float; text goes through double first, as the reader does."""
    if isinstance(value, (bytes, str)):
        value = float(value)
    return struct.unpack("<f", struct.pack("<f", value))[0]


def _digit_count(x):
    """k with 10**(k-1) <= x < 10**k, for exact x > 0."""
    k = math.floor(math.log10(float(x))) + 1
    while Fraction(10) ** (k - 1) > x:
        k -= 1
    while Fraction(10) ** k <= x:
        k += 1
    return k


def _round_half_away(x):
    """Nearest integer to exact x >= 0, halves up."""
    whole = x.numerator // x.denominator
    rest = x - whole
    if rest != Fraction(1, 2) and abs(rest - Fraction(1, 2)) < _NEAR * max(x, 1):
        raise ValueError(f"{float(x)!r} lies too near a rounding boundary for a fixture")
    return whole + 1 if rest >= Fraction(1, 2) else whole


def _scaled(x, power):
    """x * 10**power, exact."""
    return x * Fraction(10) ** power


def amount_field(value):
    """The text of a single in the field "$$####.##": nine characters, or
    the "%" forms when it does not fit."""
    x = Fraction(single(value))
    sign = "-" if x < 0 else ""
    x = abs(x)
    cents = _round_half_away(_scaled(x, 2))
    whole, frac = divmod(cents, 100)
    integer = str(whole) if whole else ""
    needed = len(integer) + 1 + len(sign)
    if needed <= 6:
        fill = 6 - needed
        if not integer and fill > 0:
            integer, fill = "0", fill - 1
        text = " " * fill + sign + "$" + integer + f".{frac:02d}"
    elif needed - 6 <= 4:
        text = "%" + sign + "$" + integer + f".{frac:02d}"
    else:
        # Scientific fallback: four integer digits, two decimals, one place
        # kept for a sign whether or not there is one.
        k = _digit_count(x)
        kept = _round_half_away(_scaled(x, 6 - k))
        if kept == 10**6:
            kept, k = 10**5, k + 1
        digits = str(kept)
        shown = k - 4
        fill = 6 - (4 + 1 + len(sign))
        text = ("%" + " " * fill + sign + "$" + digits[:4] + "." + digits[4:6]
                + "E" + ("+" if shown >= 0 else "-") + f"{abs(shown):02d}")
    return text.encode("ascii")


def free_number(value):
    """A single in free format: sign position and at most seven significant
    digits, without the blank that follows the item."""
    x = Fraction(single(value))
    sign = "-" if x < 0 else " "
    x = abs(x)
    if x == 0:
        return b" 0"
    k = _digit_count(x)
    kept = _round_half_away(_scaled(x, 7 - k))
    if kept == 10**7:
        kept, k = 10**6, k + 1
    digits = str(kept).rstrip("0")
    n = len(digits)
    last = k - n
    if last < -7 or k > 7:
        power = k - 1
        body = digits[0] + ("." + digits[1:] if n > 1 else "")
        body += "E" + ("+" if power >= 0 else "-") + f"{abs(power):02d}"
    elif k <= 0:
        body = "." + "0" * (-k) + digits
    else:
        body = digits[:k].ljust(k, "0") + ("." + digits[k:] if n > k else "")
    return (sign + body).encode("ascii")


def text_line(label, field):
    """A label and a text field with its line end; a field that does not fit
    into the rest of the 80 columns (or is 256 bytes or more) starts a line
    of its own."""
    if isinstance(field, str):
        field = field.encode("latin-1")
    breaks = len(field) >= 256 or len(field) > PRINTER_WIDTH - len(label)
    return label + (CRLF if breaks else b"") + field + CRLF


def picture_line(label, value):
    return label + amount_field(value) + b" " + CRLF


def listing(banner, blocks, lines_per_block):
    """Banner, the blocks, and two empty lines and the banner after every
    block that takes the line counter past the limit."""
    out = banner + CRLF
    counter = 0
    for block in blocks:
        out += block
        counter += lines_per_block
        if counter > LINE_LIMIT:
            out += CRLF + CRLF + banner + CRLF
            counter = 0
    return out


# Record files ---------------------------------------------------------------

def _as_bytes(value):
    return value.encode("latin-1") if isinstance(value, str) else value


def text_field(value):
    """value written so that the reader gives it back unchanged: plain when
    that is safe, else in quotes."""
    value = _as_bytes(value)
    if any(b in value for b in (b"\0", b"\x1a", b'"')):
        raise ValueError("the reader cannot give back NUL, Ctrl-Z or a quote inside a field")
    plain_unsafe = (any(b in value for b in (b",", b"\r", b"\n"))
                    or value[:1] in (b" ", b"\t") or value.endswith(b" "))
    return b'"' + value + b'"' if plain_unsafe else value


def record_line(*fields):
    """One record on one line; text fields are bytes or str, number fields
    are given as Number."""
    parts = [f.text if isinstance(f, Number) else text_field(f) for f in fields]
    return b",".join(parts) + CRLF


class Number:
    """A number field as it stands in the record file."""

    def __init__(self, text):
        self.text = _as_bytes(text)

    @property
    def value(self):
        return single(self.text.decode("ascii"))


# Checks ---------------------------------------------------------------------

class Check:
    def __init__(self, check_number, payee, check_date, amount, memo, drawer, balance):
        self.check_number = _as_bytes(check_number)
        self.payee = _as_bytes(payee)
        self.check_date = _as_bytes(check_date)
        self.amount = amount if isinstance(amount, Number) else Number(str(amount))
        self.memo = _as_bytes(memo)
        self.drawer = _as_bytes(drawer)
        self.balance = balance if isinstance(balance, Number) else Number(str(balance))

    def record(self):
        return record_line(self.check_number, self.payee, self.check_date, self.amount,
                           self.memo, self.drawer, self.balance)

    def block(self):
        return (text_line(b" CHECK # ", self.check_number)
                + text_line(b" PAYABLE TO: ", self.payee)
                + text_line(b" CHECK DATE ", self.check_date)
                + picture_line(b" AMOUNT ", self.amount.value)
                + text_line(b" FOR ", self.memo)
                + text_line(b" FROM ", self.drawer)
                + picture_line(b" BALANCE ", self.balance.value)
                + CRLF)


def sample_check(i, **fields):
    values = dict(check_number=str(1000 + i), payee=f"PAYEE NUMBER {i}",
                  check_date=f"01/{i % 28 + 1:02d}/2024", amount=f"{i * 3 + 12}.25",
                  memo=f"INVOICE {i}", drawer="A. DRAWER", balance=f"{5000 - i * 7}.5")
    values.update(fields)
    return Check(**values)


def check_file(checks):
    return b"".join(c.record() for c in checks)


def check_listing(checks):
    return listing(CHECK_BANNER, [c.block() for c in checks], 8)


# Deposits -------------------------------------------------------------------

class Deposit:
    def __init__(self, deposit_number, deposit_date, amount, memo, balance):
        self.deposit_number = _as_bytes(deposit_number)
        self.deposit_date = _as_bytes(deposit_date)
        self.amount = amount if isinstance(amount, Number) else Number(str(amount))
        self.memo = _as_bytes(memo)
        self.balance = balance if isinstance(balance, Number) else Number(str(balance))

    def record(self):
        return record_line(self.deposit_number, self.deposit_date, self.amount,
                           self.memo, self.balance)

    def block(self):
        return (text_line(b" DEPOSIT # ", self.deposit_number)
                + text_line(b" DEPOSIT DATE ", self.deposit_date)
                + picture_line(b" AMOUNT ", self.amount.value)
                + text_line(b" FOR ", self.memo)
                + b" TYPE " + CRLF
                + b" BALANCE " + free_number(self.balance.value) + b" " + CRLF
                + CRLF)


def sample_deposit(i, **fields):
    values = dict(deposit_number=str(500 + i), deposit_date=f"02/{i % 28 + 1:02d}/2024",
                  amount=f"{i * 11 + 100}.75", memo=f"PAYROLL {i}", balance=f"{i * 111 + 2000}.5")
    values.update(fields)
    return Deposit(**values)


def deposit_file(deposits):
    return b"".join(d.record() for d in deposits)


def deposit_listing(deposits):
    return listing(DEPOSIT_BANNER, [d.block() for d in deposits], 7)


# Screen and reports ---------------------------------------------------------

def module_name(program):
    return program.encode("ascii").ljust(8)


def report_pattern(message, program, status=None):
    """The whole standard output of a run that ends with a report, when
    standard output is not a terminal: the status line if it was shown,
    then the report. The location's digits are not pinned."""
    head = re.escape(status + CRLF) if status is not None else b""
    return re.compile(
        head + re.escape(CRLF + message.encode("ascii") + b" in module " + module_name(program))
        + rb" at address [0-9A-F]{4}:[0-9A-F]{4}\r\n\Z")


class ListingAssertions:
    """Checks on a finished run, for Scratch test cases. `program` names the
    program under test and `status` the status line it shows."""

    maxDiff = None

    def assert_printed(self, expected_bytes, name="printer.out"):
        actual = self.read(name)
        # Line by line first, so that a failure shows where the streams part.
        self.assertEqual(actual.split(CRLF), expected_bytes.split(CRLF))
        self.assertEqual(actual, expected_bytes)

    def assert_handed_over(self, result):
        self.assertEqual(result.stdout, self.status + CRLF)
        self.assertEqual(result.stderr, b"")
        self.assertTrue(os.path.exists(self.path("check.ran")), "CHECK.EXE was not started")
        self.assertEqual(result.returncode, 0)

    def assert_report(self, result, message, status_shown=True):
        """status_shown None: the failure may come before or after the status
        line is shown (a race with another process)."""
        shown = [status_shown] if status_shown is not None else [False, True]
        patterns = [report_pattern(message, self.program, self.status if s else None) for s in shown]
        self.assertTrue(any(p.match(result.stdout) for p in patterns),
                        f"{result.stdout!r} is not the report {message!r} of {self.program}")
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.returncode, REPORT_EXIT)
        self.assertFalse(os.path.exists(self.path("check.ran")), "CHECK.EXE was started after a failure")
