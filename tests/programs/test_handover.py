"""The hand-over to a real CHECK.EXE, and its refusals."""
import itertools
import os
import re
import shutil
import signal
import struct
import subprocess
import tempfile
import unittest

from harness import CRLF, REPORT_EXIT, Scratch, program
from terminal import (LOAD_MESSAGE, PROMPT, RECORD_FILE, STATUS_LINE, PtyProgram, cursor_left_visible,
                      program_env, records_for, report_pattern, scroll_region_left_whole)

# Records what it was started with: its pid, argv (argv[0] included), its
# environment, its working folder and its open files, and a copy of the
# printer file named by CB_PRINTER as it was when it started.
RECORDER_SOURCE = r"""
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#ifdef __cplusplus
extern "C" char **environ;
#else
extern char **environ;
#endif

static void put(FILE *f, const char *s) { fputs(s, f); fputc(0, f); }

int main(int argc, char **argv) {
  char buf[8192];
  int i;
  char **e;
  FILE *in;
  FILE *f = fopen("check.pid", "w");
  fprintf(f, "%ld", (long)getpid());
  fclose(f);
  f = fopen("check.argv", "wb");
  for (i = 0; i < argc; i++) put(f, argv[i]);
  fclose(f);
  f = fopen("check.env", "wb");
  for (e = environ; *e; e++) put(f, *e);
  fclose(f);
  f = fopen("check.cwd", "wb");
  if (getcwd(buf, sizeof buf)) fputs(buf, f);
  fclose(f);
  f = fopen("check.fds", "wb");
  DIR *d = opendir("/proc/self/fd");
  struct dirent *entry;
  while (d && (entry = readdir(d)) != NULL) {
    char link[300];
    ssize_t n;
    snprintf(link, sizeof link, "/proc/self/fd/%s", entry->d_name);
    n = readlink(link, buf, sizeof buf - 1);
    if (n >= 0) { buf[n] = 0; put(f, buf); }
  }
  if (d) closedir(d);
  fclose(f);
  in = fopen("/proc/self/status", "r");
  f = fopen("check.signals", "wb");
  while (in && fgets(buf, sizeof buf, in))
    if (strncmp(buf, "SigBlk:", 7) == 0 || strncmp(buf, "SigIgn:", 7) == 0) fputs(buf, f);
  if (in) fclose(in);
  fclose(f);
  if (getenv("CB_PRINTER")) {
    in = fopen(getenv("CB_PRINTER"), "rb");
    FILE *out = fopen("printer.at-start", "wb");
    size_t n;
    while (in && (n = fread(buf, 1, sizeof buf, in)) > 0) fwrite(buf, 1, n, out);
    if (in) fclose(in);
    fclose(out);
  }
  printf("check ran\n");
  return 42;
}
"""

# Without a compiler: the same records from the shell. A script cannot
# see argv[0]; $0 is the path the system started.
RECORDER_SCRIPT = b"""#!/bin/sh
printf %s $$ > check.pid
for a in "$0" "$@"; do printf '%s\\0' "$a"; done > check.argv
env -0 > check.env
pwd -P | tr -d '\\n' > check.cwd
for f in /proc/$$/fd/*; do printf '%s\\0' "$(readlink "$f")"; done > check.fds
[ -n "$CB_PRINTER" ] && cp "$CB_PRINTER" printer.at-start
echo "check ran"
exit 42
"""

MARKER_SCRIPT = b"#!/bin/sh\ntouch check.started\nexit 0\n"

BLOCK_START = {"KORVAT": b" CHECK # ", "TEST": b" CHECK # ", "MELDUN": b" DEPOSIT # "}


def mz_image():
    """An "MZ" program of a 32-byte header and a 512-byte image, which
    this system has no handler for."""
    size = 32 + 512
    header = struct.pack("<2sHHHHHHHHHHHHH", b"MZ", size % 512, (size + 511) // 512, 0, 2,
                         0, 0xFFFF, 0, 0x100, 0, 0, 0, 0x1C, 0)
    return header.ljust(32, b"\0") + b"\x90" * 511 + b"\xc3"


def mz_handler_installed():
    folder = "/proc/sys/fs/binfmt_misc"
    try:
        names = os.listdir(folder)
    except OSError:
        return False
    for name in names:
        try:
            with open(os.path.join(folder, name)) as f:
                text = f.read()
        except OSError:
            continue
        if "enabled" in text and "magic 4d5a" in text:
            return True
    return False


