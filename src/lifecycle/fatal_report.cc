/*
 * Puts together the text of each kind of report from rows of the message table and returns it
 * without writing anything. Only the standard form names a place.
 */
#include "lifecycle/fatal_report.h"

#include "bytes/bytes.h"
#include "lifecycle/message_table.h"

namespace cb::lifecycle {

namespace {

constexpr std::string_view line_end = bytes::line_end;
constexpr std::size_t module_name_length = 8;

// Takes the highest hex digit first, at shifts 12, 8, 4 and 0, so leading zeros stay: 0x01A7 gives
// "01A7".
void append_hex4(std::string& out, std::uint16_t value) {
  constexpr std::string_view digits = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) {
    out += digits[(static_cast<unsigned>(value) >> shift) & 0xFu];
  }
}

}  // namespace

std::string standard_report(errors::ErrorCode code, std::string_view module_name, std::uint16_t base,
                            std::uint16_t offset) {
  std::string out{line_end};
  out += message_text(code);
  out += message_text(messages::in);
  out += message_text(messages::module);
  out += module_name;
  // The sizes are unsigned, so subtracting a longer name would wrap; such a name goes out whole.
  // "MELDUN" gets two blanks.
  if (module_name.size() < module_name_length) {
    out.append(module_name_length - module_name.size(), static_cast<char>(bytes::blank));
  }
  out += message_text(messages::at_address);
  append_hex4(out, base);
  out += ':';
  append_hex4(out, offset);
  out += line_end;
  return out;
}

std::string short_report(errors::ErrorCode code) {
  std::string out{line_end};
  out += message_text(code);
  out += line_end;
  return out;
}

std::string fault_report(errors::ErrorCode code) {
  std::string out{message_text(messages::run_time_error)};
  out += message_text(code);
  return out;
}

}  // namespace cb::lifecycle
