// The print request: select_output, items through the fit rule or the
// active picture, and the line end that ends the request and sends its
// printer bytes in one write.
#include "output/print_request.h"

#include <string>

#include "output/channel_table.h"
#include "output/channel_table_impl.h"
#include "numbers/free_format.h"
#include "output/printer_port.h"

namespace cb::output {

namespace {

constexpr int no_limit = 255;
constexpr std::size_t longest_fitting_item = 255;
constexpr std::uint8_t carriage_return = 0x0D;
constexpr std::uint8_t line_feed = 0x0A;
constexpr std::uint8_t input_mode = static_cast<std::uint8_t>(OpenMode::input);
constexpr std::uint8_t binary_mode = static_cast<std::uint8_t>(OpenMode::binary);

}  // namespace

bool needs_line_end(int width, int column, std::size_t length) {
  if (width == no_limit || column == 0) return false;
  if (length > longest_fitting_item || column > width) return true;
  return static_cast<std::size_t>(width - column) < length;
}

void ChannelTable::Impl::fit(std::size_t length) {
  int width = 0;
  int column = 0;
  if (selected == nullptr) {
    width = screen.columns();
    column = screen.fit_column();
  } else if (selected->printer != nullptr) {
    width = selected->width;
    column = port_of(*selected).column;
  } else {
    width = selected->width;
  }
  if (needs_line_end(width, column, length)) line_end();
}

void ChannelTable::Impl::begin_item() {
  if (selected != nullptr && selected->held != nullptr) selected->held->mark(step, screen.cursor_mark());
}

void ChannelTable::Impl::put(Channel& channel, std::span<const std::uint8_t> bytes) {
  PrinterBuffer& held = *channel.held;
  for (;;) {
    bytes = bytes.subspan(held.append_some(bytes));
    if (bytes.empty()) return;
    // Full: out go the finished lines, or all of it for a line this long.
    write_held(channel, held.finished() > 0 ? held.finished() : held.size());
  }
}

void ChannelTable::Impl::put(Channel& channel, std::string_view bytes) {
  put(channel, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

void ChannelTable::Impl::write_run(std::string_view bytes) {
  if (selected == nullptr) {
    screen.write_text(bytes);
    return;
  }
  // Only printer channels are ever open for output here.
  if (selected->mode == binary_mode || selected->printer == nullptr) {
    cb::raise_fatal_error(errors::bad_file_mode);
  }
  PrinterPort& port = port_of(*selected);
  if (selected->bin_option) {
    put(*selected, bytes);
    advance_column(port, bytes);
    return;
  }
  translated.clear();
  send_printer_text(port, *selected, bytes, translated);
  put(*selected, translated);
}

void ChannelTable::Impl::line_end() {
  if (selected == nullptr) {
    screen.write_line_end();
    return;
  }
  if (selected->mode == binary_mode || selected->printer == nullptr) {
    cb::raise_fatal_error(errors::bad_file_mode);
  }
  // Its bytes belong to the item under way (the call that ends the line, or
  // the item that the fit rule moves to the next line).
  PrinterPort& port = port_of(*selected);
  if (selected->bin_option) {
    put(*selected, std::string_view("\r\n"));
    port.column = 0;
    selected->held->note_line_end();
    return;
  }
  translated.clear();
  send_printer_byte(port, *selected, carriage_return, false, translated);
  send_printer_byte(port, *selected, line_feed, true, translated);
  put(*selected, translated);
  selected->held->note_line_end();
}

void ChannelTable::Impl::finish_line() {
  line_end();
  Channel* output = selected;
  selected = nullptr;
  picture_active = false;
  if (output != nullptr && output->written_per_line) write_all_held(*output);
}

void ChannelTable::select_output(int channel) {
  Impl& t = *impl_;
  Channel* chosen = t.find(channel);
  if (chosen == nullptr) cb::raise_fatal_error(errors::bad_file_name_or_number);
  if (chosen->mode == input_mode) cb::raise_fatal_error(errors::bad_file_mode);
  // A request left open on another device loses nothing by the switch.
  if (t.selected != nullptr && t.selected != chosen && t.selected->written_per_line) {
    t.write_all_held(*t.selected);
  }
  t.selected = chosen;
}

void ChannelTable::set_picture(std::string_view picture) {
  impl_->picture.reset(picture);
  impl_->picture_active = true;
}

void ChannelTable::print_text(std::string_view text, bool ends_line) {
  Impl& t = *impl_;
  t.begin_item();
  if (t.picture_active) {
    t.picture.write_text(text, [&t](std::string_view run) { t.write_run(run); });
  } else {
    t.fit(text.size());
    t.write_run(text);
  }
  if (ends_line) t.finish_line();
}

void ChannelTable::print_number(float value, bool ends_line) {
  Impl& t = *impl_;
  t.begin_item();
  if (t.picture_active) {
    // The picture's line leaves as one run; what it wrote before a failure
    // is still printed.
    t.item.clear();
    try {
      t.picture.write_number(value, [&t](std::string_view run) { t.item += run; });
    } catch (const FatalError&) {
      t.write_run(t.item);
      throw;
    }
    t.write_run(t.item);
  } else {
    t.item = format_free(value);
    t.item += ' ';
    t.fit(t.item.size());
    t.write_run(t.item);
  }
  if (ends_line) t.finish_line();
}

void ChannelTable::write_line_end() {
  impl_->begin_item();
  impl_->line_end();
}

void ChannelTable::write_byte(std::uint8_t byte) {
  Impl& t = *impl_;
  const char c = static_cast<char>(byte);
  if (t.selected == nullptr) {
    t.screen.write_text(std::string_view(&c, 1));
    return;
  }
  t.begin_item();
  t.write_run(std::string_view(&c, 1));
}

}  // namespace cb::output
