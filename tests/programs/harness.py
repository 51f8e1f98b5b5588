"""Running the built listing programs for real, in scratch folders."""
import os
import shutil
import subprocess
import tempfile
import unittest

BIN = os.environ.get("CHECKBOOK_BIN") or os.path.join(
    os.path.dirname(__file__), "..", "..", "build", "release")

# Off only when the build left prn2pdf out on purpose (CHECKBOOK_PRN2PDF=OFF):
# its tests are then skipped, saying so.
PRN2PDF_BUILT = os.environ.get("CHECKBOOK_PRN2PDF", "1") != "0"

# The Windows build runs through its emulator (Wine, with the build folder's
# prefix); its hand-over goes to a stand-in CHECK.EXE of the same build.
EMULATOR = os.environ.get("CHECKBOOK_EMULATOR", "").split()
WINDOWS = bool(EMULATOR)
CHECK_STAND_IN = os.environ.get("CHECKBOOK_CHECK_STAND_IN")

CRLF = b"\r\n"

# The exit status after a fatal error report (the standard or the short one).
REPORT_EXIT = 1


def program(name):
    """Absolute path of a built program: KORVAT, TEST or MELDUN."""
    return os.path.abspath(os.path.join(BIN, name + (".EXE" if WINDOWS else "")))


def command(name, args=()):
    """The command line that runs a built program, through the emulator of a
    cross build."""
    return [*EMULATOR, program(name), *args]


def system_path(path):
    """A path as the programs under test name it: under Wine the drive Z:
    is the root of this file system."""
    if not WINDOWS:
        return path
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Scratch(unittest.TestCase):
    """A test with its own empty working folder, removed afterwards."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="listing-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def path(self, *names):
        return os.path.join(self.dir, *names)

    def write(self, name, data, mode=0o644):
        if isinstance(data, str):
            data = data.encode("latin-1")
        with open(self.path(name), "wb") as f:
            f.write(data)
        os.chmod(self.path(name), mode)
        return self.path(name)

    def install_check(self):
        """Puts an executable CHECK.EXE in the folder that, once started,
        writes its arguments to check.ran and its process's stat line to
        check.stat, so a test can tell that the hand-over happened."""
        if WINDOWS:
            with open(CHECK_STAND_IN, "rb") as f:
                return self.write("CHECK.EXE", f.read(), mode=0o755)
        script = ("#!/bin/sh\n"
                  "# stands in for the register program\n"
                  "cat /proc/$$/stat > check.stat 2>/dev/null\n"
                  "printf '%s\\n' \"$@\" > check.ran\n"
                  "exit 0\n")
        return self.write("CHECK.EXE", script, mode=0o755)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def environment(self, env=None, printer="printer.out"):
        """The environment of a run: this one without any LPTn, LPT1 set to
        the printer file in the folder (unless printer is None), then env."""
        full_env = {k: v for k, v in os.environ.items() if not k.startswith("LPT")}
        if printer is not None:
            full_env["LPT1"] = system_path(self.path(printer))
        full_env.update(env or {})
        return full_env

    def run_program(self, name, env=None, args=(), stdin=subprocess.DEVNULL, timeout=60, printer="printer.out"):
        """Runs a program in the scratch folder with LPT1 set to a file there
        (unless env sets LPT1 itself). Returns the CompletedProcess."""
        if WINDOWS:
            return run_captured(command(name, args), cwd=self.dir, env=self.environment(env, printer), stdin=stdin,
                                timeout=timeout)
        return subprocess.run(command(name, args), cwd=self.dir, env=self.environment(env, printer), stdin=stdin,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)


def run_captured(args, timeout=60, **kwargs):
    """subprocess.run with the output caught in files: Wine's own helpers
    keep a pipe open for a moment after the program has ended, and a pipe's
    reader would wait for them."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        done = subprocess.run(args, stdout=out, stderr=err, timeout=timeout, **kwargs)
        out.seek(0)
        err.seek(0)
        return subprocess.CompletedProcess(args, done.returncode, out.read(), err.read())
