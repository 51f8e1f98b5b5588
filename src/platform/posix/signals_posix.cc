// Signal handlers. They do nothing that is not async-signal-safe: the
// terminating ones only note the signal, which reaches the main flow through
// the EINTR of its blocking calls; the stop and fault handlers give the
// terminal back through the fixed slots of terminal_state.
#include "platform/posix/signals_posix.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>

#include "platform/posix/signal_flag.h"
#include "platform/posix/terminal_state.h"

namespace cb::platform::posix {
namespace {

// What the handlers change; nothing else is shared with them.
volatile std::sig_atomic_t caught_signal = 0;
volatile std::sig_atomic_t caught_count = 0;
// Where the handlers note that a signal waits for the main flow: a flag of
// the platform's own until the run gives its own (keep_attention_in).
volatile std::sig_atomic_t own_attention = 0;
std::atomic<volatile std::sig_atomic_t*> attention{&own_attention};
static_assert(std::atomic<volatile std::sig_atomic_t*>::is_always_lock_free,
              "read by the handlers");

void set_attention(std::sig_atomic_t value) noexcept { *attention.load() = value; }
volatile std::sig_atomic_t stop_waiting = 0;  // the stop signal that waits, or 0
volatile std::sig_atomic_t in_blocking_call = 0;
// The dispositions found at start, by signal number: given back before
// another program takes over, and what a fault of the program's own is
// handed on to. Static, as the fault stack below: start-up must not take
// more memory for them.
struct sigaction found_dispositions[NSIG];

enum class Role : unsigned char {
  left,       // SIGKILL, SIGSTOP, and those whose default does not end the process
  ignored,    // a write fails with an error instead
  defaulted,  // SIGCHLD: an ignored one would let the system reap the spooler
  terminate,  // noted for the main flow, which ends the run by it
  stop,       // SIGTSTP, SIGTTIN, SIGTTOU
  fault,      // the program itself went wrong
};

Role role_of(int signal) {
  switch (signal) {
    case SIGPIPE:
    case SIGXFSZ: return Role::ignored;
    case SIGCHLD: return Role::defaulted;
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU: return Role::stop;
    case SIGSEGV:
    case SIGBUS:
    case SIGILL:
    case SIGFPE:
    case SIGABRT:
    case SIGSYS: return Role::fault;
    case SIGHUP:
    case SIGINT:
    case SIGQUIT:
    case SIGTERM:
    case SIGTRAP:
    case SIGUSR1:
    case SIGUSR2:
    case SIGALRM:
    case SIGVTALRM:
    case SIGPROF:
    case SIGIO:
    case SIGPWR:
    case SIGXCPU:
#ifdef SIGSTKFLT
    case SIGSTKFLT:
#endif
      return Role::terminate;
    default: break;
  }
  // The C library keeps the lowest real-time signals for itself.
  if (signal >= SIGRTMIN && signal <= SIGRTMAX) return Role::terminate;
  return Role::left;
}

void on_terminating_signal(int signal) {
  // The first one decides how the run ends.
  if (caught_signal == 0) caught_signal = signal;
  if (caught_count < 2) caught_count = caught_count + 1;
  set_attention(1);
}

// The three stop signals, held back while the terminal is given back and
// taken again: a background process may then set its terminal's modes and
// write to it without raising SIGTTOU once more, and no stop runs into
// another.
sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigaddset(&set, SIGTTIN);
  sigaddset(&set, SIGTTOU);
  return set;
}

// Gives the terminal back, stops by `signal` (so that the shell tells why)
// until SIGCONT and takes the terminal again. Called from the stop handler
// or from the main flow.
void stop_process(int signal) {
  const sigset_t stops = stop_signals();
  sigset_t previous;
  sigprocmask(SIG_BLOCK, &stops, &previous);
  give_back_for_stop();

  struct sigaction stop_default {};
  stop_default.sa_handler = SIG_DFL;
  sigemptyset(&stop_default.sa_mask);
  struct sigaction mine {};
  sigaction(signal, &stop_default, &mine);

  raise(signal);  // pending while blocked
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);  // the process stops here until SIGCONT
  sigprocmask(SIG_BLOCK, &only, nullptr);

