"""Terminals for the program tests: a tmux pane that shows what a user sees,
and a pseudo-terminal runner that sees every byte, plus the record files
those tests list."""
import errno
import fcntl
import itertools
import os
import platform
import re
import select
import shlex
import shutil
import signal
import struct
import subprocess
import sys
import termios
import time

TMUX = shutil.which("tmux")

SHOW_CURSOR = b"\x1b[?25h"
HIDE_CURSOR = b"\x1b[?25l"
CURSOR_REPORT_QUERY = b"\x1b[6n"

_CONTROL_SEQUENCE = re.compile(rb"\x1b\[[0-?]*[ -/]*[@-~]|\x1b[()][0-9A-Za-z]|\x1b[=>78cDEHM]")
_SCROLL_REGION = re.compile(rb"\x1b\[([0-9;]*)r")

_names = itertools.count()

# ---------------------------------------------------------------- what the programs show

PROGRAMS = ("KORVAT", "TEST", "MELDUN")
STATUS_LINE = {
    "KORVAT": b" PROCESSING CHECKS ON FILE TO PRINTER",
    "TEST": b" PROCESSING CHECKS ON FILE TO PRINTER",
    "MELDUN": b" PROCESSING DEPOSITS ON FILE TO PRINTER",
}
RECORD_FILE = {"KORVAT": "check.dat", "TEST": "check.dat", "MELDUN": "deposit.dat"}
MODULE_NAME = {"KORVAT": b"KORVAT  ", "TEST": b"TEST    ", "MELDUN": b"MELDUN  "}
PROMPT = b"Hit any key to return to system"
LOAD_MESSAGE = {
    "R6005": b"\r\nrun-time error R6005\r\n- not enough memory on exec\r\n",
    "R6006": b"\r\nrun-time error R6006\r\n- bad format on exec\r\n",
    "R6007": b"\r\nrun-time error R6007\r\n- bad environment on exec\r\n",
}


def report_pattern(message, program):
    """The standard report of `message` (bytes) from `program`, as a
    pattern over bytes; the location's offset is group 1."""
    return re.compile(rb"\r\n" + re.escape(message) + rb" in module " + re.escape(MODULE_NAME[program])
                      + rb" at address 1000:([0-9A-F]{4})\r\n")


def report_line_pattern(message, program):
    """The report's line as it stands on the screen, as a whole-line pattern."""
    return re.compile(b"^" + re.escape(message) + rb" in module " + re.escape(MODULE_NAME[program])
                      + rb" at address 1000:[0-9A-F]{4}$")


