// The file system over the wide-character calls: the drives' current
// directories as the system keeps them, and files opened for reading. The
// system finds names without regard to case itself.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/windows/console_events.h"
#include "platform/windows/sys_error_windows.h"
#include "platform/windows/wide.h"
#include "platform/windows/win32.h"

namespace cb::platform::windows {
namespace {

// A regular file is read ahead in blocks this large, as on Linux.
constexpr std::size_t read_ahead_size = 64 * 1024;

// An open file that reads disk files through a block buffer and anything else straight from the
// handle. The bytes of ahead_ from ahead_at_ up to ahead_fill_ have been read from the system but
// not yet handed out; when the two are equal, the next read fetches a new block.
class WindowsInputFile final : public InputFile {
 public:
  WindowsInputFile(Handle handle, DWORD type, std::optional<FileIdentity> identity)
      : handle_(std::move(handle)), type_(type), identity_(identity) {}

  ReadResult read(std::span<std::uint8_t> buffer) override {
    // Asked before the buffer is looked at, so an event stops the reader even when the bytes are
    // already in memory.
    if (pending_event() != 0) return {0, SysError::interrupted};
    // A console or a pipe is not read ahead: that would take input the caller has not asked for.
    if (type_ != FILE_TYPE_DISK) return read_directly(buffer);
    if (ahead_at_ == ahead_fill_) {
      if (ahead_.empty()) ahead_.resize(read_ahead_size);
      const ReadResult block = read_directly(ahead_);
      // Returned before the two positions change, so they stay equal and a later read asks the
      // system again. A count of 0 without an error is the end of the file.
      if (block.error != SysError::none || block.count == 0) return block;
      ahead_fill_ = block.count;
      ahead_at_ = 0;
    }
    // May give less than asked: with 30 bytes left in the block, a request for 100 gets 30 and the
    // caller has to read again for the rest.
    const std::size_t count = std::min(buffer.size(), ahead_fill_ - ahead_at_);
    std::copy_n(ahead_.begin() + static_cast<std::ptrdiff_t>(ahead_at_), count, buffer.begin());
    ahead_at_ += count;
    return {count, SysError::none};
  }

  SysError seek(std::uint64_t offset) override {
    // The buffered bytes belong to the old position. The system's own pointer is already past
    // them, which does not matter here, as the new offset counts from the start of the file.
    ahead_at_ = ahead_fill_ = 0;
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(offset);
    // A larger offset would have turned negative in the signed cast above; it is refused before
    // the system sees it.
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) return SysError::other;
    if (::SetFilePointerEx(handle_.get(), to, nullptr, FILE_BEGIN) == 0) return read_error(::GetLastError());
    return SysError::none;
  }

  SysError size(std::uint64_t& size) override {
    LARGE_INTEGER length{};
    if (::GetFileSizeEx(handle_.get(), &length) == 0) return read_error(::GetLastError());
    size = static_cast<std::uint64_t>(length.QuadPart);
    return SysError::none;
  }

  bool is_character_device() const override { return type_ == FILE_TYPE_CHAR; }
  bool is_regular_file() const override { return type_ == FILE_TYPE_DISK; }

  // A console read as a file gives every byte as it is.
  SysError set_raw_mode() override {
    DWORD mode = 0;
    // Anything that is not a console has no such mode, and that counts as success.
    if (type_ != FILE_TYPE_CHAR || ::GetConsoleMode(handle_.get(), &mode) == 0) return SysError::none;
    // Saved at the first call alone; a second one would otherwise store the raw mode as the one to
    // restore.
    if (!mode_changed_) {
      saved_mode_ = mode;
      mode_changed_ = true;
    }
    const DWORD raw = mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT);
    if (::SetConsoleMode(handle_.get(), raw) == 0) return SysError::io;
    return SysError::none;
  }

  SysError close() override {
    // Needs the handle still open, so it comes before the reset.
    if (mode_changed_) ::SetConsoleMode(handle_.get(), saved_mode_);
    if (!handle_.reset()) return read_error(::GetLastError());
    return SysError::none;
  }

  std::optional<FileIdentity> identity() const override { return identity_; }

 private:
  ReadResult read_directly(std::span<std::uint8_t> buffer) {
    DWORD count = 0;
    // ReadFile takes a 32-bit count. The cap of 1 GiB keeps the cast from cutting off high bits,
    // and a larger request simply comes back short.
    const auto asked = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1U << 30));
    if (::ReadFile(handle_.get(), buffer.data(), asked, &count, nullptr) != 0) return {count, SysError::none};
    const DWORD error = ::GetLastError();
    // A pipe whose writer has gone has simply ended.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return {0, SysError::none};
    // A cancelled read is an interruption only if an event was noted; otherwise it is reported as
    // a read error like others.
    if (error == ERROR_OPERATION_ABORTED && pending_event() != 0) return {0, SysError::interrupted};
    return {0, read_error(error)};
  }

  Handle handle_;
  DWORD type_;
  std::optional<FileIdentity> identity_;
  std::vector<std::uint8_t> ahead_;
  std::size_t ahead_fill_ = 0;
  std::size_t ahead_at_ = 0;
  bool mode_changed_ = false;
  DWORD saved_mode_ = 0;
};

