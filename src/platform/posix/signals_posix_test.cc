// Signals, each tried in a child of its own: the handlers and the flag they
// set belong to the whole process.
#include "platform/posix/signals_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/posix/posix.h"
#include "platform/posix/signal_flag.h"
#include "platform/posix/terminal_state.h"
#include "support/test_child.h"

namespace cb::platform::posix {
namespace {

using testing::Child;
using testing::modes_of;
using testing::Pty;
using testing::same_modes;

// What a run owns for the handlers to note a signal in, here without a run.
volatile std::sig_atomic_t attention = 0;

void install() { make_process(0, nullptr)->install_signal_handlers(attention); }

std::string pending() { return "pending=" + std::to_string(pending_terminating_signal()); }

// Every signal that would end the process, not only the four a user sends.
std::vector<int> terminating() {
  std::vector<int> signals{SIGINT, SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                           SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGXCPU, SIGTRAP};
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) signals.push_back(signal);
  return signals;
}

// What a child that, after `before`, installs the handlers and raises
// `raised` in turn finds pending; it must go on to its end.
std::string pending_after(const std::vector<int>& raised, const std::function<void()>& before = [] {}) {
  Child child([&](Child&) {
    before();
    install();
    for (const int signal : raised) ::raise(signal);
    return pending();
  });
  int status = 0;
  std::string said = child.finish(&status);
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  return said;
}

TEST(SignalsPosix, TerminatingSignalsAreNotedAndTheProcessGoesOn) {
  for (const int signal : terminating()) {
    SCOPED_TRACE(strsignal(signal));
    EXPECT_EQ(pending_after({signal}), "pending=" + std::to_string(signal));
  }
}

TEST(SignalsPosix, NothingIsPendingBeforeASignal) { EXPECT_EQ(pending_after({}), "pending=0"); }

TEST(SignalsPosix, TheFirstTerminatingSignalIsKept) {
  EXPECT_EQ(pending_after({SIGTERM, SIGINT}), "pending=" + std::to_string(SIGTERM));
}

TEST(SignalsPosix, ASignalFoundIgnoredStaysIgnored) {
  for (const int signal : {SIGHUP, SIGUSR1, SIGALRM}) {
    SCOPED_TRACE(strsignal(signal));
    // As nohup leaves SIGHUP.
    EXPECT_EQ(pending_after({signal}, [signal] { ::signal(signal, SIG_IGN); }), "pending=0");
  }
}

TEST(SignalsPosix, TheSetOfTerminatingSignalsLeavesFaultsAndIgnoredOnesOut) {
  const sigset_t set = terminating_signals();
  for (const int signal : terminating()) EXPECT_EQ(sigismember(&set, signal), 1) << strsignal(signal);
  for (const int signal : {SIGPIPE, SIGXFSZ, SIGTSTP, SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS,
                           SIGCHLD, SIGCONT, SIGWINCH, SIGKILL, SIGSTOP}) {
    EXPECT_EQ(sigismember(&set, signal), 0) << strsignal(signal);
  }
}

// A file-size limit makes the write fail with EFBIG, reported as the
// printer's error, instead of killing the run.
TEST(SignalsPosix, AWritePastTheFileSizeLimitFailsWithEfbig) {
  char folder[] = "/tmp/signals-fsize-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string file = std::string(folder) + "/printer.out";
  Child child([&file](Child&) {
    ::signal(SIGXFSZ, SIG_DFL);
    const rlimit limit{10, 10};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    install();
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd == -1) return std::string("open");
    const ssize_t first = ::write(fd, "0123456789abc", 13);
    const ssize_t second = ::write(fd, "d", 1);
    const bool refused = second == -1 && errno == EFBIG;
    return std::to_string(first) + (refused ? " EFBIG" : " no EFBIG");
  });
  int status = 0;
  EXPECT_EQ(child.finish(&status), "10 EFBIG");
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  ::unlink(file.c_str());
  ::rmdir(folder);
}

