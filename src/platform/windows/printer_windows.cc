// The printer ports' destinations: a file (appended to), a device (a port,
// local or redirected with net use), the standard input of a command run
// by cmd.exe, or a raw job to a printer known by name.
#include <windows.h>
#include <winspool.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/windows/console_events.h"
#include "platform/windows/sys_error_windows.h"
#include "platform/windows/wide.h"
#include "platform/windows/win32.h"

namespace cb::platform::windows {
namespace {

// How long the finished lines may take at the end of an interrupted run.
constexpr DWORD patience_ms = 1000;
// A pipe takes writes of this much whole, as PIPE_BUF on Linux.
constexpr std::size_t pipe_whole_write = 4096;
// Keeps each length within the DWORD that WriteFile and WritePrinter take: a buffer of 2.5 GiB
// goes out as 1 GiB, 1 GiB and 0.5 GiB.
constexpr std::size_t largest_write = 1U << 30;

// A refusal carries no device, so it must not say none: a system call that failed while leaving
// ERROR_SUCCESS behind is reported as other.
PrinterPorts::OpenResult refused(SysError error) {
  return {nullptr, error == SysError::none ? SysError::other : error};
}

// The writes every destination shares; each kind says how one write goes.
class WindowsPrinter : public PrinterDevice {
 public:
  explicit WindowsPrinter(PrinterKind kind) : kind_(kind) {}

  PrinterKind kind() const override { return kind_; }

  // Repeats write_once until all bytes are out, since one call may take only part of them. On any
  // early return, written still counts what was accepted, so the caller can tell how far the
  // output got.
  WriteResult write(std::span<const std::uint8_t> bytes) override {
    WriteResult result;
    while (result.written < bytes.size()) {
      // Looked at before each piece, so an event that arrives during a long write stops it at the
      // next piece boundary.
      if (pending_event() != 0) {
        result.error = SysError::interrupted;
        return result;
      }
      const auto piece = bytes.subspan(result.written, std::min(bytes.size() - result.written, largest_write));
      DWORD count = 0;
      if (!write_once(piece, count)) {
        // Fetched first, before another call can replace the thread's last error.
        const DWORD error = ::GetLastError();
        result.written += count;
        // An aborted operation counts as an interruption only when a console event is really
        // pending; otherwise it goes through the destination's own error table.
        result.error = error == ERROR_OPERATION_ABORTED && pending_event() != 0 ? SysError::interrupted
                                                                                 : failed_write(error);
        return result;
      }
      // Success with nothing taken would otherwise repeat this loop forever.
      if (count == 0) {
        result.error = SysError::nothing_written;
        return result;
      }
      result.written += count;
    }
    return result;
  }

  // Unlike write, this does not stop for a pending event, as it runs after one; the time limit set
  // by start_patience bounds it instead. Errors are not reported, only the number of bytes that
  // got out.
  std::size_t write_within_patience(std::span<const std::uint8_t> bytes) override {
    start_patience(patience_ms);
    std::size_t written = 0;
    while (written < bytes.size()) {
      const std::size_t piece = whole_line_piece(bytes.subspan(written), whole_write_limit());
      DWORD count = 0;
      const bool ok = write_once(bytes.subspan(written, piece), count);
      written += count;
      // Leaves the loop rather than the method, so that end_patience is still reached.
      if (!ok || count == 0) break;
    }
    end_patience();
    return written;
  }

 protected:
  // An implementation must set count even when it fails, because both callers add it to their
  // total before they act on the failure.
  virtual bool write_once(std::span<const std::uint8_t> bytes, DWORD& count) = 0;
  virtual SysError failed_write(DWORD error) { return write_error(error); }

 private:
  PrinterKind kind_;
};

// A file, a device or a named pipe: a handle that WriteFile writes.
class HandlePrinter : public WindowsPrinter {
 public:
  HandlePrinter(PrinterKind kind, Handle handle, std::optional<FileIdentity> identity)
      : WindowsPrinter(kind), handle_(std::move(handle)), identity_(identity) {}

  std::size_t whole_write_limit() const override { return 0; }

