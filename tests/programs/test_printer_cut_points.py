"""A printer file that the system stops at byte n (its size limit): the run
reports the printer's error at the step of the item that wrote byte n, and
the file holds exactly the n bytes before it, wherever n falls, on either
side of the blocks the listing is written in."""
import resource
import signal
import subprocess
import unittest

from harness import CRLF, REPORT_EXIT, Scratch, program

CHECKS = 1000  # well over one 64 KiB block of listing
BANNER = b" PROCESSED CHECKS ON FILE "
STATUS = b" PROCESSING CHECKS ON FILE TO PRINTER"
BLOCK = 64 * 1024


def number_of(i):
    return b"%d" % (1001 + i)


def payee_of(i):
    return b"Payee number %d" % i


def check_file():
    return b"".join(number_of(i) + b"," + payee_of(i) + b",01/02/1989,12.5,Rent,Dana,1234.5\r\n"
                    for i in range(CHECKS))


def listing_items():
    """(step, bytes) of every item, as an unbuffered port sends them."""
    items = [(5, BANNER + CRLF)]
    for i in range(CHECKS):
        items += [(20, b" CHECK # "), (21, number_of(i) + CRLF),
                  (24, b" PAYABLE TO: "), (25, payee_of(i) + CRLF),
                  (28, b" CHECK DATE "), (29, b"01/02/1989" + CRLF),
                  (33, b" AMOUNT    $12.50 " + CRLF),
                  (36, b" FOR "), (37, b"Rent" + CRLF),
                  (40, b" FROM "), (41, b"Dana" + CRLF),
                  (45, b" BALANCE  $1234.50 " + CRLF),
                  (47, CRLF)]
        if i % 8 == 7:  # eight lines a check: the counter passes 60
            items += [(49, CRLF), (51, CRLF), (54, BANNER + CRLF)]
    return items


def step_at(items, n):
    start = 0
    for step, data in items:
        if n < start + len(data):
            return step
        start += len(data)
    raise ValueError(n)


def limited_to(size, xfsz):
    def limit():
        # The system then stops the file at `size` bytes with EFBIG, and
        # sends SIGXFSZ, which the program must not die of.
        signal.signal(signal.SIGXFSZ, xfsz)
        resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
    return limit


class SizeLimitedPrinterFile(Scratch):

    def test_cut_points(self):
        self.write("check.dat", check_file())
        items = listing_items()
        listing = b"".join(data for _, data in items)
        # The banner leaves before the status line is drawn; then the block
        # fills and its finished lines are written.
        first = len(items[0][1])
        boundary = listing.rfind(CRLF, 0, first + BLOCK) + 2
        payee_label = first + 9 + 4 + 2
        page_break = listing.find(CRLF * 3 + BANNER, first) + 2
        cuts = [
            ("inside the banner", 5),
            ("at a label's first byte", first),
            ("inside a label", payee_label + 4),
            ("inside a value", payee_label + 13 + 3),
            ("on a line end", first + 9 + 4),
            ("on a page break's second empty line", page_break + 2),
            ("inside its banner", page_break + 4 + 10),
            ("the last byte of a block", boundary - 1),
            ("the first byte of the next", boundary),
        ]
        # As `ulimit -f` leaves it (SIGXFSZ at its default), and as a
        # caller that ignores it does.
        cases = [(where, n, xfsz) for where, n in cuts for xfsz in (signal.SIG_DFL, signal.SIG_IGN)]
        for where, n, xfsz in cases:
            with self.subTest(where, n=n, sigxfsz=xfsz.name):
                with open(self.path("printer.out"), "wb"):
                    pass
                result = subprocess.run([program("KORVAT")], cwd=self.dir, env=self.environment(),
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, timeout=60, preexec_fn=limited_to(n, xfsz))
                self.assertEqual(result.returncode, REPORT_EXIT)
                self.assertEqual(self.read("printer.out"), listing[:n])
                report = b"%sDevice fault in module KORVAT   at address 1000:%04X%s" % (
                    CRLF, step_at(items, n), CRLF)
                # The banner is written before the status line is drawn.
                status = STATUS + CRLF if n >= first else b""
                self.assertEqual(result.stdout, status + report)


if __name__ == "__main__":
    unittest.main()