def wait_for(predicate, timeout=10.0, interval=0.02):
    """Polls until predicate() is true; returns its last value."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(interval)


# The numbers of the calls a test looks for in /proc/PID/syscall.
_SYSCALLS = {"x86_64": {"read": 0, "openat": 257, "poll": 7, "ppoll": 271},
             "aarch64": {"read": 63, "openat": 56, "ppoll": 73}}.get(platform.machine(), {})


def sleeps_in(pid, call, first=None):
    """True while the process sleeps in the system call `call` ("read",
    "openat"), with `first` as its first argument unless that is None."""
    def state():
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    try:
        # A stopped process shows the call it was stopped in, too.
        if state() != "S":
            return False
        with open("/proc/%d/syscall" % pid) as f:
            fields = f.read().split()
        if state() != "S":
            return False
    except OSError:
        return False
    # "running" while it runs, else the call's number and arguments.
    if len(fields) < 2 or call not in _SYSCALLS or fields[0] != str(_SYSCALLS[call]):
        return False
    return first is None or int(fields[1], 16) == first


def sleeps_reading(pid, fd=0):
    """True while the process sleeps in read() on `fd`: it waits for bytes
    and none are there. At the key pause this is the pause waiting for its
    key, with every key typed before it already dropped."""
    return sleeps_in(pid, "read", fd)


def sleeps_polling(pid):
    """True while the process sleeps in poll() or ppoll(), whatever it
    waits for (their first argument is a list, not one descriptor)."""
    return sleeps_in(pid, "poll") or sleeps_in(pid, "ppoll")


def input_queued(fd):
    """How many typed bytes the terminal open as `fd` holds for a reader (in
    canonical mode, those of finished lines only)."""
    return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, struct.pack("i", 0)))[0]


def noting_pid(path, pid_file="program.pid"):
    """A pane command that runs the program at `path` as the same process
    that first writes its pid to `pid_file`."""
    return "sh -c 'echo $$ > %s; exec \"$0\"' %s" % (pid_file, shlex.quote(path))


def foreground_job(path, pid_file="program.pid"):
    """A pane command that runs the program at `path` as a job-control
    shell runs a command in front: in a process group of its own that has
    the terminal, with the stop signals at their defaults, so that they stop
    it (the pane's own group is orphaned, and there the system discards
    them; and the pane starts with SIGTTIN and SIGTTOU ignored). The pane's
    shell stays behind, waiting; the pid goes to `pid_file` first."""
    code = ("import os, signal, sys\n"
            "os.setpgid(0, 0)\n"
            "signal.signal(signal.SIGTTOU, signal.SIG_IGN)\n"
            "os.tcsetpgrp(0, os.getpgrp())\n"
            "for stop in (signal.SIGTSTP, signal.SIGTTIN, signal.SIGTTOU):\n"
            "    signal.signal(stop, signal.SIG_DFL)\n"
            "with open(sys.argv[2], 'w') as f: f.write(str(os.getpid()))\n"
            "os.execv(sys.argv[1], [sys.argv[1]])\n")
    return "%s -c %s %s %s" % (shlex.quote(sys.executable), shlex.quote(code), shlex.quote(path),
                               shlex.quote(pid_file))


def strip_controls(data):
    """The bytes with every escape sequence taken out."""
    return _CONTROL_SEQUENCE.sub(b"", bytes(data))


def cursor_left_visible(data):
    """True when the last cursor-visibility sequence in data shows it (or
    when the cursor was never hidden)."""
    data = bytes(data)
    return data.rfind(SHOW_CURSOR) >= data.rfind(HIDE_CURSOR)


def scroll_region_left_whole(data, rows):
    """True when the last scroll-region sequence in data, if any, gives the
    whole screen back."""
    regions = _SCROLL_REGION.findall(bytes(data))
    return not regions or regions[-1] in (b"", b";", b"1;%d" % rows)


def program_env(printer, extra=None):
    """The environment of a program run: this one without printer
    redirections, LPT1 set to `printer`, then `extra`."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("LPT")}
    if printer is not None:
        env["LPT1"] = printer
    env.update(extra or {})
    return env


# ---------------------------------------------------------------- records

def check_records(count, first=1001):
    """check.dat with `count` checks, each on its own CR LF line."""
    lines = []
    for i in range(count):
        n = first + i
        lines.append('%d,"Payee %d, Inc.",01/%02d/1989,12.50,"Memo %d",Dana M. Whitaker,%d.25\r\n'
                     % (n, n, i % 28 + 1, n, 5000 + i % 1000))
    return "".join(lines).encode("latin-1")


def deposit_records(count, first=1):
    """deposit.dat with `count` deposits, each on its own CR LF line."""
    lines = []
    for i in range(count):
        lines.append('%d,02/%02d/1989,100.00,"Deposit %d",%d.5\r\n'
                     % (first + i, i % 28 + 1, first + i, 1000 + i))
    return "".join(lines).encode("latin-1")


def records_for(program, count):
    """The record file's content with `count` records for `program`."""
    return deposit_records(count) if program == "MELDUN" else check_records(count)


# ---------------------------------------------------------------- tmux

