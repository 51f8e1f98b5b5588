/*
 * Writes one number as a single item, through the active picture or as free-format text under the
 * fit rule, and ends the request when the item ends the line. The template's body stands only
 * here, so each output type that print_number_by_items passes needs its instantiation below.
 */
#include "output/print_request.h"

#include <algorithm>
#include <array>

#include "numbers/free_format.h"

namespace cb::output {

template <typename Output>
void PrintRequest::number_item(Output& out, float value, bool ends_line) {
  out.begin_item(step(), screen_.cursor_mark());
  if (picture_active_) {
    std::string_view line;
    if (picture_.write_plain_line(value, line)) [[likely]] {
      out.put(line);
    } else {
      // What the picture wrote before a failure is still printed.
      picture_.write_number(value, [&out](std::string_view run) { out.put(run); });
    }
  } else {
    // The number and its trailing blank.
    std::array<char, sizeof(numbers::FreeText) + 1> item;
    numbers::FreeText text;
    const std::string_view number = numbers::write_free(value, text);
    std::copy(number.begin(), number.end(), item.begin());
    item[number.size()] = ' ';
    const std::string_view whole(item.data(), number.size() + 1);
    // The trailing blank counts too: with 7 columns left, " 1234.5 " has 8 bytes and moves to the
    // next line.
    if (needs_line_end(out.fit_width(), out.fit_column(), whole.size())) out.line_end();
    out.put(whole);
  }
  if (ends_line) finish_line(out);
}

template void PrintRequest::number_item(PrinterChannel&, float, bool);
template void PrintRequest::number_item(Screen&, float, bool);

}  // namespace cb::output
