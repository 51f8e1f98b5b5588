// What a program does before any of its run exists: the memory set aside
// for the way out of a shortage, and the end of a start-up that cannot go
// on. Nothing here allocates beyond the reserve itself.
#include <windows.h>

#include <cstdlib>
#include <new>

#include "platform/windows/win32.h"

namespace cb::platform::windows {
namespace {

// Process-wide, as the allocator it stands behind.
void* reserve = nullptr;

void give_up_reserve() {
  std::free(reserve);
  reserve = nullptr;
  std::set_new_handler(nullptr);
  throw std::bad_alloc();
}

}  // namespace

bool reserve_memory(std::size_t bytes) noexcept {
  if (reserve != nullptr) return true;
  reserve = std::malloc(bytes);
  if (reserve == nullptr) return false;
  std::set_new_handler(give_up_reserve);
  return true;
}

void end_start_up(std::string_view text, int status) noexcept {
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD written = 0;
  DWORD mode = 0;
  if (::GetConsoleMode(out, &mode) != 0) {
    ::WriteConsoleA(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  } else {
    ::WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  }
  ::ExitProcess(static_cast<UINT>(status));
}

}  // namespace cb::platform::windows
