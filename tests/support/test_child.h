// For the tests of the real console, process and signals: a pseudo-terminal
// and a forked child that runs a piece of the platform with it as its
// standard input and output. The child reports in text; assertions stay in
// the parent.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace cb::platform::posix::testing {

inline void write_fully(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n == -1 && errno != EINTR) {
      throw std::runtime_error(std::string("write: ") + std::strerror(errno));
    }
  }
}

// Reads what is there within `time_out_ms`, waiting for a first byte; appends it.
inline bool read_some(int fd, std::string& into, int time_out_ms) {
  pollfd in{fd, POLLIN, 0};
  if (::poll(&in, 1, time_out_ms) <= 0) return false;
  char buffer[4096];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n <= 0) return false;
  into.append(buffer, static_cast<std::size_t>(n));
  return true;
}

// Bytes as a test message can show them.
inline std::string printable(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string shown;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      shown += c;
    } else {
      shown += "\\x";
      shown += digits[byte >> 4];
      shown += digits[byte & 0xF];
    }
  }
  return shown;
}

inline bool same_modes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

inline termios modes_of(int fd) {
  termios modes{};
  if (::tcgetattr(fd, &modes) == -1) throw std::runtime_error("tcgetattr");
  return modes;
}

// Non-canonical, no echo: what the console sets for a key or a cursor report.
inline void set_key_modes(int fd) {
  termios modes = modes_of(fd);
  modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  ::tcsetattr(fd, TCSANOW, &modes);
}

// Everything still waiting in a terminal's input, read without waiting.
inline std::string unread_input(int fd) {
  termios modes = modes_of(fd);
  const termios saved = modes;
  modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  modes.c_cc[VMIN] = 0;
  modes.c_cc[VTIME] = 0;
  ::tcsetattr(fd, TCSANOW, &modes);
  std::string bytes;
  while (read_some(fd, bytes, 0)) {
  }
  ::tcsetattr(fd, TCSANOW, &saved);
  return bytes;
}

// A pseudo-terminal pair. The slave is opened here without becoming a
// controlling terminal; the master plays the terminal and its user.
class Pty {
 public:
  Pty() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ == -1 || ::grantpt(master_) == -1 || ::unlockpt(master_) == -1) {
      throw std::runtime_error("posix_openpt");
    }
    const char* name = ::ptsname(master_);
    if (name == nullptr) throw std::runtime_error("ptsname");
    slave_ = ::open(name, O_RDWR | O_NOCTTY);
    if (slave_ == -1) throw std::runtime_error("open slave");
  }
  ~Pty() {
    if (slave_ != -1) ::close(slave_);
    if (master_ != -1) ::close(master_);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  int master() const { return master_; }
  int slave() const { return slave_; }

  void set_size(unsigned short rows, unsigned short columns) {
    winsize ws{};
    ws.ws_row = rows;
    ws.ws_col = columns;
    ::ioctl(slave_, TIOCSWINSZ, &ws);
  }

  // Keys typed on the terminal.
  void type(std::string_view bytes) { write_fully(master_, bytes); }

  // The terminal goes away (its window closed): the slave hangs up.
  void close_master() {
    if (master_ != -1) ::close(master_);
    master_ = -1;
  }

  // Reads the terminal's output until `wanted` has appeared after `from`;
  // false after five seconds without it.
  bool wait_for_output(std::string_view wanted, std::size_t from = 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (output_.find(wanted, from) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      read_some(master_, output_, 50);
    }
    return true;
  }
  // Collects what the terminal shows during `ms` milliseconds.
  void drain_output(int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) read_some(master_, output_, 10);
  }
  const std::string& output() const { return output_; }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string output_;
};

// A forked child running `body` with the given standard input and output
// (-1 keeps the test's own). What the body returns comes back from finish().
class Child {
 public:
  using Body = std::function<std::string(Child&)>;

  Child(const Body& body, int in = -1, int out = -1) {
    int report[2];
    int ready[2];
    int go[2];
    // Close-on-exec: a program the child starts must not hold the report open.
    if (::pipe2(report, O_CLOEXEC) == -1 || ::pipe2(ready, O_CLOEXEC) == -1 ||
        ::pipe2(go, O_CLOEXEC) == -1) {
      throw std::runtime_error("pipe");
    }
    pid_ = ::fork();
    if (pid_ == -1) throw std::runtime_error("fork");
    if (pid_ == 0) {
      ::close(report[0]);
      ::close(ready[0]);
      ::close(go[1]);
      ready_ = ready[1];
      go_ = go[0];
      if (in != -1) ::dup2(in, STDIN_FILENO);
      if (out != -1) ::dup2(out, STDOUT_FILENO);
      std::string said;
      try {
        said = body(*this);
      } catch (...) {
        ::_exit(97);
      }
      write_fully(report[1], said);
      ::_exit(0);
    }
    ::close(report[1]);
    ::close(ready[1]);
    ::close(go[0]);
    report_ = report[0];
    ready_ = ready[0];
    go_ = go[1];
  }
  ~Child() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(report_);
    ::close(ready_);
    ::close(go_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }

  // In the child: tells the parent it has got so far.
  void ready() { write_fully(ready_, "r"); }
  // In the child: waits for the parent's go.
  void wait_go() {
    char c = 0;
    while (::read(go_, &c, 1) == -1 && errno == EINTR) {
    }
  }

  // In the parent: waits for ready(); false after five seconds.
  bool wait_ready() {
    std::string got;
    return read_some(ready_, got, 5000);
  }
  void go() { write_fully(go_, "g"); }

  // In the parent: whether the child has finished its body within `ms`.
  bool has_finished(int ms) {
    pollfd in{report_, POLLIN, 0};
    return ::poll(&in, 1, ms) > 0;
  }

  // In the parent: waits until the child stops; its wait status.
  // In the parent: waits until the child stops (or ends); a child that has
  // not stopped after ten seconds is killed.
  int wait_stopped() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (::waitpid(pid_, &status, WUNTRACED | WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      ::usleep(1000);
    }
    return status;
  }

  // In the parent: the child's report and its wait status. A child that has
  // not finished after ten seconds is killed.
  std::string finish(int* status = nullptr) {
    std::string said;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      pollfd in{report_, POLLIN, 0};
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        break;
      }
      if (::poll(&in, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(report_, buffer, sizeof buffer);
      if (n <= 0) break;
      said.append(buffer, static_cast<std::size_t>(n));
    }
    int got = 0;
    ::waitpid(pid_, &got, 0);
    reaped_ = true;
    if (status != nullptr) *status = got;
    return said;
  }

 private:
  pid_t pid_ = -1;
  int report_ = -1;
  int ready_ = -1;
  int go_ = -1;
  bool reaped_ = false;
};

}  // namespace cb::platform::posix::testing
