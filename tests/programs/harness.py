"""Running the built listing programs for real, in scratch folders."""
import os
import shutil
import subprocess
import tempfile
import unittest

BIN = os.environ.get("CHECKBOOK_BIN") or os.path.join(
    os.path.dirname(__file__), "..", "..", "build", "release")

CRLF = b"\r\n"


def program(name):
    """Absolute path of a built program: KORVAT, TEST or MELDUN."""
    return os.path.abspath(os.path.join(BIN, name))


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

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def run_program(self, name, env=None, args=(), stdin=subprocess.DEVNULL, timeout=60, printer="printer.out"):
        """Runs a program in the scratch folder with LPT1 set to a file there
        (unless env sets LPT1 itself). Returns the CompletedProcess."""
        full_env = {k: v for k, v in os.environ.items() if not k.startswith("LPT")}
        if printer is not None:
            full_env["LPT1"] = self.path(printer)
        full_env.update(env or {})
        return subprocess.run([program(name), *args], cwd=self.dir, env=full_env, stdin=stdin,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
