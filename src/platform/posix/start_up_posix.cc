// What a program does before any of its run exists: the memory set aside
// for the way out of a shortage, and the end of a start-up that cannot go
// on. Nothing here allocates beyond the reserve itself.
#include <unistd.h>

#include <cstdlib>
#include <new>

#include "platform/posix/posix.h"
#include "platform/posix/terminal_state.h"

namespace cb::platform::posix {
namespace {

// Process-wide, as the allocator it stands behind: set aside at start,
// given up when memory first runs out.
void* reserve = nullptr;

// The first allocation that fails frees the reserve and fails all the same:
// the run ends with its report, and raising and writing that report (and
// giving the terminal back) find the memory they need. Later failures are
// plain.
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
  write_screen(text.data(), text.size());
  ::_exit(status);
}

}  // namespace cb::platform::posix
