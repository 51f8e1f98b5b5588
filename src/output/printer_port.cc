/*
 * Turns bytes meant for a printer into the bytes sent, while tracking the column they leave the
 * port at. With the BIN option bytes pass unchanged; otherwise text mode adds line feeds and
 * breaks lines at the port's width. The column and after_cr live in the port and carry over
 * between calls, so bytes must come in output order.
 */
#include "output/printer_port.h"

#include "bytes/bytes.h"
#include "errors/error.h"

namespace cb::output {

namespace {

constexpr std::uint8_t no_limit = 255;

std::size_t skip_blanks(std::string_view text, std::size_t at) {
  while (at < text.size() && text[at] == bytes::blank) ++at;
  return at;
}

void send_text_mode(PrinterPort& port, const ChannelInfo& channel, std::uint8_t byte, bool from_line_end,
                    std::vector<std::uint8_t>& out) {
  advance_column(port, byte);
  // The port already gave the carriage return its line feed.
  if (!(byte == bytes::lf && from_line_end && port.after_cr)) out.push_back(byte);
  port.after_cr = byte == bytes::cr;
  // Here a carriage return goes out alone, and a line end does too, as its line feed is still held
  // back by after_cr.
  const bool bare_cr =
      channel.mode == static_cast<std::uint8_t>(OpenMode::random) && channel.width == no_limit;
  if (byte == bytes::cr && !bare_cr) out.push_back(bytes::lf);
  // The break comes right after the byte that fills the line: at width 80 the 80th printable byte
  // is followed by CR and LF. The nested call goes one level deep, since a carriage return is
  // below a blank.
  if (byte >= bytes::blank && port.width != no_limit && port.column >= port.width) {
    send_text_mode(port, channel, bytes::cr, false, out);
  }
}

}  // namespace

// Blanks alone mean no option; BIN in either case, with blanks around it, gives true; anything
// else raises an error.
bool parse_bin_option(std::string_view option_text) {
  std::size_t at = skip_blanks(option_text, 0);
  if (at == option_text.size()) return false;
  constexpr std::string_view bin = "BIN";
  // Checked first, so that the loop below cannot index past the end of the text.
  if (option_text.size() - at < bin.size()) errors::raise_fatal_error(errors::bad_file_name);
  for (char c : bin) {
    if (bytes::ascii_upper(option_text[at++]) != c) errors::raise_fatal_error(errors::bad_file_name);
  }
  if (skip_blanks(option_text, at) != option_text.size()) errors::raise_fatal_error(errors::bad_file_name);
  return true;
}

void advance_column(PrinterPort& port, std::uint8_t byte) {
  if (byte >= bytes::blank) {
    // The column is eight bits wide and wraps from 255 to 0.
    port.column = static_cast<std::uint8_t>(port.column + 1);
  } else if (byte == bytes::cr) {
    port.column = 0;
  } else if (byte == bytes::backspace && port.column != 0) {
    port.column = static_cast<std::uint8_t>(port.column - 1);
  }
}

void advance_column(PrinterPort& port, std::string_view run) {
  for (const char c : run) advance_column(port, static_cast<std::uint8_t>(c));
}

void send_printer_byte(PrinterPort& port, const ChannelInfo& channel, std::uint8_t byte, bool from_line_end,
                       std::vector<std::uint8_t>& out) {
  if (channel.bin_option) {
    advance_column(port, byte);
    out.push_back(byte);
    return;
  }
  send_text_mode(port, channel, byte, from_line_end, out);
}

void send_printer_text(PrinterPort& port, const ChannelInfo& channel, std::string_view text,
                       std::vector<std::uint8_t>& out) {
  for (char c : text) send_printer_byte(port, channel, static_cast<std::uint8_t>(c), false, out);
}

}  // namespace cb::output
