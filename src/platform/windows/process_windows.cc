// The running process: its arguments, the hand-over to another program (a
// child in the same console, waited for: Windows cannot replace a running
// program), its end, and the console events that end it.
#include <windows.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/windows/console_events.h"
#include "platform/windows/console_state.h"
#include "platform/windows/sys_error_windows.h"
#include "platform/windows/wide.h"
#include "platform/windows/win32.h"

namespace cb::platform::windows {
namespace {

// The longest command line CreateProcessW takes, its NUL included.
constexpr std::size_t command_line_limit = 32767;

// The command line after the program's name, unchanged: the name is quoted
// or ends at the first blank or tab, as the system's own parser reads it.
std::wstring command_line_tail() {
  const std::wstring_view line = ::GetCommandLineW();
  std::size_t at = 0;
  if (!line.empty() && line.front() == L'"') {
    const std::size_t close = line.find(L'"', 1);
    at = close == std::wstring_view::npos ? line.size() : close + 1;
  } else {
    while (at < line.size() && line[at] != L' ' && line[at] != L'\t') ++at;
  }
  return std::wstring(line.substr(at));
}

LONG WINAPI on_crash(EXCEPTION_POINTERS*) {
  give_console_back();
  return EXCEPTION_CONTINUE_SEARCH;  // and the process ends as the crash would
}

class WindowsProcess final : public Process {
 public:
  WindowsProcess(int argc, char** argv) {
    for (int i = 1; i < argc && argv[i] != nullptr; ++i) arguments_.emplace_back(argv[i]);
  }

  const std::vector<std::string>& arguments() const override { return arguments_; }

  SysError execute(const std::string& path, const std::vector<std::string>&) override {
    if (pending_event() != 0) return SysError::interrupted;
    if (path.empty() || path.find('\0') != std::string::npos) return SysError::not_found;
    const std::optional<std::wstring> program = to_system(path);
    if (!program) return SysError::not_found;
    std::wstring line = L"\"" + *program + L"\"" + command_line_tail();
    if (line.size() >= command_line_limit) return SysError::too_big;

    // The child takes our standard handles, whatever they are.
    STARTUPINFOW start{};
    start.cb = sizeof(start);
    pass_standard_handles(start);
    PROCESS_INFORMATION started{};
    // From here a Ctrl+C is the other program's: it decides, we wait.
    pass_events_on(true);
    if (pending_event() != 0) {
      pass_events_on(false);
      return SysError::interrupted;
    }
    if (::CreateProcessW(program->c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start,
                         &started) == 0) {
      const DWORD error = ::GetLastError();
      pass_events_on(false);
      // The file is there (the checks read it): what is missing is the
      // loader it needs, as for a 16-bit program without its subsystem.
      if ((error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) &&
          ::GetFileAttributesW(program->c_str()) != INVALID_FILE_ATTRIBUTES) {
        return SysError::bad_format;
      }
      return start_error(error);
    }
    ::CloseHandle(started.hThread);
    ::WaitForSingleObject(started.hProcess, INFINITE);
    DWORD status = 255;
    if (::GetExitCodeProcess(started.hProcess, &status) == 0) status = 255;
    ::CloseHandle(started.hProcess);
    ::ExitProcess(status);
  }

  [[noreturn]] void exit(int status) override {
    if (pending_event() != 0) end_by_signal(pending_event());
    ::ExitProcess(static_cast<UINT>(status));
  }

  void install_signal_handlers(volatile std::sig_atomic_t& attention) override {
    keep_attention_in(attention);
    install_event_handler();
    ::SetUnhandledExceptionFilter(on_crash);
  }

  int pending_signal() override { return pending_event(); }

  bool stop_requested() override { return false; }

  void stop() override {}

  [[noreturn]] void end_by_signal(int) override { ::ExitProcess(static_cast<UINT>(control_c_exit)); }

 private:
  std::vector<std::string> arguments_;
};

}  // namespace

std::unique_ptr<Process> make_process(int argc, char** argv) { return std::make_unique<WindowsProcess>(argc, argv); }

}  // namespace cb::platform::windows
