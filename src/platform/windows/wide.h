// Names between the programs' bytes (the ANSI code page) and the system's
// UTF-16, and the handles the system gives out.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/file_identity.h"


namespace cb::platform::windows {

// Bytes of the ANSI code page as UTF-16; '/' becomes '\'. Nothing when the
// bytes are no text of that code page.
std::optional<std::wstring> to_system(std::string_view bytes, bool separators = true);
// UTF-16 as bytes of the ANSI code page, '\' as '/' when `separators`.
// Nothing when a character has no byte there.
std::optional<std::string> from_system(std::wstring_view text, bool separators = true);

// Which file a handle is: its volume and file index; nothing when the system
// cannot tell.
std::optional<FileIdentity> identity_of(HANDLE handle);

// The standard handles made inheritable and named in `start`, so that a
// program started with it writes where this one writes.
void pass_standard_handles(STARTUPINFOW& start);

// A handle closed once, on every way out.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() { reset(); }
  Handle(Handle&& other) noexcept : handle_(other.release()) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = other.release();
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  HANDLE release() {
    HANDLE h = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return h;
  }
  // True when there was nothing to close or the system closed it.
  bool reset() {
    const bool ok = !valid() || ::CloseHandle(handle_) != 0;
    handle_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

}  // namespace cb::platform::windows
