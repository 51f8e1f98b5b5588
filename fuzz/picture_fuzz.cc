// Arbitrary picture texts and values, and the free format.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "errors/error.h"
#include "numbers/free_format.h"
#include "numbers/picture.h"

// The first four bytes are a single's bit pattern, the rest the picture.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  float value;
  std::memcpy(&value, data, sizeof value);
  if (value != value || value - value != 0) return 0;  // no NaN or infinity in a single field
  (void)cb::numbers::format_free(value);
  const std::string_view text(reinterpret_cast<const char*>(data + 4), size - 4);
  std::size_t written = 0;
  try {
    cb::numbers::Picture picture(text);
    for (int item = 0; item < 3; ++item)
      picture.write_number(value, [&](std::string_view s) { written += s.size(); });
  } catch (const cb::errors::FatalError&) {
    // A bad picture ends a run with a report; that is a valid outcome.
  }
  return 0;
}
