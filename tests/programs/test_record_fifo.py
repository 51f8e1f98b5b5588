"""The record file as a FIFO that its writer fills a piece at a time: each
check is listed as soon as its last field is in, without a byte more, however
the pieces cut it (inside a text, inside a number, between CR and LF)."""
import os
import subprocess
import time
import unittest

import expected as ex
from harness import WINDOWS, Scratch, command

TIMEOUT = 20  # seconds: only a safety net


class RecordsFromAFifo(Scratch):

    def printed_when(self, wanted, proc):
        """Waits until the printer file holds `wanted` (the listing so far);
        fails if the run ends first or the net runs out."""
        deadline = time.monotonic() + TIMEOUT
        printed = b""
        while time.monotonic() < deadline:
            if os.path.exists(self.path("printer.out")):
                printed = self.read("printer.out")
                if printed == wanted:
                    return
                self.assertTrue(wanted.startswith(printed), "printed %r" % printed[-200:])
            self.assertIsNone(proc.poll(), "the run ended with %r printed" % printed[-200:])
            time.sleep(0.01)
        self.fail("still %d of %d bytes printed" % (len(printed), len(wanted)))

    def test_each_check_is_listed_before_a_byte_of_the_next_comes(self):
        if WINDOWS:
            self.skipTest("a FIFO of this system is not a record file for the emulated one")
        checks = [ex.sample_check(i) for i in range(4)]
        checks[1] = ex.sample_check(1, payee="Hartwell Property Management, LLC", amount="4999.99")
        records = [c.record() for c in checks]
        # Where each record's pieces end: whole; inside the quoted payee and
        # inside the amount's digits; between CR and LF; a byte at a time.
        payee = records[1].index(b"Property")
        amount = records[1].index(b"4999") + 2
        cuts = [[], [payee, amount], [len(records[2]) - 1], list(range(1, len(records[3])))]
        os.mkfifo(self.path("check.dat"))
        self.install_check()
        proc = subprocess.Popen(command("KORVAT"), cwd=self.dir, env=self.environment(),
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            with open(self.path("check.dat"), "wb", buffering=0) as fifo:
                for n, (record, at) in enumerate(zip(records, cuts)):
                    start = 0
                    for end in at + [len(record)]:
                        fifo.write(record[start:end])
                        start = end
                    # The record is all in; nothing of the next one yet.
                    self.printed_when(ex.check_listing(checks[:n + 1]), proc)
            _, err = proc.communicate(timeout=TIMEOUT)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        self.assertEqual(err, b"")
        self.assertEqual(proc.returncode, 0)
        self.assertTrue(os.path.exists(self.path("check.ran")), "no hand-over")
        self.assertEqual(self.read("printer.out"), ex.check_listing(checks))


if __name__ == "__main__":
    unittest.main()