class TmuxPane:
    """One pane of a private tmux server, running a shell script.

    The script runs in `cwd`; the server is killed at the test's cleanup.
    Rows and columns returned here count from 0 like tmux's, except
    `rows()`, which is the screen's list of rows from the top."""

    def __init__(self, test, script, cwd, width=80, height=25):
        if TMUX is None:
            test.skipTest("tmux is not installed")
        self.width, self.height = width, height
        self.server = "cbtest-%d-%d" % (os.getpid(), next(_names))
        self.target = "pane"
        path = os.path.join(cwd, "pane-%s.sh" % self.server)
        with open(path, "w") as f:
            f.write(script)
        env = dict(os.environ)
        env.setdefault("TERM", "xterm")
        env.pop("TMUX", None)
        self._env = env
        test.addCleanup(self.kill)
        self.tmux("new-session", "-d", "-s", self.target, "-x", str(width), "-y", str(height),
                  "-c", cwd, "sh " + shlex.quote(path))

    def tmux(self, *args):
        result = subprocess.run([TMUX, "-L", self.server, "-f", "/dev/null", *args],
                                env=self._env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                timeout=20)
        if result.returncode != 0:
            raise RuntimeError("tmux %s failed: %s" % (args[0], result.stderr.decode(errors="replace")))
        return result.stdout.decode("utf-8", errors="replace")

    def rows(self):
        """The screen as a list of `height` strings, trailing blanks removed."""
        lines = self.tmux("capture-pane", "-p", "-t", self.target).split("\n")
        if lines and lines[-1] == "":
            lines.pop()
        lines = [line.rstrip(" ") for line in lines]
        return (lines + [""] * self.height)[: self.height]

    def settled_rows(self, quiet=0.15, timeout=5.0):
        """The screen once it has stopped changing for `quiet` seconds."""
        deadline = time.monotonic() + timeout
        last = self.rows()
        while time.monotonic() < deadline:
            time.sleep(quiet)
            now = self.rows()
            if now == last:
                return now
            last = now
        return last

    def cursor(self):
        """(column, row, visible), column and row from 0."""
        x, y, flag = self.tmux("display", "-p", "-t", self.target,
                               "#{cursor_x} #{cursor_y} #{cursor_flag}").split()
        return int(x), int(y), flag == "1"

    def send_keys(self, *keys):
        """Keys by tmux name (C-c, Up, Enter) or plain text."""
        self.tmux("send-keys", "-t", self.target, *keys)

    def kill(self):
        subprocess.run([TMUX, "-L", self.server, "kill-server"], env=self._env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=20)


def pane_script(cwd, command, env=None, before="", after=""):
    """A pane script: clears the screen, runs `before`, records `stty -g`
    in stty.before, runs `command` (a shell word list), records its status
    in rc, `stty -g` in stty.after, touches `done`, runs `after` and then
    keeps the pane open. Nothing of its own is drawn between the clearing and
    `done`, so the screen shows only what the program drew."""
    lines = ["cd %s" % shlex.quote(cwd)]
    for key, value in (env or {}).items():
        lines.append("export %s=%s" % (key, shlex.quote(value)))
    lines.append("printf '\\033[H\\033[2J'")
    if before:
        lines.append(before)
    lines += ["stty -g > stty.before",
              command,
              "echo $? > rc",
              "stty -g > stty.after",
              "touch done"]
    if after:
        lines.append(after)
    lines.append("exec sleep 600")
    return "\n".join(lines) + "\n"


# ---------------------------------------------------------------- pty

def _set_window_size(fd, rows, columns):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))


