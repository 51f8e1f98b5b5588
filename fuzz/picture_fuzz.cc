// Arbitrary picture texts and values, and the free format; the line and
// the free format's text written in place must be what the general ways
// write.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "errors/error.h"
#include "numbers/free_format.h"
#include "numbers/picture.h"

// The first four bytes are a single's bit pattern, the rest the picture.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  float value;
  std::memcpy(&value, data, sizeof value);
  if (value != value || value - value != 0) return 0;  // no NaN or infinity in a single field
  const std::string free = cb::numbers::format_free(value);
  char free_room[cb::numbers::free_text_room];
  const std::size_t free_count = cb::numbers::write_free_at(value, free_room);
  if (free_count != 0 && std::string_view(free_room, free_count) != free) std::abort();
  const std::string_view text(reinterpret_cast<const char*>(data + 4), size - 4);
  std::size_t written = 0;
  try {
    cb::numbers::Picture picture(text);
    cb::numbers::Picture in_place(text);
    for (int item = 0; item < 3; ++item) {
      std::string line;
      picture.write_number(value, [&](std::string_view s) {
        written += s.size();
        line += s;
      });
      // The second picture follows the first item by item, in place where it can.
      const std::size_t room = in_place.plain_line_room();
      std::vector<char> place(room);
      const std::size_t count = room != 0 ? in_place.write_plain_line_at(value, place.data()) : 0;
      if (count != 0 && std::string_view(place.data(), count) != line) std::abort();
      if (count == 0) in_place.write_number(value, [](std::string_view) {});
    }
  } catch (const cb::errors::FatalError&) {
    // A bad picture ends a run with a report; that is a valid outcome.
  }
  return 0;
}
