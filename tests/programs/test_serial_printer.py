"""A printer on a serial line: a pseudo-terminal set up as stty sets one up
(9600 baud, 7 bits with even parity, XON/XOFF and RTS/CTS flow control),
with the test as the printer at its other end."""
import os
import select
import subprocess
import termios
import time
import unittest

import expected as ex
from expected import sample_check
from harness import Scratch, program

XOFF = b"\x13"
XON = b"\x11"


def serial_printer_modes(modes):
    """The modes of `modes` (a tcgetattr list) as a serial printer's line has
    them. A pseudo-terminal keeps 8 bits without parity whatever is asked;
    the rest sticks."""
    modes = list(modes)
    modes[0] |= termios.IXON | termios.IXOFF
    modes[2] = (modes[2] & ~termios.CSIZE) | termios.CS7 | termios.PARENB | termios.CRTSCTS
    modes[4] = modes[5] = termios.B9600
    return modes


class SerialPrinter(ex.ListingAssertions, Scratch):
    program = "KORVAT"
    status = ex.CHECK_STATUS

    def setUp(self):
        super().setUp()
        # Enough lines that the run is still printing when the printer
        # says XOFF.
        self.checks = [sample_check(i) for i in range(400)]
        self.write("check.dat", ex.check_file(self.checks))
        self.install_check()
        self.master, self.slave = os.openpty()
        self.addCleanup(os.close, self.master)
        self.addCleanup(os.close, self.slave)
        termios.tcsetattr(self.slave, termios.TCSANOW, serial_printer_modes(termios.tcgetattr(self.slave)))
        self.modes_before = termios.tcgetattr(self.slave)
        self.printed = bytearray()

    def start(self):
        proc = subprocess.Popen([program(self.program)], cwd=self.dir,
                                env=self.environment(printer=None, env={"LPT1": os.ttyname(self.slave)}),
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                start_new_session=True)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        return proc

    def read_printer(self, quiet):
        """Reads what arrives until nothing has come for `quiet` seconds."""
        while select.select([self.master], [], [], quiet)[0]:
            self.printed += os.read(self.master, 65536)

    def test_xoff_holds_the_listing_back_and_the_line_keeps_its_settings(self):
        proc = self.start()
        while len(self.printed) < 2000:
            self.assertTrue(select.select([self.master], [], [], 10)[0], "nothing printed")
            self.printed += os.read(self.master, 65536)
        os.write(self.master, XOFF)
        # What was on its way before the XOFF still comes; then nothing.
        self.read_printer(0.3)
        held_at = len(self.printed)
        self.read_printer(0.7)
        self.assertEqual(len(self.printed), held_at, "bytes sent after XOFF")
        self.assertIsNone(proc.poll(), "the run ended while the printer held it back")
        self.assertLess(held_at, len(ex.check_listing(self.checks)))

        during = termios.tcgetattr(self.slave)
        self.assertEqual(during[1] & termios.OPOST, 0, "output processing left on")
        self.assertEqual(during[3] & termios.ECHO, 0, "what the printer sends is echoed back to it")
        self.assertEqual(during[0], self.modes_before[0], "input flags (IXON, IXOFF) changed")
        self.assertEqual(during[2], self.modes_before[2], "control flags (CRTSCTS, size, parity) changed")
        self.assertEqual(during[4:6], [termios.B9600, termios.B9600], "speed changed")

        os.write(self.master, XON)
        deadline = time.monotonic() + 30
        while proc.poll() is None and time.monotonic() < deadline:
            self.read_printer(0.05)
        self.read_printer(0.2)
        stdout, stderr = proc.communicate(timeout=10)
        self.assert_handed_over(subprocess.CompletedProcess(proc.args, proc.returncode, stdout, stderr))
        self.assertEqual(bytes(self.printed), ex.check_listing(self.checks))
        self.assertEqual(termios.tcgetattr(self.slave), self.modes_before, "line settings not given back")


if __name__ == "__main__":
    unittest.main()
