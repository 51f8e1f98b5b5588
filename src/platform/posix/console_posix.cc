// Standard input and output, and the terminal behind them.
//
// Modes are changed only for the moment of a cursor-position question or a
// key pause, through terminal_state, so that a signal can give them back.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/posix/background.h"
#include "platform/posix/posix.h"
#include "platform/posix/retry.h"
#include "platform/posix/signal_flag.h"
#include "platform/posix/signals_posix.h"
#include "platform/posix/terminal_state.h"

namespace cb::platform::posix {
namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned char escape = 0x1B;
// How long a terminal may take to answer a cursor-position question.
constexpr auto report_time_out = std::chrono::milliseconds(200);
// How long after the question a late answer (a slow remote link) is still
// waited for when the program ends.
constexpr auto late_report_limit = std::chrono::milliseconds(1000);
// The longest gap between the bytes of one key.
constexpr auto key_gap = std::chrono::milliseconds(50);
// How long the pause waits for the SIGHUP of a terminal that went away: the
// system sends it once the terminal's session leader has gone, just after
// the reads come back empty.
constexpr auto hang_up_wait = std::chrono::milliseconds(1000);

bool same_terminal(int a, int b) {
  struct stat sa {};
  struct stat sb {};
  if (::fstat(a, &sa) == -1 || ::fstat(b, &sb) == -1) return false;
  return S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode) && sa.st_rdev == sb.st_rdev;
}

// Non-canonical, no echo, one byte at a time. Signal keys stay on, so that
// Ctrl-C still ends the run.
bool take_input_modes() {
  if (!remember_modes(STDIN_FILENO)) return false;
  termios modes{};
  if (::tcgetattr(STDIN_FILENO, &modes) == -1) {
    restore_modes(STDIN_FILENO);
    return false;
  }
  modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  if (retry_after_signal([&] { return ::tcsetattr(STDIN_FILENO, TCSANOW, &modes); }) == -1) {
    restore_modes(STDIN_FILENO);
    return false;
  }
  return true;
}

bool input_pending(int fd) {
  int count = 0;
  return ::ioctl(fd, FIONREAD, &count) == 0 && count > 0;
}

// Polls, then reads the byte that poll found; polls again when another
// reader of the terminal took it first. The answer of the call that ended it.
ssize_t poll_then_read(int fd, Clock::time_point deadline, unsigned char& byte) {
  for (;;) {
    const int ready = poll_before(fd, POLLIN, deadline);
    if (ready <= 0) return ready;
    const ssize_t n = ::read(fd, &byte, 1);
    if (n != -1 || errno != EAGAIN) return n;
  }
}

// One byte, waiting no later than `deadline`; nothing on time-out, end of
// input, error or a terminating signal.
std::optional<unsigned char> read_byte_before(int fd, Clock::time_point deadline) {
  unsigned char byte = 0;
  // After a signal both are tried again, within the same deadline.
  if (retry_while(no_terminating_signal, [&] { return poll_then_read(fd, deadline, byte); }) == 1) return byte;
  return std::nullopt;
}

// The terminal has hung up: its reads end (0 or EIO) and its modes can no
// longer be read.
bool hung_up(int fd) {
  termios modes{};
  return ::tcgetattr(fd, &modes) == -1 && errno == EIO;
}

// A terminal that went away ends the run by its SIGHUP, not as if a key had
// been pressed: waits a moment for the signal, which may come just after.
void wait_for_hang_up_signal() {
  const sigset_t terminating = terminating_signals();
  sigset_t previous;
  ::sigprocmask(SIG_BLOCK, &terminating, &previous);
  const auto deadline = Clock::now() + hang_up_wait;
  // Blocked while the flag is looked at; ppoll lets them in while it waits.
  while (pending_terminating_signal() == 0) {
    const auto left = std::chrono::ceil<std::chrono::nanoseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    const timespec wait{static_cast<time_t>(seconds.count()), static_cast<long>((left - seconds).count())};
    if (::ppoll(nullptr, 0, &wait, &previous) == 0) break;
  }
  ::sigprocmask(SIG_SETMASK, &previous, nullptr);
}

// One byte; nothing at the end of input, an error or a terminating signal.
std::optional<unsigned char> read_byte(int fd) {
  unsigned char byte = 0;
  bool interrupted = false;
  const ssize_t n = retry_after_signal(
      [&]() -> ssize_t {
        // A terminal left non-blocking by whoever shares it: its key is
        // waited for in poll.
        for (;;) {
          const ssize_t got = ::read(fd, &byte, 1);
          if (got != -1 || errno != EAGAIN) return got;
          pollfd in{fd, POLLIN, 0};
          if (::poll(&in, 1, -1) == -1) return -1;
        }
      },
      &interrupted);
  if (n == 1) return byte;
  if (!interrupted && (n == 0 || errno == EIO)) wait_for_hang_up_signal();
  return std::nullopt;
}