  SysError close() override {
    // The close can itself report a failed write, so its error is passed on like one.
    if (!handle_.reset()) return write_error(::GetLastError());
    return SysError::none;
  }

  std::optional<FileIdentity> identity() const override { return identity_; }

 protected:
  bool write_once(std::span<const std::uint8_t> bytes, DWORD& count) override {
    count = 0;
    return ::WriteFile(handle_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &count, nullptr) != 0;
  }
  Handle handle_;

 private:
  std::optional<FileIdentity> identity_;
};

// The standard input of a command; its exit status is checked at the close.
class PipePrinter final : public HandlePrinter {
 public:
  PipePrinter(Handle input, Handle process) : HandlePrinter(PrinterKind::pipe, std::move(input), std::nullopt),
                                              process_(std::move(process)) {}

  std::size_t whole_write_limit() const override { return pipe_whole_write; }

  // The pipe has to be closed before the wait: a command that reads to the end of its input would
  // not finish while this end is open, and the wait has no time limit.
  SysError close() override {
    handle_.reset();
    const HANDLE waits[] = {process_.get(), event_signal()};
    // Without an event handle, only the process is waited for, as a null handle would make the
    // whole wait fail.
    const DWORD count = waits[1] != nullptr ? 2 : 1;
    // Waits for either one. If both are signalled, the lower index is returned, so a command that
    // has already ended is judged by its exit status and not reported as interrupted.
    const DWORD woken = ::WaitForMultipleObjects(count, waits, FALSE, INFINITE);
    // Interrupted: the command is left to its own end.
    if (woken != WAIT_OBJECT_0) return pending_event() != 0 ? SysError::interrupted : SysError::printer_error;
    // Only an exit status of 0 that was actually read counts as success.
    DWORD status = 1;
    if (::GetExitCodeProcess(process_.get(), &status) == 0 || status != 0) return SysError::printer_error;
    return SysError::none;
  }

 private:
  Handle process_;
};

// One raw print job; a job whose write failed is deleted at the close.
class JobPrinter final : public WindowsPrinter {
 public:
  explicit JobPrinter(HANDLE printer) : WindowsPrinter(PrinterKind::file), printer_(printer) {}
  ~JobPrinter() override {
    // Dropped after a terminating event: what it holds is printed.
    if (printer_ != nullptr) finish(false);
  }
  // The printer handle has one owner; a copy would end the job and close the handle a second time.
  JobPrinter(const JobPrinter&) = delete;
  JobPrinter& operator=(const JobPrinter&) = delete;

  std::size_t whole_write_limit() const override { return 0; }

  SysError close() override { return finish(failed_); }

  std::optional<FileIdentity> identity() const override { return std::nullopt; }

 protected:
  bool write_once(std::span<const std::uint8_t> bytes, DWORD& count) override {
    count = 0;
    std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());  // WritePrinter takes a non-const buffer
    if (::WritePrinter(printer_, copy.data(), static_cast<DWORD>(copy.size()), &count) != 0) return true;
    failed_ = true;
    return false;
  }
  // The system's code is dropped: a failed write to the spooler is a printer error whatever its
  // cause.
  SysError failed_write(DWORD) override { return SysError::printer_error; }

 private:
  // Ends the job one way or the other and closes the handle. It must run once per job, which close
  // and the destructor ensure between them through printer_.
  SysError finish(bool abort) {
    SysError result = SysError::none;
    if (abort) {
      ::AbortPrinter(printer_);
    } else if (::EndDocPrinter(printer_) == 0) {
      result = SysError::printer_error;
    }
    ::ClosePrinter(printer_);
    // Tells the destructor that the job is already finished.
    printer_ = nullptr;
    return result;
  }

