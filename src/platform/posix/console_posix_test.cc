// The real console, run in children whose standard input and output are
// pseudo-terminals or pipes.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/posix/posix.h"
#include "platform/posix/terminal_state.h"
#include "support/test_child.h"

namespace cb::platform::posix {
namespace {

using testing::Child;
using testing::modes_of;
using testing::Pty;
using testing::same_modes;
using testing::unread_input;

// What a run owns for the handlers to note a signal in, here without a run.
volatile std::sig_atomic_t attention = 0;

std::string describe(const std::optional<CursorPlace>& place) {
  if (!place) return "none";
  return std::to_string(place->row) + "," + std::to_string(place->column);
}

// The cursor place, whether the modes came back as they were, and what the
// terminal still holds for the next reader, once a late answer that is
// already there would have been taken.
std::string cursor_place_report() {
  const termios before = modes_of(STDIN_FILENO);
  auto console = make_console();
  const auto place = console->cursor_place();
  console->take_late_cursor_report(false);
  const bool same = same_modes(before, modes_of(STDIN_FILENO));
  return describe(place) + (same ? " same" : " changed") + " left=" + unread_input(STDIN_FILENO);
}

// Whether this process may put bytes back into a terminal's input that is
// not its controlling terminal.
bool can_insert_input() {
  Pty pty;
  const char probe = 'x';
  return ::ioctl(pty.slave(), TIOCSTI, &probe) == 0;
}

TEST(ConsolePosix, KnowsWhichStandardHandlesAreTerminals) {
  struct Case {
    bool input_pty;
    bool output_pty;
    const char* expected;
  };
  for (const Case& c : {Case{true, true, "in out"}, Case{true, false, "in -"},
                        Case{false, true, "- out"}, Case{false, false, "- -"}}) {
    Pty pty;
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    Child child(
        [](Child&) {
          auto console = make_console();
          return std::string(console->input_is_terminal() ? "in" : "-") + " " +
                 (console->output_is_terminal() ? "out" : "-");
        },
        c.input_pty ? pty.slave() : pipe_fds[0], c.output_pty ? pty.slave() : pipe_fds[1]);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    EXPECT_EQ(child.finish(), c.expected);
  }
}

TEST(ConsolePosix, SizeIsTheTerminalsOrNothing) {
  struct Case {
    unsigned short rows;
    unsigned short columns;
    const char* expected;
  };
  for (const Case& c : {Case{40, 132, "40x132"}, Case{25, 80, "25x80"}, Case{0, 0, "none"},
                        Case{30, 0, "none"}, Case{0, 100, "none"}}) {
    Pty pty;
    pty.set_size(c.rows, c.columns);
    Child child(
        [](Child&) {
          const auto size = make_console()->size();
          if (!size) return std::string("none");
          return std::to_string(size->rows) + "x" + std::to_string(size->columns);
        },
        pty.slave(), pty.slave());
    EXPECT_EQ(child.finish(), c.expected) << c.rows << "x" << c.columns;
  }
}

TEST(ConsolePosix, NoSizeWhenOutputIsNoTerminal) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  Child child([](Child&) { return std::string(make_console()->size() ? "size" : "none"); }, -1,
              pipe_fds[1]);
  ::close(pipe_fds[1]);
  EXPECT_EQ(child.finish(), "none");
  ::close(pipe_fds[0]);
}

TEST(ConsolePosixCursorPlace, ReadsTheTerminalsAnswer) {
  struct Case {
    const char* answer;
    const char* expected;
  };
  for (const Case& c : {
           Case{"\033[5;7R", "5,7 same left="},
           Case{"\033[24;1R", "24,1 same left="},
           Case{"\033[300;9999R", "300,9999 same left="},
           // A key typed while the question was on its way is given back, the
           // answer still found.
           Case{"q\033[3;9R", "3,9 same left=q"},
           Case{"\033[;R\033[2;2R", "2,2 same left="},
           Case{"\033[1x\033[2;2R", "2,2 same left=\033[1x"},
           Case{"\033[5R\033[8;1R", "8,1 same left="},
           // Keys typed after the answer are left for the next reader.
           Case{"\033[5;7Rls\n", "5,7 same left=ls\n"},
           // No answer that can be a cursor place: nothing, after the time-out.
           Case{"\033[0;0R", "none same left="},
           Case{"\033[123456;1R", "none same left="},
       }) {
    Pty pty;
    Child child([](Child&) { return cursor_place_report(); }, pty.slave(), pty.slave());
    ASSERT_TRUE(pty.wait_for_output("\033[6n"));
    pty.type(c.answer);
    EXPECT_EQ(child.finish(), c.expected) << testing::printable(c.answer);
  }
}

TEST(ConsolePosixCursorPlace, NothingWhenNobodyAnswersAndModesAreAsFound) {
  Pty pty;
  const termios before = modes_of(pty.slave());
  Child child([](Child&) { return cursor_place_report(); }, pty.slave(), pty.slave());
  ASSERT_TRUE(pty.wait_for_output("\033[6n"));
  EXPECT_EQ(child.finish(), "none same left=");
  EXPECT_TRUE(same_modes(before, modes_of(pty.slave())));
}

// Waits until everything typed has reached the terminal's input queue,
// where the next read finds it; false after five seconds without it.
bool wait_until_queued(const Pty& pty, std::size_t bytes) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    int queued = 0;
    if (::ioctl(pty.slave(), FIONREAD, &queued) == -1) return false;
    if (queued >= 0 && static_cast<std::size_t>(queued) >= bytes) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    ::usleep(1000);
  }
}