// Picks the answer ESC [ row ; column R out of the input. An answer that
// cannot be a cursor place is dropped as well; every other byte was typed,
// and is kept in order to be given back.
class CursorReportScanner {
 public:
  // True once an answer with a cursor place has been taken.
  bool take(unsigned char c) {
    if (c == escape) {
      abandon();
      candidate_.push_back(static_cast<char>(c));
      step_ = Step::after_escape;
      return false;
    }
    const bool digit = c >= '0' && c <= '9';
    if (step_ == Step::after_escape && c == '[') {
      candidate_.push_back(static_cast<char>(c));
      step_ = Step::parameters;
      row_ = column_ = Number{};
      after_semicolon_ = false;
      return false;
    }
    if (step_ == Step::parameters && (digit || (c == ';' && !after_semicolon_))) {
      candidate_.push_back(static_cast<char>(c));
      if (c == ';') {
        after_semicolon_ = true;
      } else {
        (after_semicolon_ ? column_ : row_).add(c);
      }
      return false;
    }
    if (step_ == Step::parameters && c == 'R') {
      candidate_.clear();
      step_ = Step::outside;
      if (!after_semicolon_ || !row_.usable() || !column_.usable()) return false;
      place_ = CursorPlace{row_.value, column_.value};
      return true;
    }
    abandon();
    typed_.push_back(static_cast<char>(c));
    return false;
  }

  std::optional<CursorPlace> place() const { return place_; }

  // What was typed, an answer cut short included.
  const std::string& typed() {
    abandon();
    return typed_;
  }

 private:
  enum class Step { outside, after_escape, parameters };

  struct Number {
    static constexpr int most_digits = 5;
    int value = 0;
    int digits = 0;
    void add(unsigned char c) {
      // One digit past the most is counted, so the number is known too long.
      if (digits > most_digits) return;
      value = value * 10 + (c - '0');
      ++digits;
    }
    bool usable() const { return digits > 0 && digits <= most_digits && value > 0; }
  };

  void abandon() {
    typed_ += candidate_;
    candidate_.clear();
    step_ = Step::outside;
  }

  Step step_ = Step::outside;
  Number row_;
  Number column_;
  bool after_semicolon_ = false;
  std::string candidate_;
  std::string typed_;
  std::optional<CursorPlace> place_;
};

// Reads until the answer has come or the deadline has passed.
void scan_for_cursor_report(int fd, Clock::time_point deadline, CursorReportScanner& scanner) {
  for (;;) {
    const auto byte = read_byte_before(fd, deadline);
    if (!byte || scanner.take(*byte)) return;
  }
}

// Typed input that had to be read to find the answer goes back where it
// was. A system that refuses to insert input (TIOCSTI switched off for
// unprivileged programs) loses it.
void give_back_typed(int fd, const std::string& typed) {
  for (const char c : typed) {
    if (::ioctl(fd, TIOCSTI, &c) == -1) return;
  }
}

// After the first byte of a key: the rest of an escape sequence (arrows,
// function keys) or of a UTF-8 character, and nothing of the next key.
void drain_rest_of_key(int fd, unsigned char first) {
  const auto next = [fd] { return read_byte_before(fd, Clock::now() + key_gap); };
  if (first == escape) {
    const auto second = next();
    if (!second) return;  // the Escape key itself
    if (*second == 'O') {
      next();  // SS3: one final byte
    } else if (*second == '[') {
      auto byte = next();
      if (byte && *byte == '[') {
        next();  // the Linux console's F1 to F5: ESC [ [ letter
        return;
      }
      // Parameters and intermediates up to the final byte.
      for (int count = 0; byte && count < 32; ++count) {
        if (*byte >= 0x40 && *byte <= 0x7E) return;
        byte = next();
      }
    }
    return;  // anything else: Alt with a key, two bytes
  }
  int continuation = 0;
  if (first >= 0xC0 && first < 0xE0) {
    continuation = 1;
  } else if (first >= 0xE0 && first < 0xF0) {
    continuation = 2;
  } else if (first >= 0xF0 && first < 0xF8) {
    continuation = 3;
  }
  for (int i = 0; i < continuation; ++i) {
    if (!next()) return;
  }
}

class PosixConsole final : public Console {
 public:
  // A job started in the background has no keyboard: its standard input does
  // not count as the console's, so there is no cursor question and no key
  // pause (reading or setting the terminal's modes would stop it).
  PosixConsole()
      : input_terminal_(::isatty(STDIN_FILENO) == 1 && !in_background(STDIN_FILENO)),
        output_terminal_(::isatty(STDOUT_FILENO) == 1) {}