TEST(SignalsPosix, RestoringPutsBackEveryDispositionFound) {
  Child child([](Child&) {
    ::signal(SIGUSR2, SIG_IGN);
    ::signal(SIGCHLD, SIG_IGN);  // as some daemons leave it
    // A sanitizer may have put handlers of its own in before.
    auto kinds = [] {
      std::string seen;
      for (const int signal : {SIGPIPE, SIGXFSZ, SIGUSR1, SIGUSR2, SIGSEGV, SIGTSTP, SIGRTMIN, SIGCHLD, SIGTTIN,
                               SIGTTOU}) {
        struct sigaction now {};
        sigaction(signal, nullptr, &now);
        seen += now.sa_handler == SIG_IGN ? "I" : now.sa_handler == SIG_DFL ? "D" : "H";
      }
      return seen;
    };
    const std::string before = kinds();
    SignalDispositions dispositions;
    install_signal_handlers(dispositions);
    const std::string installed = kinds();
    restore_signal_dispositions(dispositions);
    return installed + " " + (kinds() == before ? "restored" : "changed");
  });
  EXPECT_EQ(child.finish(), "IIHIHHHDHH restored");
}

TEST(SignalsPosix, ABlockingReadReturnsEintrOnSigint) {
  Child child([](Child& self) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) == -1) return std::string("pipe");
    install();
    self.ready();
    char byte = 0;
    const ssize_t n = ::read(pipe_fds[0], &byte, 1);
    const bool interrupted = n == -1 && errno == EINTR;
    return std::string(interrupted ? "EINTR " : "read ") + pending();
  });
  ASSERT_TRUE(child.wait_ready());
  // A signal that comes before the read has begun is noted but cannot
  // break it; the next one does.
  for (int i = 0; i < 250 && !child.has_finished(20); ++i) ::kill(child.pid(), SIGINT);
  EXPECT_EQ(child.finish(), "EINTR pending=" + std::to_string(SIGINT));
}

TEST(SignalsPosix, AWriteToAReaderThatHasGoneFailsWithEpipe) {
  Child child([](Child&) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) == -1) return std::string("pipe");
    install();
    ::close(pipe_fds[0]);
    const ssize_t n = ::write(pipe_fds[1], "x", 1);
    const bool broken = n == -1 && errno == EPIPE;
    // The console ignores the failure and the program goes on.
    ::dup2(pipe_fds[1], STDOUT_FILENO);
    make_console()->write("screen text");
    return std::string(broken ? "EPIPE" : "no EPIPE");
  });
  int status = 0;
  EXPECT_EQ(child.finish(&status), "EPIPE");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

const std::string show_cursor = "\0337\033[r\0338\033[?25h";
const std::string hide_cursor = "\033[?25l";

// In a child on the terminal: the handlers in, the cursor hidden and the
// input in key modes, as a run in its key pause has them.
std::unique_ptr<Console> take_terminal() {
  install();
  auto console = make_console();
  console->hide_cursor();
  remember_modes(STDIN_FILENO);
  testing::set_key_modes(STDIN_FILENO);
  return console;
}

// Ready, then waits for the parent's go as the program's own waits do: a
// stop then is served at once.
void wait_for_go_in_a_blocking_call(Child& self) {
  self.ready();
  const BlockingCall waiting;
  self.wait_go();
}

// Waits until `child` has stopped, and holds that `signal` stopped it, so
// that a shell says why.
::testing::AssertionResult stopped_by(Child& child, int signal) {
  const int status = child.wait_stopped();
  if (!WIFSTOPPED(status)) return ::testing::AssertionFailure() << "not stopped: status " << status;
  if (WSTOPSIG(status) != signal) return ::testing::AssertionFailure() << "stopped by " << strsignal(WSTOPSIG(status));
  return ::testing::AssertionSuccess();
}

// A pty child with the cursor hidden and its input in key modes, waiting
// for the parent; `given_back` when the program has given the terminal back
// itself before the stop.
class StoppedOnATerminal : public ::testing::Test {
 protected:
  void start(bool given_back) {
    child_.reset();
    pty_ = std::make_unique<Pty>();
    found_ = modes_of(pty_->slave());
    child_ = std::make_unique<Child>(
        [given_back](Child& self) {
          // A group of its own under the test keeps it from being orphaned,
          // which would make the kernel discard the stop signal.
          ::setpgid(0, 0);
          const auto console = take_terminal();
          if (given_back) console->give_back();
          wait_for_go_in_a_blocking_call(self);
          return std::string("done");
        },
        pty_->slave(), pty_->slave());
    ASSERT_TRUE(child_->wait_ready());
  }

  bool has_found_modes() { return same_modes(found_, modes_of(pty_->slave())); }