// Whether `pid` is asleep in poll with a time-out: waiting for input.
bool waiting_in_poll(pid_t pid) {
  std::FILE* file = std::fopen(("/proc/" + std::to_string(pid) + "/syscall").c_str(), "r");
  if (file == nullptr) return false;
  long number = -1;
  unsigned long fds = 0;
  unsigned long count = 0;
  unsigned long time_out = 0;
  const int got = std::fscanf(file, "%ld %lx %lx %lx", &number, &fds, &count, &time_out);
  std::fclose(file);
  if (got != 4) return false;  // "running"
#ifdef SYS_poll
  if (number == SYS_poll) return static_cast<int>(time_out) > 0;
#endif
  return number == SYS_ppoll && time_out != 0;  // ppoll's is a pointer
}

// Waits until the child sleeps in poll, then stops it there; false after
// five seconds without that.
bool stop_while_waiting(Child& child) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!waiting_in_poll(child.pid())) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    ::usleep(1000);
  }
  ::kill(child.pid(), SIGSTOP);
  return WIFSTOPPED(child.wait_stopped());
}

// A slow link: the answer comes after the question's time-out, and is
// taken off the input when the program ends; typed keys stay. The answer
// is either already waiting when the program ends, or comes while it waits
// for it: the child is stopped inside that wait while the keys are typed,
// and the poll it goes back to finds them, however late.
TEST(ConsolePosixCursorPlace, ALateAnswerIsTakenAndTypedKeysStay) {
  struct Case {
    const char* before;  // typed before the answer
    const char* after;   // and after it
    const char* expected;
  };
  for (const bool while_waiting : {false, true}) {
    for (const Case& c : {Case{"", "", "none same left="}, Case{"", "ls\n", "none same left=ls\n"},
                          Case{"ls", "", "none same left=ls"}}) {
      SCOPED_TRACE(std::string(while_waiting ? "while waiting: " : "before the end: ") +
                   c.before + "|" + c.after);
      if (*c.before != '\0' && !can_insert_input()) {
        std::printf("skipped: keys read before the answer cannot be given back here (TIOCSTI)\n");
        continue;
      }
      Pty pty;
      Child child(
          [](Child& self) {
            const termios before = modes_of(STDIN_FILENO);
            auto console = make_console();
            const auto place = console->cursor_place();  // past its time-out
            self.ready();
            self.wait_go();
            console->take_late_cursor_report(true);
            const bool same = same_modes(before, modes_of(STDIN_FILENO));
            return describe(place) + (same ? " same" : " changed") +
                   " left=" + unread_input(STDIN_FILENO);
          },
          pty.slave(), pty.slave());
      ASSERT_TRUE(pty.wait_for_output("\033[6n"));
      ASSERT_TRUE(child.wait_ready());
      if (while_waiting) {
        child.go();
        ASSERT_TRUE(stop_while_waiting(child)) << "never seen waiting for the answer";
      }
      const std::string typed = std::string(c.before) + "\033[25;1R" + c.after;
      pty.type(typed);
      ASSERT_TRUE(wait_until_queued(pty, typed.size()));
      if (while_waiting) {
        ::kill(child.pid(), SIGCONT);
      } else {
        child.go();
      }
      EXPECT_EQ(child.finish(), c.expected);
    }
  }
}

TEST(ConsolePosixCursorPlace, KeysTypedAheadAreKeptAndNothingIsAsked) {
  Pty pty;
  pty.type("ls -l");  // an unfinished line
  // Echoed once the terminal holds it for a reader.
  ASSERT_TRUE(pty.wait_for_output("ls -l"));
  Child child([](Child&) { return cursor_place_report(); }, pty.slave(), pty.slave());
  EXPECT_EQ(child.finish(), "none same left=ls -l");
  pty.drain_output(50);
  EXPECT_EQ(pty.output().find("\033[6n"), std::string::npos);
}

