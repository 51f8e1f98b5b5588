"""The Windows programs as built and as packaged: linked statically and
hardened as a PE program can be, and the zip, unpacked, lists the sample
register under Wine and hands over to its stand-in CHECK.EXE."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest
import zipfile

from harness import BIN, CRLF, WINDOWS, Scratch, program, run_captured, system_path

OBJDUMP = shutil.which("x86_64-w64-mingw32-objdump")
BUILD = os.environ.get("CHECKBOOK_BUILD_DIR", "")
# What every Windows 10 has: nothing of the compiler's own beside the programs.
SYSTEM_DLLS = {"kernel32.dll", "advapi32.dll", "msvcrt.dll", "winspool.drv"}
PROGRAMS = ("KORVAT", "TEST", "MELDUN")


@unittest.skipUnless(WINDOWS, "the Windows build")
class BuiltPrograms(unittest.TestCase):

    @unittest.skipIf(OBJDUMP is None, "no MinGW-w64 objdump")
    def test_static_and_hardened(self):
        for name in PROGRAMS:
            with self.subTest(program=name):
                headers = subprocess.run([OBJDUMP, "-p", program(name)], stdout=subprocess.PIPE, check=True,
                                         timeout=60).stdout.decode()
                dlls = {m.lower() for m in re.findall(r"DLL Name: (\S+)", headers)}
                self.assertTrue(dlls, "no imports found")
                self.assertLessEqual(dlls, SYSTEM_DLLS)
                for flag in ("HIGH_ENTROPY_VA", "DYNAMIC_BASE", "NX_COMPAT"):
                    self.assertRegex(headers, r"\n\s+%s\n" % flag)
                self.assertRegex(headers, r"Subsystem\s+00000003\s+\(Windows CUI\)")
                self.assertIn("Magic\t\t\t020b\t(PE32+)", headers)


@unittest.skipUnless(WINDOWS and BUILD, "the Windows build with its build folder")
class Package(Scratch):

    def test_the_unpacked_zip_lists_the_sample_register(self):
        made = subprocess.run(["cpack", "-G", "ZIP", "-B", self.path("cpack"), "--config",
                               os.path.join(BUILD, "CPackConfig.cmake")], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=300)
        self.assertEqual(made.returncode, 0, made.stdout.decode(errors="replace"))
        zips = [name for name in os.listdir(self.path("cpack")) if name.endswith(".zip")]
        self.assertEqual(len(zips), 1, zips)
        self.assertRegex(zips[0], r"^checkbook-listings-\d+\.\d+\.\d+-win64\.zip$")
        top = zips[0][:-len(".zip")]
        with zipfile.ZipFile(self.path("cpack", zips[0])) as archive:
            names = {name for name in archive.namelist() if not name.endswith("/")}
            self.assertEqual(names, {top + "/" + name for name in (
                "KORVAT.EXE", "TEST.EXE", "MELDUN.EXE", "README.txt", "LICENSE.txt",
                "examples/check.dat", "examples/deposit.dat", "examples/CHECK.EXE")})
            archive.extractall(self.path("unpacked"))
        root = self.path("unpacked", top)
        for text in ("README.txt", "LICENSE.txt"):
            with open(os.path.join(root, text), "rb") as f:
                data = f.read()
            self.assertTrue(data.endswith(CRLF), text)
            self.assertEqual(data.count(b"\n"), data.count(CRLF), text + " has a line end without CR")
        examples = os.path.join(root, "examples")
        for name, record_file, banner in (("KORVAT", "check.dat", b" PROCESSED CHECKS ON FILE \r\n"),
                                          ("MELDUN", "deposit.dat", b" PROCESSED DEPOSITS ON FILE \r\n")):
            with self.subTest(program=name):
                # The same listing as the build's own program prints.
                work = tempfile.mkdtemp(prefix="listing-", dir=self.dir)
                shutil.copy(os.path.join(examples, record_file), work)
                shutil.copy(os.path.join(examples, "CHECK.EXE"), work)
                env = self.environment(printer=None)
                run_captured([*harness_command(name)], cwd=work, env=dict(env, LPT1="printed.prn"))
                with open(os.path.join(work, "printed.prn"), "rb") as f:
                    reference = f.read()
                self.assertTrue(reference.startswith(banner))
                result = run_captured([*emulator(), os.path.join(root, name + ".EXE")], cwd=examples,
                                      env=dict(env, LPT1=name + ".prn"))
                self.assertEqual(result.returncode, 0, result.stdout)
                with open(os.path.join(examples, name + ".prn"), "rb") as f:
                    self.assertEqual(f.read(), reference)
                self.assertIn(b"check: started in " + system_path(examples).encode(), result.stdout)


def emulator():
    return os.environ.get("CHECKBOOK_EMULATOR", "").split()


def harness_command(name):
    return [*emulator(), program(name)]


if __name__ == "__main__":
    unittest.main()
