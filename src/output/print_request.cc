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
    if (needs_line_end(out.fit_width(), out.fit_column(), whole.size())) out.line_end();
    out.put(whole);
  }
  if (ends_line) finish_line(out);
}

void PrintRequest::printer_number(PrinterChannel& out, float value, bool ends_line) {
  if (picture_active_) {
    const std::size_t room = picture_.plain_line_room();
    char* const at = room != 0 ? out.item_room(room) : nullptr;
    const std::size_t count = at != nullptr ? picture_.write_plain_line_at(value, at) : 0;
    if (count != 0) [[likely]] {
      out.append_printable_item(at, count, ends_line, step(), screen_.cursor_mark());
      if (ends_line) end_request(out);
      return;
    }
  } else {
    char* const at = out.item_room(numbers::free_text_room + 1);
    const std::size_t count = at != nullptr ? numbers::write_free_at(value, at) : 0;
    // The number and its trailing blank, under the fit rule.
    if (count != 0 && static_cast<std::size_t>(out.fit_column()) + count + 1 <= static_cast<std::size_t>(out.fit_width())) [[likely]] {
      at[count] = ' ';
      out.append_printable_item(at, count + 1, ends_line, step(), screen_.cursor_mark());
      if (ends_line) end_request(out);
      return;
    }
  }
  number_item(out, value, ends_line);
}

template void PrintRequest::number_item(PrinterChannel&, float, bool);
template void PrintRequest::number_item(Screen&, float, bool);

}  // namespace cb::output