TEST(ConsolePosixCursorPlace, NotAskedWhenInputIsAnotherTerminal) {
  Pty keyboard;
  Pty screen;
  Child child([](Child&) { return describe(make_console()->cursor_place()); }, keyboard.slave(),
              screen.slave());
  EXPECT_EQ(child.finish(), "none");
  screen.drain_output(50);
  EXPECT_EQ(screen.output(), "");
}

TEST(ConsolePosixCursorPlace, NotAskedByABackgroundJob) {
  Pty pty;
  // The child becomes the terminal's session leader; a grandchild in a
  // process group of its own is then a background job there.
  Child child(
      [](Child&) {
        if (::setsid() == -1 || ::ioctl(STDIN_FILENO, TIOCSCTTY, 0) == -1) return std::string("setup");
        const pid_t job = ::fork();
        if (job == 0) {
          ::setpgid(0, 0);
          ::_exit(make_console()->cursor_place() ? 1 : 0);
        }
        int status = 0;
        ::waitpid(job, &status, 0);
        return std::string(WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "none" : "asked");
      },
      pty.slave(), pty.slave());
  EXPECT_EQ(child.finish(), "none");
  pty.drain_output(50);
  EXPECT_EQ(pty.output().find("\033[6n"), std::string::npos);
}

// A job in the background has no keyboard: its terminal is not the
// console's input, while its output still is a terminal.
TEST(ConsolePosix, ABackgroundJobHasNoKeyboard) {
  Pty pty;
  Child child(
      [](Child&) {
        if (::setsid() == -1 || ::ioctl(STDIN_FILENO, TIOCSCTTY, 0) == -1) return std::string("setup");
        auto handles = [] {
          auto console = make_console();
          return std::string(console->input_is_terminal() ? "in" : "-") + " " +
                 (console->output_is_terminal() ? "out" : "-");
        };
        const std::string in_front = handles();
        int report[2];
        if (::pipe(report) == -1) return std::string("pipe");
        const pid_t job = ::fork();
        if (job == 0) {
          ::setpgid(0, 0);
          const std::string seen = handles();
          testing::write_fully(report[1], seen);
          ::_exit(0);
        }
        ::close(report[1]);
        char buffer[16] = {};
        const ssize_t n = ::read(report[0], buffer, sizeof buffer - 1);
        ::waitpid(job, nullptr, 0);
        return in_front + ", in the background: " + std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
      },
      pty.slave(), pty.slave());
  EXPECT_EQ(child.finish(), "in out, in the background: - out");
}

// What the terminal still holds after one key pause, and whether the modes
// came back as they were.
std::string key_pause_report() {
  const termios before = modes_of(STDIN_FILENO);
  make_console()->wait_for_key();
  const bool same = same_modes(before, modes_of(STDIN_FILENO));
  return std::string(same ? "same" : "changed") + " left=" + unread_input(STDIN_FILENO);
}

TEST(ConsolePosixKeyPause, ReadsOneWholeKeyAndNoMore) {
  struct Case {
    const char* typed;
    const char* left;
  };
  for (const Case& c : {
           Case{"q", ""},
           Case{"qz", "z"},
           Case{"\033[Az", "z"},         // arrow up
           Case{"\033OPz", "z"},         // F1, SS3 form
           Case{"\033[15~z", "z"},       // F5
           Case{"\033[1;5Cz", "z"},      // Ctrl+arrow right
           Case{"\033[[Az", "z"},        // F1 on the Linux console
           Case{"\033xz", "z"},          // Alt+x
           Case{"\033", ""},             // Escape alone
           Case{"\xc3\xa9z", "z"},       // a two-byte character
           Case{"\xe2\x82\xac" "z", "z"},  // a three-byte character
       }) {
    Pty pty;
    pty.type(c.typed);
    Child child([](Child&) { return key_pause_report(); }, pty.slave(), pty.slave());
    EXPECT_EQ(child.finish(), std::string("same left=") + c.left) << testing::printable(c.typed);
  }
}

TEST(ConsolePosixKeyPause, TypedAheadInputIsDiscardedFirst) {
  Pty pty;
  pty.type("junk\nmore");
  ASSERT_TRUE(pty.wait_for_output("more"));  // echoed: held for a reader
  Child child(
      [](Child& self) {
        make_console()->discard_typed_input();
        self.ready();
        return key_pause_report();
      },
      pty.slave(), pty.slave());
  ASSERT_TRUE(child.wait_ready());
  pty.type("k");
  EXPECT_EQ(child.finish(), "same left=");
}

