#include "records/field_scan.h"

#include <algorithm>

#include "errors/error.h"

namespace cb::records {

namespace {

constexpr std::uint8_t nul = 0x00;
constexpr std::uint8_t tab = 0x09;
constexpr std::uint8_t lf = 0x0A;
constexpr std::uint8_t cr = 0x0D;
constexpr std::uint8_t blank = 0x20;
constexpr std::uint8_t quote = 0x22;
constexpr std::uint8_t comma = 0x2C;

void collect(Field& field, std::uint8_t byte) {
  field.bytes.push_back(byte);
  if (field.bytes.size() >= field_limit) raise_fatal_error(errors::illegal_function_call);
}

// The LF of a CR LF pair.
void line_end_step(ReadBuffer& input) {
  const auto byte = input.take();
  if (byte && *byte != lf) input.give_back();
}

// Behind a closing quote or a blank that ended a number.
void after_field_step(ReadBuffer& input) {
  auto byte = input.take();
  while (byte && *byte == blank) byte = input.take();
  if (!byte || *byte == comma) return;
  if (*byte == cr) {
    line_end_step(input);
    return;
  }
  input.give_back();
}

void quoted_scan(ReadBuffer& input, Field& field) {
  field.quoted = true;
  for (auto byte = input.take(); byte && *byte != quote; byte = input.take()) {
    if (*byte != nul) collect(field, *byte);
  }
  after_field_step(input);
}

void plain_scan(ReadBuffer& input, ScanMode mode, std::uint8_t first, Field& field) {
  bool after_lf = false;  // a CR right behind LFs is dropped, not a field end
  for (std::optional<std::uint8_t> byte = first; byte; byte = input.take()) {
    const std::uint8_t b = *byte;
    if (b == lf) {
      if (mode == ScanMode::number) collect(field, b);
      after_lf = true;
      continue;
    }
    if (b == cr && after_lf) {
      after_lf = false;
      continue;
    }
    after_lf = false;
    switch (b) {
      case cr:
        line_end_step(input);
        return;
      case nul:
        break;
      case comma:
        return;
      case blank:
        if (mode == ScanMode::number) {
          after_field_step(input);
          return;
        }
        collect(field, b);
        break;
      default:
        collect(field, b);
        break;
    }
  }
}

}  // namespace

void scan_field(ReadBuffer& input, ScanMode mode, Field& field) {
  field.bytes.clear();
  field.quoted = false;
  auto byte = input.take();
  while (byte && *byte == blank) byte = input.take();
  if (!byte) raise_fatal_error(errors::input_past_end);
  if (mode == ScanMode::text && *byte == quote) {
    quoted_scan(input, field);
  } else {
    plain_scan(input, mode, *byte, field);
  }
}

std::string text_value(const Field& field) {
  const auto& b = field.bytes;
  if (field.quoted) return std::string(b.begin(), b.end());
  auto start = std::find_if(b.begin(), b.end(), [](std::uint8_t c) { return c != blank && c != tab && c != lf; });
  if (start != b.end() && *start == quote) {
    ++start;
    return std::string(start, std::find(start, b.end(), quote));
  }
  auto end = b.end();
  while (end != start && *(end - 1) == blank) --end;
  return std::string(start, end);
}

}  // namespace cb::records