  bool input_is_terminal() override { return input_terminal_; }
  bool output_is_terminal() override { return output_terminal_; }

  std::optional<TerminalSize> size() override {
    if (!output_terminal_) return std::nullopt;
    winsize ws{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == -1 || ws.ws_row == 0 || ws.ws_col == 0) {
      return std::nullopt;
    }
    return TerminalSize{ws.ws_row, ws.ws_col};
  }

  std::optional<CursorPlace> cursor_place() override {
    if (!input_terminal_ || !output_terminal_) return std::nullopt;
    if (!same_terminal(STDIN_FILENO, STDOUT_FILENO) || in_background(STDIN_FILENO)) {
      return std::nullopt;
    }
    if (!take_input_modes()) return std::nullopt;
    // Keys typed ahead would stand before the answer; rather not know the
    // cursor.
    if (input_pending(STDIN_FILENO)) {
      restore_modes(STDIN_FILENO);
      return std::nullopt;
    }
    write("\033[6n");
    asked_at_ = Clock::now();
    CursorReportScanner scanner;
    scan_for_cursor_report(STDIN_FILENO, asked_at_ + report_time_out, scanner);
    give_back_typed(STDIN_FILENO, scanner.typed());
    if (!scanner.place()) {
      // The modes stay (no echo) until the answer is taken: echoed, it
      // would stand on the screen.
      answer_outstanding_ = true;
      return std::nullopt;
    }
    restore_modes(STDIN_FILENO);
    return scanner.place();
  }

  void write(std::string_view bytes) override {
    while (!bytes.empty()) {
      bool interrupted = false;
      const ssize_t n = retry_after_signal(
          [&] { return ::write(STDOUT_FILENO, bytes.data(), bytes.size()); }, &interrupted);
      if (n > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
        // Cut short by a terminating signal: the run ends now.
        if (!bytes.empty() && pending_terminating_signal() != 0) return;
      } else if (n == -1 && errno == EAGAIN && !interrupted) {
        // Standard output left non-blocking by whoever shares it.
        pollfd out{STDOUT_FILENO, POLLOUT, 0};
        if (retry_after_signal([&] { return ::poll(&out, 1, -1); }, &interrupted) == -1) return;
      } else {
        return;
      }
    }
  }

  void hide_cursor() override {
    if (!output_terminal_) return;
    // Noted first: a stop in between shows it, and the write hides it again.
    note_cursor_hidden(true);
    write("\033[?25l");
  }

  void give_back() override { give_back_all(); }

  void take_again() override { retake_all(); }

  void take_late_cursor_report(bool wait) override {
    if (!answer_outstanding_) return;
    answer_outstanding_ = false;
    CursorReportScanner scanner;
    scan_for_cursor_report(STDIN_FILENO, wait ? asked_at_ + late_report_limit : Clock::now(),
                           scanner);
    // What was typed before the answer goes back behind what is still
    // waiting unless that is read too.
    if (!scanner.typed().empty()) scan_for_cursor_report(STDIN_FILENO, Clock::now(), scanner);
    give_back_typed(STDIN_FILENO, scanner.typed());
    restore_modes(STDIN_FILENO);
  }

  void discard_typed_input() override {
    // A run sent to the background since its start stops here (SIGTTOU)
    // until it is in front again: only then are the terminal's modes its
    // own to remember for the pause, not its shell's.
    if (input_terminal_) retry_after_signal([] { return ::tcflush(STDIN_FILENO, TCIFLUSH); });
  }

  void wait_for_key() override {
    if (!input_terminal_) return;
    if (!take_input_modes()) {
      if (hung_up(STDIN_FILENO)) wait_for_hang_up_signal();
      return;
    }
    if (const auto first = read_byte(STDIN_FILENO)) drain_rest_of_key(STDIN_FILENO, *first);
    restore_modes(STDIN_FILENO);
  }

 private:
  bool input_terminal_;
  bool output_terminal_;
  bool answer_outstanding_ = false;  // asked, and the answer not taken yet
  Clock::time_point asked_at_{};
};

}  // namespace

std::unique_ptr<Console> make_console() {
  // A standard handle left closed by the caller would be the number that the
  // printer's file gets next, and screen text and reports would be printed.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      const int null = ::open("/dev/null", O_RDWR | O_NOCTTY);
      if (null != -1 && null != fd) ::close(null);
    }
  }
  return std::make_unique<PosixConsole>();
}

}  // namespace cb::platform::posix