  // Stopped by `signal` and continued: given back while stopped, taken again
  // after.
  void stop_and_continue(int signal) {
    start(false);
    ASSERT_TRUE(pty_->wait_for_output(hide_cursor));
    EXPECT_FALSE(has_found_modes());

    ASSERT_EQ(::kill(child_->pid(), signal), 0);
    ASSERT_TRUE(stopped_by(*child_, signal));
    // Written before the stop: there by now.
    ASSERT_TRUE(pty_->wait_for_output(hide_cursor + show_cursor));
    EXPECT_TRUE(has_found_modes());

    ASSERT_EQ(::kill(child_->pid(), SIGCONT), 0);
    ASSERT_TRUE(pty_->wait_for_output(hide_cursor + show_cursor + hide_cursor));
    EXPECT_FALSE(has_found_modes());

    child_->go();
    int status = 0;
    EXPECT_EQ(child_->finish(&status), "done");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(testing::printable(pty_->output()),
              testing::printable(hide_cursor + show_cursor + hide_cursor));
  }

  std::unique_ptr<Pty> pty_;
  termios found_{};
  std::unique_ptr<Child> child_;
};

TEST_F(StoppedOnATerminal, AStopGivesTheTerminalBackAndAContinueTakesItAgain) { stop_and_continue(SIGTSTP); }

// The terminal's own stops (a read or a mode change by a job in the
// background) are stops like SIGTSTP.
TEST_F(StoppedOnATerminal, SigttinAndSigttouStopAsSigtstpDoes) {
  for (const int signal : {SIGTTIN, SIGTTOU}) {
    SCOPED_TRACE(strsignal(signal));
    stop_and_continue(signal);
  }
}

TEST_F(StoppedOnATerminal, ATerminalGivenBackBeforeTheStopStaysGivenBack) {
  start(true);
  ASSERT_TRUE(pty_->wait_for_output(hide_cursor + show_cursor));
  ASSERT_EQ(::kill(child_->pid(), SIGTSTP), 0);
  ASSERT_TRUE(stopped_by(*child_, SIGTSTP));
  ASSERT_EQ(::kill(child_->pid(), SIGCONT), 0);
  child_->go();
  EXPECT_EQ(child_->finish(), "done");
  pty_->drain_output(50);
  EXPECT_EQ(testing::printable(pty_->output()), testing::printable(hide_cursor + show_cursor));
  EXPECT_TRUE(has_found_modes());
}

// A job stopped in front and continued behind (a shell's ^Z, then bg) does
// not take its terminal again under the shell's feet: it stays given back
// until it is continued in front, after the stop that its next read there
// raises (SIGTTIN).
TEST(StoppedInTheBackground, TheTerminalIsTakenAgainOnlyInFront) {
  Pty pty;
  Child leader(
      [](Child&) {
        // The terminal's session, as a shell's: it moves the terminal
        // between itself and the job.
        if (::setsid() == -1 || ::ioctl(STDIN_FILENO, TIOCSCTTY, 0) == -1) return std::string("setup");
        ::signal(SIGTTOU, SIG_IGN);
        const termios found = modes_of(STDIN_FILENO);
        auto given_back = [&found] { return same_modes(found, modes_of(STDIN_FILENO)); };
        Child job([](Child& self) {
          ::setpgid(0, 0);
          self.wait_go();  // in front now
          const auto console = take_terminal();
          wait_for_go_in_a_blocking_call(self);
          return std::string("done");
        });
        ::setpgid(job.pid(), job.pid());
        ::tcsetpgrp(STDIN_FILENO, job.pid());
        job.go();
        if (!job.wait_ready()) return std::string("job not ready");
        std::string seen;

        ::kill(job.pid(), SIGTSTP);
        int stopped = job.wait_stopped();
        seen += WIFSTOPPED(stopped) && WSTOPSIG(stopped) == SIGTSTP ? "stopped" : "not stopped";
        seen += given_back() ? " given back;" : " kept;";

        // Continued behind; the stop its read would raise comes after the
        // continue has been served.
        ::tcsetpgrp(STDIN_FILENO, ::getpgrp());
        ::kill(job.pid(), SIGCONT);
        ::kill(job.pid(), SIGTTIN);
        stopped = job.wait_stopped();
        seen += WIFSTOPPED(stopped) && WSTOPSIG(stopped) == SIGTTIN ? " behind, stopped" : " behind, not stopped";
        seen += given_back() ? " given back;" : " taken;";

        ::tcsetpgrp(STDIN_FILENO, job.pid());
        ::kill(job.pid(), SIGCONT);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (given_back() && std::chrono::steady_clock::now() < deadline) ::usleep(1000);
        seen += given_back() ? " in front, given back;" : " in front, taken;";
        job.go();
        return seen + " " + job.finish();
      },
      pty.slave(), pty.slave());
  EXPECT_EQ(leader.finish(), "stopped given back; behind, stopped given back; in front, taken; done");
  pty.drain_output(50);
  // Shown at the first stop, hidden again only in front.
  EXPECT_EQ(testing::printable(pty.output()), testing::printable(hide_cursor + show_cursor + hide_cursor));
}

