/*
 * Converts text between the process's ANSI code page and UTF-16, and holds two helpers for
 * handles. Both conversions first ask for the length and then fill a buffer of that size, and give
 * nullopt instead of damaged text.
 */
#include "platform/windows/wide.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace cb::platform::windows {

std::optional<std::wstring> to_system(std::string_view bytes, bool separators) {
  // Answered here because the system call returns 0 for an empty input, which below means failure.
  if (bytes.empty()) return std::wstring{};
  if (bytes.size() > INT_MAX) return std::nullopt;
  const int length = static_cast<int>(bytes.size());
  const int count = ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(), length, nullptr, 0);
  if (count <= 0) return std::nullopt;
  std::wstring text(static_cast<std::size_t>(count), L'\0');
  if (::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(), length, text.data(), count) != count) {
    return std::nullopt;
  }
  // Done on the wide text, where a slash cannot be part of a two-byte character.
  if (separators) std::replace(text.begin(), text.end(), L'/', L'\\');
  return text;
}

std::optional<std::string> from_system(std::wstring_view text, bool separators) {
  if (text.empty()) return std::string{};
  if (text.size() > INT_MAX) return std::nullopt;
  const int length = static_cast<int>(text.size());
  BOOL lossy = FALSE;
  const int count = ::WideCharToMultiByte(CP_ACP, 0, text.data(), length, nullptr, 0, nullptr, &lossy);
  // lossy is set when a character had to be replaced by the default one; such a name would refer
  // to something else.
  if (count <= 0 || lossy) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(count), '\0');
  if (::WideCharToMultiByte(CP_ACP, 0, text.data(), length, bytes.data(), count, nullptr, &lossy) != count ||
      lossy) {
    return std::nullopt;
  }
  if (separators) std::replace(bytes.begin(), bytes.end(), '\\', '/');
  return bytes;
}

// Only marks and names the handles; the caller must still pass TRUE for inheritance to
// CreateProcessW. The mark stays on this process's handles afterwards.
void pass_standard_handles(STARTUPINFOW& start) {
  for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    const HANDLE handle = ::GetStdHandle(which);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
      ::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    }
  }
  start.dwFlags |= STARTF_USESTDHANDLES;
  start.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  start.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  start.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
}

std::optional<FileIdentity> identity_of(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileInformationByHandle(handle, &info) == 0) return std::nullopt;
  // Widened before the shift, as a 32-bit value cannot be shifted by 32: high 1 and low 5 give
  // 4294967301.
  return FileIdentity{info.dwVolumeSerialNumber,
                      (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

}  // namespace cb::platform::windows