  sigaction(signal, &mine, nullptr);
  retake_after_stop();
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

void on_stop_signal(int signal) {
  const int saved_errno = errno;
  // A main flow waiting in a system call may wait for long: stop now. A busy
  // one reaches its next step soon and writes its finished lines first.
  if (in_blocking_call != 0) {
    stop_process(signal);
  } else {
    stop_waiting = signal;
    set_attention(1);
  }
  errno = saved_errno;
}

bool is_handler(const struct sigaction& action) {
  return action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN;
}

// Memory may be damaged: nothing of the run is trusted but the fixed slots
// of the terminal state. The printer's buffer is not written.
void on_fault(int signal, siginfo_t* info, void*) {
  give_back_at_once();
  const bool sent = info == nullptr || info->si_code <= 0;  // kill, raise, abort
  const struct sigaction& found = found_dispositions[signal];
  if (!sent && is_handler(found)) {
    // A handler that was there first (a sanitizer's) gets the fault when
    // the instruction faults again, on return.
    sigaction(signal, &found, nullptr);
    return;
  }
  end_by_signal(signal);
}

struct sigaction action_for(Role role) {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocking call must come back with EINTR
  switch (role) {
    case Role::ignored: action.sa_handler = SIG_IGN; break;
    case Role::defaulted: action.sa_handler = SIG_DFL; break;
    case Role::stop: action.sa_handler = on_stop_signal; break;
    case Role::terminate: action.sa_handler = on_terminating_signal; break;
    case Role::fault:
      action.sa_sigaction = on_fault;
      action.sa_flags = SA_SIGINFO | SA_ONSTACK;
      break;
    case Role::left: break;
  }
  return action;
}

// The stack the fault handler runs on when none was set up before, so that
// a crash from a stack overflow still gives the terminal back. Static, not
// allocated: start-up must not need more memory for it.
alignas(16) unsigned char fault_stack[64 * 1024];

void set_up_fault_stack() {
  stack_t current{};
  if (sigaltstack(nullptr, &current) == -1 || (current.ss_flags & SS_DISABLE) == 0) return;
  stack_t mine{};
  mine.ss_sp = fault_stack;
  mine.ss_size = sizeof fault_stack;
  sigaltstack(&mine, nullptr);
}

}  // namespace

int pending_terminating_signal() noexcept { return caught_signal; }

int terminating_signals_caught() noexcept { return caught_count; }

void keep_attention_in(volatile std::sig_atomic_t& flag) noexcept {
  // A signal noted in the old flag while the new one takes over is not lost.
  volatile std::sig_atomic_t* const old = attention.exchange(&flag);
  if (old != &flag && *old != 0) flag = 1;
}

bool stop_requested() noexcept { return stop_waiting != 0; }

void stop_if_requested() noexcept {
  const int signal = stop_waiting;
  if (signal == 0) return;
  stop_waiting = 0;
  if (caught_signal == 0) set_attention(0);
  // A stop that arrives from here on is served by its handler.
  in_blocking_call = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  stop_process(signal);
  in_blocking_call = 0;
}

BlockingCall::BlockingCall() noexcept {
  in_blocking_call = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (const int signal = stop_waiting; signal != 0) {
    stop_waiting = 0;
    if (caught_signal == 0) set_attention(0);
    stop_process(signal);
  }
}

BlockingCall::~BlockingCall() {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  in_blocking_call = 0;
}

sigset_t terminating_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal = 1; signal < NSIG; ++signal) {
    if (role_of(signal) == Role::terminate) sigaddset(&set, signal);
  }
  return set;
}

void install_signal_handlers(SignalDispositions& dispositions) {
  if (!dispositions.installed) {
    sigemptyset(&dispositions.changed);
    set_up_fault_stack();
  }
  for (int signal = 1; signal < NSIG; ++signal) {
    const Role role = role_of(signal);
    if (role == Role::left) continue;
    struct sigaction& found = found_dispositions[signal];
    if (!dispositions.installed && sigaction(signal, nullptr, &found) == -1) continue;
    // Whoever started us asked for this one to be ignored.
    if (role != Role::ignored && role != Role::defaulted && found.sa_handler == SIG_IGN) continue;
    const struct sigaction action = action_for(role);
    if (sigaction(signal, &action, nullptr) == 0) sigaddset(&dispositions.changed, signal);
  }
  dispositions.installed = true;
}

void restore_signal_dispositions(SignalDispositions& dispositions) {
  if (!dispositions.installed) return;
  for (int signal = 1; signal < NSIG; ++signal) {
    if (sigismember(&dispositions.changed, signal) == 1) {
      sigaction(signal, &found_dispositions[signal], nullptr);
    }
  }
  sigemptyset(&dispositions.changed);
  dispositions.installed = false;
}

void end_by_signal(int signal) {
  if (signal > 0 && signal < NSIG) {
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal, &default_action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
  }
  // A signal whose default action does not end the process.
  _exit(signal > 0 && signal < 128 ? 128 + signal : 255);
}

}  // namespace cb::platform::posix
