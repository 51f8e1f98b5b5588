/*
 * Takes each item of a request through the same path: begin_item marks it in the printer's buffer,
 * the active picture or the fit rule comes next, and write_run sends the bytes on. The screen and
 * a printer in text mode get theirs in write_translated_run and translated_line_end. An item that
 * ends the line closes the request, after which the screen is the output again.
 */
#include "output/print_request.h"

#include "bytes/bytes.h"
#include "numbers/free_format.h"
#include "output/printer_port.h"

namespace cb::output {

namespace {

std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

void PrintRequest::set_picture(std::string_view picture) {
  picture_.reset(picture);
  picture_active_ = true;
}

void PrintRequest::print_text_by_items(std::string_view text, bool ends_line) {
  begin_item();
  if (picture_active_) {
    picture_.write_text(text, [this](std::string_view run) { write_run(run); });
  } else {
    fit(text.size());
    write_run(text);
  }
  if (ends_line) finish_line();
}

void PrintRequest::print_number(float value, bool ends_line) {
  begin_item();
  if (picture_active_) {
    // What the picture wrote before a failure is still printed.
    picture_.write_number(value, [this](std::string_view run) { write_run(run); });
  } else {
    item_.clear();
    numbers::append_free(value, item_);
    item_ += ' ';
    // The trailing blank counts for the fit: " 1234.5 " is 8 bytes, so at column 73 of 80 it moves
    // to the next line.
    fit(item_.size());
    write_run(item_);
  }
  if (ends_line) finish_line();
}

void PrintRequest::write_line_end() {
  begin_item();
  line_end();
}

void PrintRequest::write_byte(std::uint8_t byte) {
  const char c = static_cast<char>(byte);
  if (output_ == nullptr) {
    screen_.write_text(std::string_view(&c, 1));
    return;
  }
  begin_item();
  write_run(std::string_view(&c, 1));
}

void PrintRequest::write_translated_run(std::string_view bytes) {
  if (output_ == nullptr) {
    screen_.write_text(bytes);
    return;
  }
  translated_.clear();
  send_printer_text(output_->port(), output_->info(), bytes, translated_);
  output_->put(as_text(translated_));
}

void PrintRequest::translated_line_end() {
  if (output_ == nullptr) {
    screen_.write_line_end();
    return;
  }
  translated_.clear();
  send_printer_byte(output_->port(), output_->info(), bytes::cr, false, translated_);
  send_printer_byte(output_->port(), output_->info(), bytes::lf, true, translated_);
  output_->put(as_text(translated_));
  // This records the buffer's present size as the end of the finished lines, so it has to follow
  // the put.
  output_->held().note_line_end();
}

}  // namespace cb::output
