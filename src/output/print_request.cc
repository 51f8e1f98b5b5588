// The print request: select_output, items through the fit rule or the
// active picture, and the line end that ends the request and sends its
// printer bytes in one write.
#include "output/print_request.h"

#include <string>

#include "bytes/bytes.h"
#include "output/channel_table.h"
#include "output/channel_table_impl.h"
#include "numbers/free_format.h"
#include "output/printer_port.h"

namespace cb::output {

namespace {

constexpr std::uint8_t input_mode = static_cast<std::uint8_t>(OpenMode::input);
constexpr std::uint8_t binary_mode = static_cast<std::uint8_t>(OpenMode::binary);

}  // namespace

void ChannelTable::Impl::fit_elsewhere(std::size_t length) {
  int width = 0;
  int column = 0;
  if (selected == nullptr) {
    width = screen.columns();
    column = screen.fit_column();
  } else {
    width = selected->width;
  }
  if (needs_line_end(width, column, length)) line_end();
}

void ChannelTable::Impl::put_in_pieces(Channel& channel, std::string_view bytes) {
  PrinterBuffer& held = *channel.held;
  for (;;) {
    bytes.remove_prefix(held.append_some(bytes));
    if (bytes.empty()) return;
    // Full: out go the finished lines, or all of it for a line this long.
    write_held(channel, held.finished() > 0 ? held.finished() : held.size());
  }
}

void ChannelTable::Impl::write_run_elsewhere(std::string_view bytes) {
  if (selected == nullptr) {
    screen.write_text(bytes);
    return;
  }
  // Only printer channels are ever open for output here; those taking
  // their bytes as they are never come here.
  if (selected->mode == binary_mode || selected->printer == nullptr) {
    cb::raise_fatal_error(errors::bad_file_mode);
  }
  PrinterPort& port = port_of(*selected);
  translated.clear();
  send_printer_text(port, *selected, bytes, translated);
  put(*selected, translated);
}

void ChannelTable::Impl::line_end_elsewhere() {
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
  translated.clear();
  send_printer_byte(port, *selected, bytes::cr, false, translated);
  send_printer_byte(port, *selected, bytes::lf, true, translated);
  put(*selected, translated);
  selected->held->note_line_end();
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
  // Most items of a listing: text for a printer taking its bytes as they are.
  if (Channel* printer = t.selected;
      printer != nullptr && printer->takes_bytes_as_they_are && !t.picture_active) [[likely]] {
    printer->held->mark(t.step, t.screen.cursor_mark());
    if (needs_line_end(printer->width, printer->port->column, text.size())) t.line_end();
    t.append_as_is(*printer, text);
    if (ends_line) {
      t.line_end_as_is(*printer);
      t.end_request();
    }
    return;
  }
  print_text_elsewhere(text, ends_line);
}

void ChannelTable::print_text_elsewhere(std::string_view text, bool ends_line) {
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
    // What the picture wrote before a failure is still printed.
    t.picture.write_number(value, [&t](std::string_view run) { t.write_run(run); });
  } else {
    t.item.clear();
    numbers::append_free(value, t.item);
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
