// Numbers written without a picture.
#pragma once

#include <string>

namespace cb::output {

// The sign character and the value to seven significant digits, plain or
// scientific; the caller appends the trailing blank.
std::string format_free(float value);

}  // namespace cb::output
