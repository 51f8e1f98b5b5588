// Signal handlers. They do nothing that is not async-signal-safe: the
// terminating ones only note the signal, which reaches the main flow through
// the EINTR of its blocking calls; the stop handler gives the terminal back
// through the fixed slots of terminal_state.
#include "platform/posix/signals_posix.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <atomic>
#include <csignal>
#include <cstddef>
#include <iterator>

#include "platform/posix/signal_flag.h"
#include "platform/posix/terminal_state.h"

namespace cb::platform::posix {
namespace {

// What the handlers change; nothing else is shared with them.
volatile std::sig_atomic_t caught_signal = 0;
volatile std::sig_atomic_t caught_count = 0;
volatile std::sig_atomic_t attention = 0;
volatile std::sig_atomic_t stop_waiting = 0;
volatile std::sig_atomic_t in_blocking_call = 0;

// Order of SignalDispositions::found.
constexpr int handled_signals[] = {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};
static_assert(std::size(handled_signals) == std::tuple_size_v<decltype(SignalDispositions::found)>);

void on_terminating_signal(int signal) {
  // The first one decides how the run ends.
  if (caught_signal == 0) caught_signal = signal;
  if (caught_count < 2) caught_count = caught_count + 1;
  attention = 1;
}

// Gives the terminal back, stops until SIGCONT and takes it again. Called
// from the stop handler (SIGTSTP blocked) or from the main flow.
void stop_process() {
  give_back_for_stop();

  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigset_t previous;
  sigprocmask(SIG_BLOCK, &stop, &previous);

  struct sigaction stop_default {};
  stop_default.sa_handler = SIG_DFL;
  sigemptyset(&stop_default.sa_mask);
  struct sigaction mine {};
  sigaction(SIGTSTP, &stop_default, &mine);

  raise(SIGTSTP);  // pending while blocked
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // the process stops here until SIGCONT
  sigprocmask(SIG_SETMASK, &previous, nullptr);

  sigaction(SIGTSTP, &mine, nullptr);
  retake_after_stop();
}

void on_stop_signal(int) {
  const int saved_errno = errno;
  // A main flow waiting in a system call may wait for long: stop now. A busy
  // one reaches its next step soon and writes its finished lines first.
  if (in_blocking_call != 0) {
    stop_process();
  } else {
    stop_waiting = 1;
    attention = 1;
  }
  errno = saved_errno;
}

struct sigaction action_for(int signal) {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocking call must come back with EINTR
  if (signal == SIGPIPE) {
    action.sa_handler = SIG_IGN;
  } else if (signal == SIGTSTP) {
    action.sa_handler = on_stop_signal;
  } else {
    action.sa_handler = on_terminating_signal;
  }
  return action;
}

}  // namespace

int pending_terminating_signal() noexcept { return caught_signal; }

int terminating_signals_caught() noexcept { return caught_count; }

const volatile std::sig_atomic_t& signal_attention() noexcept { return attention; }

bool stop_requested() noexcept { return stop_waiting != 0; }

void stop_if_requested() noexcept {
  if (stop_waiting == 0) return;
  stop_waiting = 0;
  if (caught_signal == 0) attention = 0;
  // A stop that arrives from here on is served by its handler.
  in_blocking_call = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  stop_process();
  in_blocking_call = 0;
}

BlockingCall::BlockingCall() noexcept {
  in_blocking_call = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (stop_waiting != 0) {
    stop_waiting = 0;
    if (caught_signal == 0) attention = 0;
    stop_process();
  }
}

BlockingCall::~BlockingCall() {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  in_blocking_call = 0;
}

void install_signal_handlers(SignalDispositions& dispositions) {
  for (std::size_t i = 0; i < std::size(handled_signals); ++i) {
    const int signal = handled_signals[i];
    struct sigaction& found = dispositions.found[i];
    if (!dispositions.installed) sigaction(signal, nullptr, &found);
    // Whoever started us asked for this one to be ignored.
    if (signal != SIGPIPE && found.sa_handler == SIG_IGN) continue;
    const struct sigaction action = action_for(signal);
    sigaction(signal, &action, nullptr);
  }
  dispositions.installed = true;
}

void restore_signal_dispositions(SignalDispositions& dispositions) {
  if (!dispositions.installed) return;
  for (std::size_t i = 0; i < std::size(handled_signals); ++i) {
    sigaction(handled_signals[i], &dispositions.found[i], nullptr);
  }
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
