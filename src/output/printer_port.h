// What a printer port makes of the bytes of its channels: the column it
// keeps, the option text, and the line breaking of text mode.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "output/channel.h"

namespace cb::output {

// Reads a printer channel's option text: blanks, then "BIN" in any case and
// only blanks after it (true), or nothing but blanks (false, text mode).
// Raises "Bad file name" for anything else.
bool parse_bin_option(std::string_view option_text);

// The port's column after `byte` went out.
void advance_column(PrinterPort& port, std::uint8_t byte);
// The same for a run of bytes sent as they are (the "BIN" option).
void advance_column(PrinterPort& port, std::string_view run);

// Passes one byte of a printer channel through its port, appending what the
// printer is to receive to `out`. With the "BIN" option that is the byte itself;
// in text mode a carriage return gets its line feed, the line feed of a line
// end (`from_line_end`) right after one is dropped, and the line wraps at
// the port's width.
void send_printer_byte(PrinterPort& port, const ChannelInfo& channel, std::uint8_t byte, bool from_line_end,
                       std::vector<std::uint8_t>& out);

// The same for a run of text bytes.
void send_printer_text(PrinterPort& port, const ChannelInfo& channel, std::string_view text,
                       std::vector<std::uint8_t>& out);

}  // namespace cb::output
