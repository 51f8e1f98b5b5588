#include "records/field_scan.h"

#include <algorithm>
#include <span>

#include "bytes/bytes.h"
#include "errors/error.h"

namespace cb::records {

namespace {

using namespace scan_bytes;

void collect(Field& field, std::uint8_t byte) {
  field.bytes.push_back(byte);
  if (field.bytes.size() >= field_limit) errors::raise_fatal_error(errors::illegal_function_call);
}

// How many ordinary bytes `bytes` starts with. Made for each kind of scan,
// so that its special bytes are constants in the code.
template <const Ordinary& ordinary>
std::size_t ordinary_run(std::span<const std::uint8_t> bytes) {
  std::size_t count = 0;
  for (; count + 8 <= bytes.size(); count += 8) {
    if (const std::uint64_t special = ordinary.may_be_special(bytes::load(bytes.data() + count)); special != 0) {
      count += bytes::first_marked(special);
      break;
    }
  }
  while (count < bytes.size() && ordinary(bytes[count])) ++count;
  return count;
}

// Collects the ordinary bytes that come next, straight from the buffer as
// one run; the byte behind them is left for take(). True if any came.
template <const Ordinary& ordinary>
bool collect_run(ReadBuffer& input, Field& field) {
  const std::span<const std::uint8_t> ready = input.ready();
  const std::size_t count = ordinary_run<ordinary>(ready);
  if (count == 0) return false;
  if (field.bytes.size() + count >= field_limit) errors::raise_fatal_error(errors::illegal_function_call);
  field.bytes.insert(field.bytes.end(), ready.begin(), ready.begin() + static_cast<std::ptrdiff_t>(count));
  input.skip(count);
  return true;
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
  collect_run<quoted>(input, field);
  for (auto byte = input.take(); byte && *byte != quote; byte = input.take()) {
    if (*byte != nul) collect(field, *byte);
    collect_run<quoted>(input, field);
  }
  after_field_step(input);
}

// The field's first byte has just been taken.
template <ScanMode mode>
void plain_scan(ReadBuffer& input, Field& field) {
  constexpr const Ordinary& ordinary = mode == ScanMode::number ? unquoted_number : unquoted_text;
  bool after_lf = false;  // a CR right behind LFs is dropped, not a field end
  // The first byte goes back, so that an ordinary one starts the run.
  input.give_back();
  collect_run<ordinary>(input, field);
  for (std::optional<std::uint8_t> byte = input.take(); byte; byte = input.take()) {
    const std::uint8_t b = *byte;
    if (b == lf) {
      if constexpr (mode == ScanMode::number) collect(field, b);
      after_lf = true;
    } else if (b == cr && after_lf) {
      after_lf = false;
    } else {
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
          if constexpr (mode == ScanMode::number) {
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
    if (collect_run<ordinary>(input, field)) after_lf = false;
  }
}

// The text of a field's bytes.
std::string_view text_of(std::span<const std::uint8_t> b, bool in_quotes) {
  const auto view = [&b](auto from, auto to) {
    return std::string_view(reinterpret_cast<const char*>(b.data()) + (from - b.begin()),
                            static_cast<std::size_t>(to - from));
  };
  if (in_quotes) return view(b.begin(), b.end());
  auto start = std::find_if(b.begin(), b.end(), [](std::uint8_t c) { return c != blank && c != tab && c != lf; });
  if (start != b.end() && *start == quote) {
    ++start;
    return view(start, std::find(start, b.end(), quote));
  }
  auto end = b.end();
  while (end != start && *(end - 1) == blank) --end;
  return view(start, end);
}

}  // namespace

void scan_field(ReadBuffer& input, ScanMode mode, Field& field) {
  field.bytes.clear();
  field.quoted = false;
  auto byte = input.take();
  while (byte && *byte == blank) byte = input.take();
  if (!byte) errors::raise_fatal_error(errors::input_past_end);
  if (mode == ScanMode::text && *byte == quote) {
    quoted_scan(input, field);
  } else if (mode == ScanMode::number) {
    plain_scan<ScanMode::number>(input, field);
  } else {
    plain_scan<ScanMode::text>(input, field);
  }
}

std::string_view text_value(const Field& field) { return text_of(field.bytes, field.quoted); }

}  // namespace cb::records