  HANDLE printer_;
  // Once set it stays set, so one failed write makes close discard the job even if later writes
  // succeed.
  bool failed_ = false;
};

// The program's own name, without folder and extension: the job's name.
std::wstring program_name() {
  std::wstring path(MAX_PATH, L'\0');
  const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  // A path that does not fit is cut and the returned length equals the buffer size; a failure
  // returns 0 and leaves the path empty, which ends in the fallback name below.
  path.resize(std::min<std::size_t>(length, path.size()));
  const std::size_t slash = path.find_last_of(L"\\/");
  if (slash != std::wstring::npos) path.erase(0, slash + 1);
  const std::size_t dot = path.find_last_of(L'.');
  // "C:\APPS\REPORT.EXE" becomes "REPORT". A dot in first position is kept, since cutting there
  // would leave no name.
  if (dot != std::wstring::npos && dot > 0) path.erase(dot);
  return path.empty() ? std::wstring(L"listing") : path;
}

PrinterPorts::OpenResult open_job(std::string_view printer_name) {
  std::optional<std::wstring> name = to_system(printer_name, false);
  if (!name || name->empty()) return refused(SysError::no_device);
  HANDLE printer = nullptr;
  if (::OpenPrinterW(name->data(), &printer, nullptr) == 0) return refused(SysError::no_device);
  // DOC_INFO_1W takes non-const pointers, so both texts are local strings that must outlive the
  // StartDocPrinterW call.
  std::wstring document = program_name();
  std::wstring data_type = L"RAW";
  DOC_INFO_1W info{document.data(), nullptr, data_type.data()};
  if (::StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&info)) == 0) {
    ::ClosePrinter(printer);
    return refused(SysError::no_device);
  }
  // From here the JobPrinter owns the handle and the started job.
  return {std::make_unique<JobPrinter>(printer), SysError::none};
}

std::wstring command_interpreter() {
  std::wstring path(MAX_PATH, L'\0');
  DWORD length = ::GetEnvironmentVariableW(L"ComSpec", path.data(), static_cast<DWORD>(path.size()));
  // On success the length leaves out the NUL and is below the buffer size; a value that does not
  // fit returns the size it needs, NUL included. Such a value, like a missing one, leads to
  // cmd.exe in the system folder.
  if (length > 0 && length < path.size()) {
    path.resize(length);
    return path;
  }
  length = ::GetSystemDirectoryW(path.data(), static_cast<UINT>(path.size()));
  path.resize(std::min<std::size_t>(length, path.size()));
  return path + L"\\cmd.exe";
}

PrinterPorts::OpenResult open_pipe(std::string_view command) {
  const std::optional<std::wstring> text = to_system(command, false);
  if (!text) return refused(SysError::no_device);
  // The command can only receive its end of the pipe if that handle is inheritable; this makes
  // both ends so, and the write end is taken back below.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (::CreatePipe(&read_end, &write_end, &inheritable, 0) == 0) return refused(SysError::no_device);
  Handle reader(read_end);
  // Were the write end inherited too, the command would itself hold its input open and never see
  // the end of it, and PipePrinter::close would wait forever.
  Handle writer(write_end);
  // Only the command's end is passed on.
  ::SetHandleInformation(write_end, HANDLE_FLAG_INHERIT, 0);

  const std::wstring interpreter = command_interpreter();
  // A mutable string, because CreateProcessW may change the command line in place. For the
  // destination "|sort" it holds "cmd.exe /c sort".
  std::wstring line = L"cmd.exe /c " + *text;
  STARTUPINFOW start{};
  start.cb = sizeof(start);
  // Its messages go where the listing's go; its input is the pipe.
  pass_standard_handles(start);
  // Must follow pass_standard_handles, which fills in this program's own standard input.
  start.hStdInput = reader.get();
  PROCESS_INFORMATION started{};
  if (::CreateProcessW(interpreter.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start,
                       &started) == 0) {
    return refused(SysError::no_device);
  }
  ::CloseHandle(started.hThread);
  // The process handle is kept, as close needs it to wait and to read the exit status.
  return {std::make_unique<PipePrinter>(std::move(writer), Handle(started.hProcess)), SysError::none};
}

