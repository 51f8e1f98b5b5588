// The process-wide record of the terminals the program changed, and of the
// screen's cursor. The SIGTSTP and fault handlers are the only other readers;
// every change made from the main flow happens with those signals blocked, so
// a handler never sees a slot half written.
#include "platform/posix/terminal_state.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <initializer_list>

#include "platform/posix/background.h"
#include "platform/posix/retry.h"

namespace cb::platform::posix {
namespace {

// Standard input and the three printer ports, with room to spare.
constexpr int slot_count = 8;

struct Slot {
  int fd = -1;
  bool in_use = false;
  bool given_back = false;  // the original modes are set now
  bool stop_given = false;  // given back by the stop handler, to be retaken
  termios original{};
  termios changed{};
};

struct TerminalState {
  Slot slots[slot_count];
  bool cursor_hidden = false;      // the program hides it
  bool cursor_shown = false;       // shown again by a give-back
  bool cursor_stop_given = false;  // shown by the stop handler, to be hidden
};

TerminalState state;

constexpr char show_cursor[] = "\0337\033[r\0338\033[?25h";
constexpr char hide_cursor[] = "\033[?25l";

// A fault of the program's own cannot come from these few lines; blocked,
// one sent by another process waits until the slots are whole. With SIGTTOU
// held back the terminal also lets a process in the background give back
// its modes, instead of stopping it.
class HandlersBlocked {
 public:
  HandlersBlocked() {
    sigset_t readers;
    sigemptyset(&readers);
    for (const int signal : {SIGTSTP, SIGTTIN, SIGTTOU, SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS}) {
      sigaddset(&readers, signal);
    }
    sigprocmask(SIG_BLOCK, &readers, &previous_);
  }
  ~HandlersBlocked() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  HandlersBlocked(const HandlersBlocked&) = delete;
  HandlersBlocked& operator=(const HandlersBlocked&) = delete;

 private:
  sigset_t previous_{};
};


// Waits until the output already queued has left, so that no byte is sent
// under the other modes. A signal that interrupts the wait (a printer stuck
// off line, and the user insisting) sets them at once instead: the wait is
// given up, not retried.
void set_modes(int fd, const termios& modes, int when = TCSADRAIN) {
  if (::tcsetattr(fd, when, &modes) == -1 && errno == EINTR) {
    ::tcsetattr(fd, TCSANOW, &modes);
  }
}

Slot* find_slot(int fd) {
  for (Slot& slot : state.slots) {
    if (slot.in_use && slot.fd == fd) return &slot;
  }
  return nullptr;
}

void give_back_cursor(bool for_stop) {
  if (!state.cursor_hidden || state.cursor_shown) return;
  write_screen(show_cursor, sizeof show_cursor - 1);
  state.cursor_shown = true;
  state.cursor_stop_given = for_stop;
}

// In the background the terminal stays given back until the process is in
// front again and stopped and continued once more (SIGTTIN, SIGTTOU).
void retake_cursor() {
  if (!state.cursor_hidden || !state.cursor_shown || in_background(STDOUT_FILENO)) return;
  write_screen(hide_cursor, sizeof hide_cursor - 1);
  state.cursor_shown = false;
  state.cursor_stop_given = false;
}

void give_back_slot(Slot& slot, bool for_stop, int when = TCSADRAIN) {
  if (!slot.in_use || slot.given_back) return;
  termios current{};
  if (::tcgetattr(slot.fd, &current) == 0) slot.changed = current;
  set_modes(slot.fd, slot.original, when);
  slot.given_back = true;
  slot.stop_given = for_stop;
}

void retake_slot(Slot& slot) {
  if (!slot.in_use || !slot.given_back || in_background(slot.fd)) return;
  set_modes(slot.fd, slot.changed);
  slot.given_back = false;
  slot.stop_given = false;
}

// `when`: TCSANOW where nothing may wait for queued output (a crash).
void give_back_everything(bool for_stop, int when = TCSADRAIN) {
  give_back_cursor(for_stop);
  for (Slot& slot : state.slots) give_back_slot(slot, for_stop, when);
}

}  // namespace

// Errors are ignored: there is nobody left to tell on these paths. The
// handlers call this, and retry_while is safe there: it marks no blocking
// call and keeps no state.
void write_screen(const char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t n = retry_while(no_terminating_signal, [&] { return ::write(STDOUT_FILENO, bytes, count); });
    if (n > 0) {
      bytes += n;
      count -= static_cast<std::size_t>(n);
    } else if (n == -1 && errno == EAGAIN) {
      pollfd out{STDOUT_FILENO, POLLOUT, 0};
      if (::poll(&out, 1, 1000) <= 0) return;
    } else {
      return;
    }
  }
}

bool remember_modes(int fd) {
  if (fd < 0) return false;
  HandlersBlocked blocked;
  if (Slot* slot = find_slot(fd)) {
    // Given back, it has its original modes again; the caller is about to
    // change them, and the next give-back must undo that.
    slot->given_back = false;
    slot->stop_given = false;
    return true;
  }
  for (Slot& slot : state.slots) {
    if (slot.in_use) continue;
    termios found{};
    if (::tcgetattr(fd, &found) == -1) return false;
    slot.fd = fd;
    slot.original = found;
    slot.changed = found;
    slot.given_back = false;
    slot.stop_given = false;
    slot.in_use = true;
    return true;
  }
  return false;
}

void restore_modes(int fd) {
  HandlersBlocked blocked;
  Slot* slot = find_slot(fd);
  if (slot == nullptr) return;
  if (!slot->given_back) set_modes(fd, slot->original);
  slot->in_use = false;
  slot->fd = -1;
}

void note_cursor_hidden(bool hidden) {
  HandlersBlocked blocked;
  state.cursor_hidden = hidden;
  state.cursor_shown = false;
  state.cursor_stop_given = false;
}

void give_back_all() {
  HandlersBlocked blocked;
  give_back_everything(false);
}

void retake_all() {
  HandlersBlocked blocked;
  for (Slot& slot : state.slots) retake_slot(slot);
  retake_cursor();
}

void give_back_for_stop() { give_back_everything(true); }

void give_back_at_once() {
  // SIGTTOU held back, so that a crash in the background gives the terminal
  // back too, not a second stop.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTTIN);
  sigaddset(&stops, SIGTTOU);
  sigprocmask(SIG_BLOCK, &stops, nullptr);
  // A printer stuck off line must not hold a crashed process.
  give_back_everything(false, TCSANOW);
}

void retake_after_stop() {
  for (Slot& slot : state.slots) {
    if (slot.stop_given) retake_slot(slot);
  }
  if (state.cursor_stop_given) retake_cursor();
}

}  // namespace cb::platform::posix
