#include "platform/windows/console_events.h"

#include <atomic>

namespace cb::platform::windows {
namespace {

// Process-wide, as the handler the system calls: written by its thread,
// read by the main flow. The attention flag is the run's own once it gives
// it (keep_attention_in).
volatile std::sig_atomic_t own_attention = 0;
std::atomic<volatile std::sig_atomic_t*> attention{&own_attention};
std::atomic<int> noted{0};
std::atomic<bool> passing_on{false};
HANDLE signal_event = nullptr;
HANDLE main_thread = nullptr;
HANDLE patience_timer = nullptr;

void cancel_main_flow() {
  if (main_thread != nullptr) ::CancelSynchronousIo(main_thread);
}

BOOL WINAPI on_event(DWORD type) {
  if (passing_on.load()) return TRUE;  // the other program's to answer
  int expected = 0;
  noted.compare_exchange_strong(expected, static_cast<int>(type) + 1);
  *attention.load() = 1;
  if (signal_event != nullptr) ::SetEvent(signal_event);
  cancel_main_flow();
  if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT) {
    // The system ends the process once this returns: the main flow ends it
    // first, with its lines written and the console given back.
    ::Sleep(INFINITE);
  }
  return TRUE;
}

VOID CALLBACK on_patience_end(PVOID, BOOLEAN) { cancel_main_flow(); }

}  // namespace

int pending_event() noexcept { return noted.load(); }

void keep_attention_in(volatile std::sig_atomic_t& flag) noexcept {
  volatile std::sig_atomic_t* const old = attention.exchange(&flag);
  if (old != &flag && *old != 0) flag = 1;
}

HANDLE event_signal() noexcept { return signal_event; }

void install_event_handler() noexcept {
  if (signal_event == nullptr) signal_event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (main_thread == nullptr) {
    ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(), &main_thread, 0, FALSE,
                      DUPLICATE_SAME_ACCESS);
  }
  ::SetConsoleCtrlHandler(on_event, TRUE);
}

void pass_events_on(bool on) noexcept { passing_on.store(on); }

void start_patience(DWORD milliseconds) noexcept {
  end_patience();
  ::CreateTimerQueueTimer(&patience_timer, nullptr, on_patience_end, nullptr, milliseconds, 0,
                          WT_EXECUTEONLYONCE);
}

void end_patience() noexcept {
  if (patience_timer != nullptr) {
    ::DeleteTimerQueueTimer(nullptr, patience_timer, INVALID_HANDLE_VALUE);
    patience_timer = nullptr;
  }
}

}  // namespace cb::platform::windows