class WindowsFileSystem final : public FileSystem {
 public:
  // Without a drive, "." is resolved and gives the process's current directory. The result is
  // nullopt when the drive does not exist, the system cannot resolve the name, or the path has a
  // form not used here.
  std::optional<std::string> current_directory(std::optional<char> drive) override {
    std::wstring which = L".";
    if (drive) {
      const wchar_t root[] = {static_cast<wchar_t>(*drive), L':', L'\\', L'\0'};
      if (::GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR) return std::nullopt;
      // "X:" alone is that drive's current directory.
      which = std::wstring{static_cast<wchar_t>(*drive), L':'};
    }
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
      // On success the length leaves out the closing null and is below the buffer's size; if the
      // buffer is too small, it is the size needed with the null. A path of 300 characters thus
      // returns 301 at first, the buffer grows to 301, and the next call returns 300 and fits. It
      // is a loop because the directory may change between two calls.
      const DWORD length = ::GetFullPathNameW(which.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
      if (length == 0) return std::nullopt;
      if (length < full.size()) {
        full.resize(length);
        break;
      }
      full.resize(length);
    }
    // The long-path and device forms are no directory a name is resolved in.
    if (full.starts_with(L"\\\\?\\") || full.starts_with(L"\\\\.\\")) return std::nullopt;
    while (full.size() > 3 && full.back() == L'\\') full.pop_back();
    std::optional<std::string> path = from_system(full);
    // The loop above stops at three characters, so a drive's root still has its separator here:
    // "C:/" becomes "C:".
    if (path && path->size() >= 3 && path->back() == '/' && (*path)[1] == ':') path->pop_back();
    return path;
  }

  bool finds_names_without_case() const override { return true; }

  bool exists(const std::string& path) override {
    // A name that cannot be converted counts as missing; a folder counts as existing, just as a
    // file does.
    const std::optional<std::wstring> name = to_system(path);
    return name && ::GetFileAttributesW(name->c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  SysError list_directory(const std::string& path, std::vector<std::string>& names) override {
    // Emptied first, so names from an earlier call are not left in the list when this one fails.
    names.clear();
    std::optional<std::wstring> pattern = to_system(path);
    if (!pattern) return SysError::path_not_found;
    // The separator is added just where it is missing, so "C:\" becomes "C:\*" and not "C:\\*".
    if (pattern->empty() || pattern->back() != L'\\') *pattern += L'\\';
    *pattern += L'*';
    WIN32_FIND_DATAW entry{};
    HANDLE find = ::FindFirstFileW(pattern->c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      // Nothing matching the pattern is an empty folder, such as a drive's root without entries,
      // and not an error.
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES) return SysError::none;
      return open_error(error == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : error);
    }
    do {
      const std::wstring_view name(entry.cFileName);
      if (name == L"." || name == L"..") continue;
      // An entry whose name cannot be converted is left out, and the rest are still listed.
      if (std::optional<std::string> bytes = from_system(name, false)) names.push_back(std::move(*bytes));
    } while (::FindNextFileW(find, &entry) != 0);
    ::FindClose(find);
    return SysError::none;
  }

  SysError open_for_reading(const std::string& path, std::unique_ptr<InputFile>& file) override {
    return open_file(path, file, false);
  }

  SysError open_program(const std::string& path, std::unique_ptr<InputFile>& file) override {
    return open_file(path, file, true);
  }

 private:
  static SysError open_file(const std::string& path, std::unique_ptr<InputFile>& file, bool regular_only) {
    // Cleared before any check, so the caller holds no file after a refusal.
    file.reset();
    // The system reads the name up to its first null, so a null inside would open a different,
    // shorter name.
    if (path.empty() || path.find('\0') != std::string::npos) return SysError::not_found;
    const std::optional<std::wstring> name = to_system(path);
    if (!name) return SysError::name_too_long;
    // Read-only, shared as the system's default open of a file to read.
    Handle handle(::CreateFileW(name->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.valid()) {
      // Kept before the attributes are asked for, since that call may overwrite the last error.
      const DWORD error = ::GetLastError();
      // A folder, or a name the system refuses to open for reading.
      const DWORD attributes = ::GetFileAttributesW(name->c_str());
      // Opening a folder this way is refused with access denied; the attributes confirm that a
      // folder is the reason.
      if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
          (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return SysError::access;
      }
      return open_error(error);
    }
    const DWORD type = ::GetFileType(handle.get());
    // Names such as CON or NUL open as devices, and a program cannot be loaded from those.
    if (regular_only && type != FILE_TYPE_DISK) return SysError::access;
    BY_HANDLE_FILE_INFORMATION info{};
    if (type == FILE_TYPE_DISK && ::GetFileInformationByHandle(handle.get(), &info) != 0 &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return SysError::access;
    }
    // Taken while the handle is still held here, as the next line moves it into the file object;
    // devices and pipes get no identity.
    const std::optional<FileIdentity> identity = type == FILE_TYPE_DISK ? identity_of(handle.get()) : std::nullopt;
    file = std::make_unique<WindowsInputFile>(std::move(handle), type, identity);
    return SysError::none;
  }
};

}  // namespace

std::unique_ptr<FileSystem> make_file_system() { return std::make_unique<WindowsFileSystem>(); }

}  // namespace cb::platform::windows
