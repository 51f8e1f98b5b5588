// The print request: items written to the current output, the fit rule
// that may put a line end before an item, and the line end per device.
// The request's operations are ChannelTable's (print_request.cc).
#pragma once

#include <cstddef>

namespace cb::output {

// Whether an item of `length` bytes, about to be written at `column`
// (counted from 0) of an output `width` wide, gets a line end before it.
// A width of 255 has no limit; column 0 never breaks.
inline bool needs_line_end(int width, int column, std::size_t length) {
  constexpr int no_limit = 255;
  constexpr std::size_t longest_fitting_item = 255;
  if (width == no_limit || column == 0) return false;
  if (length > longest_fitting_item || column > width) return true;
  return static_cast<std::size_t>(width - column) < length;
}

}  // namespace cb::output