TEST(ConsolePosixKeyPause, ATerminatingSignalEndsTheWait) {
  Pty pty;
  Child child(
      [](Child& self) {
        make_process(0, nullptr)->install_signal_handlers(attention);
        self.ready();
        std::string report = key_pause_report();
        return report + " pending=" + std::to_string(make_process(0, nullptr)->pending_signal());
      },
      pty.slave(), pty.slave());
  ASSERT_TRUE(child.wait_ready());
  // The first may come before the read has begun; it is noted, and the next
  // one breaks the read.
  for (int i = 0; i < 250 && !child.has_finished(20); ++i) ::kill(child.pid(), SIGINT);
  EXPECT_EQ(child.finish(), "same left= pending=" + std::to_string(SIGINT));
}

// The terminal goes away during the pause (its window closed): the reads end
// at once, and its SIGHUP, which the system sends once the session leader has
// gone, may come a moment later. The pause waits a moment for it, so that the
// run ends by it rather than as if a key had been pressed.
TEST(ConsolePosixKeyPause, ATerminalThatHangsUpWaitsForItsSignal) {
  for (const bool hang_up_signal : {true, false}) {
    SCOPED_TRACE(hang_up_signal ? "SIGHUP after the hang-up" : "no SIGHUP");
    Pty pty;
    const int master = pty.master();
    Child child(
        [master](Child& self) {
          ::close(master);
          make_process(0, nullptr)->install_signal_handlers(attention);
          // Made while the terminal is there, as at a run's start.
          auto console = make_console();
          self.ready();
          console->wait_for_key();
          return "pending=" + std::to_string(make_process(0, nullptr)->pending_signal());
        },
        pty.slave(), pty.slave());
    ASSERT_TRUE(child.wait_ready());
    pty.close_master();
    if (hang_up_signal) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (!waiting_in_poll(child.pid()) && std::chrono::steady_clock::now() < deadline) ::usleep(1000);
      ASSERT_TRUE(waiting_in_poll(child.pid())) << "the pause did not wait for the signal";
      ::kill(child.pid(), SIGHUP);
    }
    EXPECT_EQ(child.finish(), "pending=" + std::to_string(hang_up_signal ? SIGHUP : 0));
  }
}

TEST(ConsolePosix, GiveBackShowsTheCursorAndRestoresTheModes) {
  Pty pty;
  const termios found = modes_of(pty.slave());
  Child child(
      [](Child& self) {
        auto console = make_console();
        console->hide_cursor();
        remember_modes(STDIN_FILENO);
        testing::set_key_modes(STDIN_FILENO);
        const termios changed = modes_of(STDIN_FILENO);
        self.ready();
        self.wait_go();
        console->give_back();
        console->give_back();  // a second time changes nothing
        self.ready();
        self.wait_go();
        console->take_again();
        const bool retaken = same_modes(changed, modes_of(STDIN_FILENO));
        restore_modes(STDIN_FILENO);
        return std::string(retaken ? "retaken" : "not retaken");
      },
      pty.slave(), pty.slave());
  ASSERT_TRUE(child.wait_ready());
  EXPECT_FALSE(same_modes(found, modes_of(pty.slave())));
  child.go();
  ASSERT_TRUE(child.wait_ready());
  EXPECT_TRUE(same_modes(found, modes_of(pty.slave())));
  child.go();
  EXPECT_EQ(child.finish(), "retaken");
  pty.drain_output(50);
  EXPECT_EQ(testing::printable(pty.output()),
            testing::printable("\033[?25l"
                               "\0337\033[r\0338\033[?25h"
                               "\033[?25l"));
  EXPECT_TRUE(same_modes(found, modes_of(pty.slave())));
}

TEST(ConsolePosix, WritesEverythingToAPipe) {
  std::string text;
  for (int i = 0; text.size() < (1u << 20); ++i) text += "line " + std::to_string(i) + "\r";
  for (const bool non_blocking : {false, true}) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    Child child(
        [&](Child&) {
          if (non_blocking) ::fcntl(STDOUT_FILENO, F_SETFL, O_NONBLOCK);
          auto console = make_console();
          console->hide_cursor();  // not a terminal: nothing to hide
          console->write(text);
          return std::string();
        },
        -1, pipe_fds[1]);
    ::close(pipe_fds[1]);
    std::string got;
    while (testing::read_some(pipe_fds[0], got, 5000)) {
    }
    ::close(pipe_fds[0]);
    int status = 0;
    child.finish(&status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(got.size(), text.size()) << (non_blocking ? "non-blocking" : "blocking");
    EXPECT_TRUE(got == text);
  }
}

}  // namespace
}  // namespace cb::platform::posix