class HandOver(Scratch):

    @classmethod
    def setUpClass(cls):
        cls.tools = tempfile.mkdtemp(prefix="handover-tools-")
        cls.recorder = None
        cls.compiled = False
        source = os.path.join(cls.tools, "recorder.c")
        with open(source, "w") as f:
            f.write(RECORDER_SOURCE)
        for compiler in (os.environ.get("CC"), "cc", "gcc", "clang", "c++"):
            if not compiler or not shutil.which(compiler):
                continue
            binary = os.path.join(cls.tools, "recorder")
            if subprocess.run([compiler, "-x", "c" if compiler != "c++" else "c++", "-o", binary, source],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0:
                cls.recorder, cls.compiled = binary, True
                break

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tools, ignore_errors=True)

    def folder(self):
        return os.path.realpath(self.dir)

    def install_recorder(self, name="CHECK.EXE"):
        if self.compiled:
            shutil.copy(self.recorder, self.path(name))
            os.chmod(self.path(name), 0o755)
        else:
            self.write(name, RECORDER_SCRIPT, mode=0o755)

    def records(self, name):
        """check.argv and friends, as lists of byte strings."""
        def items(file):
            data = self.read(file)
            return data.split(b"\0")[:-1] if data else []
        return {
            "pid": int(self.read("check.pid")),
            "argv": items("check.argv"),
            "env": items("check.env"),
            "cwd": self.read("check.cwd"),
            "fds": items("check.fds"),
        }

    def start(self, name, args=(), extra_env=None, count=10, caller=None):
        """Runs the listing; `caller` sets up its process first, as the
        program's caller would."""
        self.write(RECORD_FILE[name], records_for(name, count))
        env = program_env(self.path("printer.out"), extra_env)
        proc = subprocess.Popen([program(name), *args], cwd=self.dir, env=env, preexec_fn=caller,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        out, err = proc.communicate(timeout=30)
        return proc, out, err, env

    def assert_listing_complete(self, name, count):
        printed = self.read("printer.out")
        self.assertEqual(printed.count(BLOCK_START[name]), count)
        self.assertTrue(printed.endswith(CRLF), printed[-100:])

    def test_same_process_arguments_environment(self):
        args = [b"first", b"two words", b"", b"  blanks around  ", b"tab\there", b"--help", b"-x",
                b"caf\xe9", b"*.dat", b"a=b"]
        for name in ("KORVAT", "TEST", "MELDUN"):
            with self.subTest(program=name):
                self.install_recorder()
                extra = {"CB_MARKER": "marker value = 1", "CB_EMPTY": "",
                         "CB_PRINTER": self.path("printer.out")}
                proc, out, err, env = self.start(name, args, extra)
                self.assertEqual(err, b"")
                self.assertEqual(proc.returncode, 42, out)
                self.assertEqual(out, STATUS_LINE[name] + CRLF + b"check ran\n")
                seen = self.records(name)
                self.assertEqual(seen["pid"], proc.pid, "CHECK.EXE ran in another process")
                resolved = self.folder().encode() + b"/CHECK.EXE"
                self.assertEqual(seen["argv"], [resolved, *args])
                self.assertEqual(seen["cwd"], self.folder().encode())
                if self.compiled:
                    expected_env = sorted(os.fsencode(k) + b"=" + os.fsencode(v) for k, v in env.items())
                    self.assertEqual(sorted(seen["env"]), expected_env)
                else:
                    self.assertIn(b"CB_MARKER=marker value = 1", seen["env"])
                    self.assertIn(b"CB_EMPTY=", seen["env"])
                printer = os.path.realpath(self.path("printer.out")).encode()
                records = os.path.realpath(self.path(RECORD_FILE[name])).encode()
                self.assertNotIn(printer, seen["fds"], "the printer was still open")
                self.assertNotIn(records, seen["fds"], "the record file was still open")
                self.assertEqual(self.read("printer.at-start"), self.read("printer.out"))
                self.assert_listing_complete(name, 10)
                os.remove(self.path("printer.out"))

    def test_check_starts_with_the_signals_and_files_of_a_fresh_start(self):
        # What CHECK.EXE gets when the test starts it itself, against what
        # it gets from the listing program: no signal left blocked or
        # ignored, no file of the listing program left open.
        def started_state():
            def own(target):
                return target.endswith(b"/check.fds") or target.startswith(b"/proc/")
            fds = [re.sub(rb"\[\d+\]", b"", t) for t in self.records("KORVAT")["fds"] if not own(t)]
            return self.read("check.signals"), sorted(fds)

        if not self.compiled:
            self.skipTest("needs a compiled CHECK.EXE: a shell's own state is not the one it was started with")
        self.install_recorder()
        # A caller that ignores SIGCHLD (the programs set it to its default
        # for their spooler command) gets it back ignored; with a spooler as
        # the printer too.
        callers = {"usual signals": None,
                   "SIGCHLD ignored": lambda: signal.signal(signal.SIGCHLD, signal.SIG_IGN)}
        printers = {"a file": None, "a spooler": "|cat > spooled.out"}
        for (caller, set_up), (printer, lpt1) in itertools.product(callers.items(), printers.items()):
            extra_env = {"LPT1": lpt1} if lpt1 else None
            subprocess.run([self.path("CHECK.EXE")], cwd=self.dir, env=program_env(self.path("printer.out")),
                           preexec_fn=set_up, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=30)
            fresh = started_state()
            for name in ("KORVAT", "MELDUN"):
                with self.subTest(program=name, caller=caller, printer=printer):
                    proc, out, _, _ = self.start(name, extra_env=extra_env, caller=set_up)
                    self.assertEqual(proc.returncode, 42, out)
                    signals, fds = started_state()
                    self.assertEqual(signals.decode(), fresh[0].decode())
                    self.assertEqual(fds, fresh[1])

    def test_smallest_environment_is_copied(self):
        if not self.compiled:
            self.skipTest("needs a compiled CHECK.EXE: a shell adds variables of its own")
        self.install_recorder()
        self.write("check.dat", records_for("KORVAT", 1))
        printer = self.path("printer.out")
        proc = subprocess.run([program("KORVAT")], cwd=self.dir, env={"LPT1": printer},
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=30)
        self.assertEqual(proc.returncode, 42, proc.stdout)
        self.assertEqual(self.records("KORVAT")["env"], [b"LPT1=" + os.fsencode(printer)])

    def test_check_exe_looked_up_without_regard_to_case(self):
        for spelling in ("CHECK.EXE", "check.exe", "Check.Exe"):
            with self.subTest(name=spelling):
                for leftover in os.listdir(self.dir):
                    os.remove(self.path(leftover))
                self.install_recorder(spelling)
                proc, out, _, _ = self.start("KORVAT")
                self.assertEqual(proc.returncode, 42, out)
                self.assertEqual(self.records("KORVAT")["argv"][0],
                                 self.folder().encode() + b"/" + spelling.encode())

    def test_upper_case_spelling_wins(self):
        self.install_recorder("CHECK.EXE")
        self.write("check.exe", b"#!/bin/sh\ntouch wrong.started\nexit 3\n", mode=0o755)
        proc, out, _, _ = self.start("MELDUN")
        self.assertEqual(proc.returncode, 42, out)
        self.assertFalse(os.path.exists(self.path("wrong.started")))

    def test_no_check_exe_after_the_whole_listing(self):
        for name in ("KORVAT", "MELDUN"):
            with self.subTest(program=name):
                self.install_recorder()
                proc, _, _, _ = self.start(name, count=12)
                self.assertEqual(proc.returncode, 42)
                with_check = self.read("printer.out")
                os.remove(self.path("printer.out"))
                os.remove(self.path("CHECK.EXE"))
                proc, out, err, _ = self.start(name, count=12)
                self.assertEqual(proc.returncode, REPORT_EXIT)
                self.assertEqual(err, b"")
                status = STATUS_LINE[name] + CRLF
                self.assertEqual(out[:len(status)], status)
                self.assertRegex(out[len(status):], b"^" + report_pattern(b"File not found", name).pattern + b"$")
                self.assertEqual(self.read("printer.out"), with_check)
                os.remove(self.path("printer.out"))

    def test_check_exe_needs_28_bytes(self):
        # A shell script cut or padded to the size; it notes when it runs.
        for size, starts in ((0, False), (1, False), (27, False), (28, True)):
            with self.subTest(size=size):
                for leftover in ("check.started", "printer.out"):
                    if os.path.exists(self.path(leftover)):
                        os.remove(self.path(leftover))
                body = b"#!/bin/sh\n>check.started\n"
                data = (body + b"#" * 28)[:size - 1] + b"\n" if size >= len(body) + 1 else b"#" * size
                self.assertEqual(len(data), size)
                self.write("CHECK.EXE", data, mode=0o755)
                proc, out, err, _ = self.start("KORVAT")
                self.assertEqual(err, b"")
                self.assertEqual(os.path.exists(self.path("check.started")), starts)
                self.assertEqual(proc.returncode, 0 if starts else REPORT_EXIT)
                if not starts:
                    self.assertRegex(out, report_pattern(b"File not found", "KORVAT").pattern + b"$")
                else:
                    self.assertEqual(out, STATUS_LINE["KORVAT"] + CRLF)

    def test_refused_loads(self):
        cases = [
            ("MZ image without a handler", mz_image(), 0o755, "R6006"),
            ("text that is no program", b"touch ran.by.a.shell\n" + b"# not a program\n" * 4, 0o755, "R6006"),
            ("no execute permission", b"#!/bin/sh\ntouch check.started\n# padding\n", 0o644, "R6005"),
            ("missing interpreter", b"#!/nonexistent/interpreter\n# padding padding\n", 0o755, "R6005"),
        ]
        for label, data, mode, message in cases:
            with self.subTest(case=label):
                for leftover in ("printer.out", "ran.by.a.shell", "check.started"):
                    if os.path.exists(self.path(leftover)):
                        os.remove(self.path(leftover))
                self.write("CHECK.EXE", data, mode=mode)
                if label.startswith("MZ") and mz_handler_installed():
                    self.skipTest("this system can run MZ images")
                if mode == 0o644 and self.executes_anyway(self.path("CHECK.EXE")):
                    self.skipTest("this user can execute files without an x bit")
                proc, out, err, _ = self.start("KORVAT")
                self.assertEqual(proc.returncode, 255, out)
                self.assertEqual(out, STATUS_LINE["KORVAT"] + CRLF + LOAD_MESSAGE[message])
                self.assertEqual(err, b"")
                self.assertFalse(os.path.exists(self.path("ran.by.a.shell")), "retried through a shell")
                self.assertFalse(os.path.exists(self.path("check.started")))
                self.assert_listing_complete("KORVAT", 10)

    def executes_anyway(self, path):
        try:
            subprocess.run([path], cwd=self.dir, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        except PermissionError:
            return False
        if os.path.exists(self.path("check.started")):
            os.remove(self.path("check.started"))
        return True

    def test_unreadable_check_exe(self):
        if os.geteuid() == 0:
            self.skipTest("root reads every file")
        self.write("CHECK.EXE", MARKER_SCRIPT + b"# padding\n", mode=0o111)
        proc, out, _, _ = self.start("KORVAT")
        self.assertEqual(proc.returncode, REPORT_EXIT)
        self.assertRegex(out, report_pattern(b"Path/File access error", "KORVAT").pattern + b"$")
        self.assertFalse(os.path.exists(self.path("check.started")))


class HandOverAtTheConsole(Scratch):

    def start(self, cursor=(1, 1)):
        self.write("check.dat", records_for("KORVAT", 3))
        run = PtyProgram([program("KORVAT")], self.dir, program_env(self.path("printer.out")), cursor=cursor)
        self.addCleanup(run.close)
        return run

    def test_terminal_given_back_before_check_starts(self):
        # Starting on the last row makes the program narrow the scroll
        # region; CHECK.EXE must find it whole again.
        self.write("CHECK.EXE", b"#!/bin/sh\nstty -g > check.stty\nprintf CHECK-STARTED\nexit 5\n", mode=0o755)
        for cursor in ((1, 1), (25, 1)):
            with self.subTest(cursor=cursor):
                run = self.start(cursor)
                self.assertEqual(run.wait(10), 5)
                at = bytes(run.output).find(b"CHECK-STARTED")
                self.assertGreaterEqual(at, 0, run.output)
                self.assertTrue(cursor_left_visible(run.output[:at]), "cursor hidden when CHECK.EXE started")
                self.assertTrue(scroll_region_left_whole(run.output[:at], 25))
                self.assertEqual(self.read("check.stty").strip(), run.stty_before)
                self.assertEqual(run.modes(), run.modes_before)

    def test_refused_load_has_no_pause(self):
        self.write("CHECK.EXE", b"touch ran.by.a.shell\n" + b"# not a program\n" * 4, mode=0o755)
        run = self.start()
        self.assertEqual(run.wait(10), 255)
        self.assertIn(LOAD_MESSAGE["R6006"], run.text())
        self.assertNotIn(PROMPT, run.output)
        self.assertTrue(cursor_left_visible(run.output))
        self.assertEqual(run.modes(), run.modes_before)


if __name__ == "__main__":
    unittest.main()