class PtyProgram:
    """A program run with a pseudo-terminal as its standard input and/or
    output; the test holds the master side.

    The program gets its own process group (not orphaned, so stop signals
    work) but not the terminal as its controlling terminal. `cursor` is the
    answer to a cursor-position query, (row, column) from 1, or None to
    leave the query unanswered."""

    def __init__(self, argv, cwd, env, rows=25, columns=80, cursor=(1, 1),
                 stdin_tty=True, stdout_tty=True, non_blocking=False):
        self.master, self.slave = os.openpty()
        # The flag belongs to the open terminal, which the program shares.
        os.set_blocking(self.slave, not non_blocking)
        _set_window_size(self.slave, rows, columns)
        self.modes_before = termios.tcgetattr(self.slave)
        self.stty_before = stty_of(self.slave)
        self.cursor_answer = cursor
        self.output = bytearray()
        self._queries_answered = 0
        kwargs = {}
        if sys.version_info >= (3, 11):
            kwargs["process_group"] = 0
        else:
            kwargs["preexec_fn"] = lambda: os.setpgid(0, 0)
        self.proc = subprocess.Popen(
            argv, cwd=cwd, env=env,
            stdin=self.slave if stdin_tty else subprocess.DEVNULL,
            stdout=self.slave if stdout_tty else subprocess.PIPE,
            stderr=subprocess.PIPE, **kwargs)
        self.pid = self.proc.pid
        self._stderr = b""
        self._stdout = b""
        self._closed = False

    # -- output

    def pump(self, timeout=0.0):
        """Reads whatever the program wrote within `timeout` seconds and
        answers its cursor-position queries."""
        deadline = time.monotonic() + timeout
        while True:
            left = max(0.0, deadline - time.monotonic())
            ready, _, _ = select.select([self.master], [], [], left)
            if not ready:
                return
            try:
                chunk = os.read(self.master, 65536)
            except OSError as e:
                if e.errno == errno.EIO:
                    return
                raise
            if not chunk:
                return
            self.output += chunk
            queries = self.output.count(CURSOR_REPORT_QUERY)
            while self._queries_answered < queries:
                self._queries_answered += 1
                if self.cursor_answer is not None:
                    self.send(b"\x1b[%d;%dR" % self.cursor_answer)
            if time.monotonic() >= deadline:
                return

    def read_until(self, pattern, timeout=10.0):
        """Reads until `pattern` (bytes) is in the output; False on time-out."""
        deadline = time.monotonic() + timeout
        while pattern not in self.output:
            if time.monotonic() > deadline:
                return False
            self.pump(0.02)
        return True

    def written(self):
        """The bytes as the program wrote them: the terminal's own CR before
        each LF (output processing) taken out again."""
        data = bytes(self.output)
        oflag = self.modes_before[1]
        if oflag & termios.OPOST and oflag & termios.ONLCR:
            data = data.replace(b"\r\n", b"\n")
        return data

    def text(self):
        """What the program wrote, with its escape sequences taken out."""
        return strip_controls(self.written())

    # -- input and state

    def send(self, data):
        os.write(self.master, data)

    def running(self):
        return self.proc.poll() is None

    def wait_for_the_pause(self, timeout=20.0, polling=False):
        """Reads output until the program sleeps reading its terminal (the
        key pause waits), or with `polling` sleeps in poll (a terminal left
        non-blocking); False when it ended or the time ran out first."""
        deadline = time.monotonic() + timeout
        waits = sleeps_polling if polling else sleeps_reading
        while not waits(self.pid):
            if not self.running() or time.monotonic() > deadline:
                return False
            self.pump(0.005)
        return True

    def process_state(self):
        """The kernel's state letter of the process (R, S, T, Z, ...)."""
        with open("/proc/%d/stat" % self.pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0]

    def modes(self):
        return termios.tcgetattr(self.slave)

    def pending_input(self):
        """The bytes typed but not read by anyone, taken off the terminal."""
        saved = termios.tcgetattr(self.slave)
        raw = list(saved)
        raw[3] &= ~(termios.ICANON | termios.ECHO)
        raw[6] = list(raw[6])
        raw[6][termios.VMIN] = 0
        raw[6][termios.VTIME] = 0
        termios.tcsetattr(self.slave, termios.TCSANOW, raw)
        try:
            data = b""
            while True:
                try:
                    chunk = os.read(self.slave, 4096)
                except BlockingIOError:  # a terminal left non-blocking
                    chunk = b""
                if not chunk:
                    return data
                data += chunk
        finally:
            termios.tcsetattr(self.slave, termios.TCSANOW, saved)

    # -- the end

    def wait(self, timeout=10.0):
        """Waits for the end, reading output meanwhile; returns the status
        as subprocess gives it (negative: ended by that signal)."""
        deadline = time.monotonic() + timeout
        while self.proc.poll() is None:
            if time.monotonic() > deadline:
                raise TimeoutError("the program is still running after %.1f s" % timeout)
            self.pump(0.02)
        self.pump(0.05)
        self._collect()
        return self.proc.returncode

    def _collect(self):
        if self.proc.stderr and not self.proc.stderr.closed:
            self._stderr = self.proc.stderr.read()
            self.proc.stderr.close()
        if self.proc.stdout and not self.proc.stdout.closed:
            self._stdout = self.proc.stdout.read()
            self.proc.stdout.close()

    @property
    def stderr(self):
        return self._stderr

    @property
    def stdout(self):
        """Standard output when it was a pipe."""
        return self._stdout

    def close(self):
        if self._closed:
            return
        self._closed = True
        if self.proc.poll() is None:
            try:
                os.killpg(self.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.proc.wait()
        self._collect()
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass


def stty_of(fd):
    """`stty -g` of the terminal open as fd."""
    return subprocess.run(["stty", "-g"], stdin=fd, stdout=subprocess.PIPE,
                          check=True).stdout.strip()
