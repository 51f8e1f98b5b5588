// Numbers written without a picture.
#pragma once

#include <string>

namespace cb::numbers {

// The sign character and the value to seven significant digits, plain or
// scientific; the caller appends the trailing blank.
std::string format_free(float value);
// The same, appended to `out` (whose storage a caller reuses).
void append_free(float value, std::string& out);

}  // namespace cb::numbers