// A busy main flow is not stopped in the middle of what it does: the stop
// waits until the flow asks for it (at its next step), then happens there.
TEST(StopWhileBusy, WaitsForTheMainFlowAndIsServedThere) {
  for (const int signal : {SIGTSTP, SIGTTIN, SIGTTOU}) {
    SCOPED_TRACE(strsignal(signal));
    Child child([signal](Child& self) {
      // Not orphaned, or the kernel would discard the stop.
      ::setpgid(0, 0);
      install();
      ::raise(signal);  // outside any blocking call
      std::string seen = stop_requested() ? "waiting" : "not waiting";
      seen += attention != 0 ? " attention" : " quiet";
      self.ready();
      stop_if_requested();  // stops here until SIGCONT
      seen += stop_requested() || attention != 0 ? " still" : " served";
      return seen;
    });
    ASSERT_TRUE(child.wait_ready());
    ASSERT_TRUE(stopped_by(child, signal));
    ASSERT_EQ(::kill(child.pid(), SIGCONT), 0);
    EXPECT_EQ(child.finish(), "waiting attention served");
  }
}

// A fault gives the terminal back from its own stack and ends the process by
// that signal: modes as found, the cursor shown and the scroll region reset.
class FaultOnATerminal : public ::testing::Test {
 protected:
  void crash_with(const std::function<void()>& fault) {
    found_ = modes_of(pty_.slave());
    Child child(
        [&fault](Child& self) {
          const auto console = take_terminal();
          self.ready();
          fault();
          return std::string("went on");
        },
        pty_.slave(), pty_.slave());
    EXPECT_TRUE(child.wait_ready());
    said_ = child.finish(&status_);
    pty_.drain_output(50);
  }

  // Modes as found, and the cursor shown after it was last hidden.
  void expect_given_back() {
    EXPECT_TRUE(same_modes(found_, modes_of(pty_.slave())));
    const std::string& out = pty_.output();
    EXPECT_TRUE(out.rfind(show_cursor) != std::string::npos && out.rfind(show_cursor) > out.rfind(hide_cursor))
        << testing::printable(out);
  }

  Pty pty_;
  termios found_{};
  int status_ = 0;
  std::string said_;
};

TEST_F(FaultOnATerminal, AFaultSentByAnotherProcess) {
  for (const int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS}) {
    SCOPED_TRACE(strsignal(signal));
    crash_with([signal] { ::kill(::getpid(), signal); });
    EXPECT_EQ(said_, "");
    EXPECT_TRUE(WIFSIGNALED(status_) && WTERMSIG(status_) == signal) << status_;
    expect_given_back();
  }
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

// A page that may not be touched: a real fault, which no sanitizer check
// sees coming.
volatile int* forbidden_page() {
  void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return page == MAP_FAILED ? nullptr : static_cast<volatile int*>(page);
}

// A sanitizer's own handler, there first, still gets the program's own
// fault, and reports it; without one the process dies by the signal.
TEST_F(FaultOnATerminal, AFaultOfTheProgramsOwn) {
  crash_with([] {
    if (volatile int* page = forbidden_page()) *page = 1;
  });
  EXPECT_EQ(said_, "");
  if (sanitized) {
    EXPECT_TRUE(WIFEXITED(status_) && WEXITSTATUS(status_) != 0) << status_;
  } else {
    EXPECT_TRUE(WIFSIGNALED(status_) && WTERMSIG(status_) == SIGSEGV) << status_;
  }
  expect_given_back();
}

// Recurses until the stack is gone; the depth check only hides that from
// the compiler.
int deeper(int n, int limit) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(n);
  if (n == limit) return frame[0];
  return deeper(n + 1, limit) + frame[0];
}
volatile int unreachable_depth = -1;

// The handler has a stack of its own: an overflowing one still gives back.
TEST_F(FaultOnATerminal, AStackOverflow) {
  if (sanitized) GTEST_SKIP() << "the sanitizer reports a stack overflow itself";
  crash_with([] { static_cast<void>(deeper(0, unreachable_depth)); });
  EXPECT_TRUE(WIFSIGNALED(status_) && WTERMSIG(status_) == SIGSEGV) << status_;
  expect_given_back();
}

}  // namespace
}  // namespace cb::platform::posix