// Opens in two steps. The first takes only what exists, to learn its type without creating
// anything; devices and pipes are used through that handle, while an ordinary file is opened again
// for appending. With device_only set, nothing is ever created and the second step is not reached.
PrinterPorts::OpenResult open_path(const std::wstring& name, bool device_only) {
  Handle handle(::CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (handle.valid()) {
    const DWORD type = ::GetFileType(handle.get());
    // The std::move here only passes a reference, so the handle is still valid when identity_of
    // reads it.
    if (type == FILE_TYPE_CHAR) return {std::make_unique<HandlePrinter>(PrinterKind::device, std::move(handle),
                                                                        identity_of(handle.get())),
                                        SysError::none};
    if (type == FILE_TYPE_PIPE && !device_only) {
      return {std::make_unique<HandlePrinter>(PrinterKind::file, std::move(handle), std::nullopt), SysError::none};
    }
    // A port the system maps to a file (a capture file, as Wine's
    // dosdevices link does) is printed to as a file.
    if (type == FILE_TYPE_DISK && device_only) {
      // Written at its end, as every printer file.
      if (::SetFilePointerEx(handle.get(), LARGE_INTEGER{}, nullptr, FILE_END) == 0) {
        return refused(open_error(::GetLastError()));
      }
      const std::optional<FileIdentity> identity = identity_of(handle.get());
      return {std::make_unique<HandlePrinter>(PrinterKind::file, std::move(handle), identity), SysError::none};
    }
    // Catches unknown types, and a pipe found under a port's name.
    if (type != FILE_TYPE_DISK) return refused(SysError::no_device);
    // This handle could overwrite existing text, so it is given up for an append-only one.
    handle.reset();
  } else if (device_only) {
    return refused(open_error(::GetLastError()));
  } else {
    const DWORD error = ::GetLastError();
    // Only a missing last name may go on to be created; a missing folder or a denied access is
    // final.
    if (error != ERROR_FILE_NOT_FOUND) return refused(open_error(error));
  }
  // A file: written at its end, never overwritten; created when missing.
  handle = Handle(::CreateFileW(name.c_str(), FILE_APPEND_DATA | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle.valid()) return refused(open_error(::GetLastError()));
  // The name was free or a file a moment ago, but the second open resolves it afresh, so its type
  // is checked again.
  if (::GetFileType(handle.get()) != FILE_TYPE_DISK) return refused(SysError::no_device);
  const std::optional<FileIdentity> identity = identity_of(handle.get());
  return {std::make_unique<HandlePrinter>(PrinterKind::file, std::move(handle), identity), SysError::none};
}

// Gives nullopt for an unset variable and also for an empty one, as the system returns length 0
// for both, and for a value from_system cannot convert.
std::optional<std::string> variable(const std::wstring& name) {
  std::wstring value(256, L'\0');
  for (;;) {
    const DWORD length = ::GetEnvironmentVariableW(name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) return std::nullopt;
    if (length < value.size()) {
      value.resize(length);
      return from_system(value, false);
    }
    // Here length is the size needed, NUL included: a value of 300 characters returns 301, and the
    // next pass gets 300 and fits. It loops because the value may grow between calls.
    value.resize(length);
  }
}

class WindowsPrinterPorts final : public PrinterPorts {
 public:
  // The variable LPT1, LPT2 or LPT3 chooses the destination, and the port itself serves when there
  // is no value. The "|" and "printer:" forms are tested before the value is taken as a path.
  OpenResult open(int port) override {
    if (port < 1 || port > 3) return refused(SysError::no_device);
    const std::wstring number = std::to_wstring(port);
    const std::optional<std::string> value = variable(L"LPT" + number);
    if (!value || value->empty()) return open_path(L"\\\\.\\LPT" + number, true);
    const std::string& destination = *value;
    if (destination.front() == '|') return open_pipe(std::string_view(destination).substr(1));
    constexpr std::string_view printer_prefix = "printer:";
    // The size test comes first because std::equal reads as many characters as the prefix has.
    // Capitals A to Z are folded, so "PRINTER:Office" opens the printer "Office".
    if (destination.size() >= printer_prefix.size() &&
        std::equal(printer_prefix.begin(), printer_prefix.end(), destination.begin(),
                   [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b); })) {
      return open_job(std::string_view(destination).substr(printer_prefix.size()));
    }
    // Slashes are left as written in the variable.
    const std::optional<std::wstring> name = to_system(destination, false);
    if (!name) return refused(SysError::no_device);
    return open_path(*name, false);
  }
};

}  // namespace

std::unique_ptr<PrinterPorts> make_printer_ports() { return std::make_unique<WindowsPrinterPorts>(); }

}  // namespace cb::platform::windows
