#include "records/field_scan.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <span>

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

constexpr std::uint8_t ctrl_z = 0x1A;

void collect(Field& field, std::uint8_t byte) {
  field.bytes.push_back(byte);
  if (field.bytes.size() >= field_limit) raise_fatal_error(errors::illegal_function_call);
}

// Bytes with no role of their own in a field, by scan. Every special byte
// is below 0x20 or one of two others, which lets eight bytes at a time be
// passed over when none of them can be special.
struct Ordinary {
  std::array<bool, 256> table{};
  std::uint8_t other_a;
  std::uint8_t other_b;
  constexpr Ordinary(std::initializer_list<std::uint8_t> special, std::uint8_t a, std::uint8_t b)
      : other_a(a), other_b(b) {
    table.fill(true);
    for (const std::uint8_t c : special) table[c] = false;
  }
  bool operator()(std::uint8_t c) const { return table[c]; }

  static constexpr std::uint64_t ones = 0x0101010101010101;
  static constexpr std::uint64_t highs = 0x8080808080808080;
  static constexpr bool has_zero(std::uint64_t w) { return ((w - ones) & ~w & highs) != 0; }
  // False when none of the eight bytes can be special.
  bool may_hold_special(std::uint64_t w) const {
    return ((w - ones * 0x20) & ~w & highs) != 0 || has_zero(w ^ (ones * other_a)) ||
           has_zero(w ^ (ones * other_b));
  }
};

constexpr Ordinary plain_text{{cr, lf, nul, comma, ctrl_z}, comma, comma};
constexpr Ordinary plain_number{{cr, lf, nul, comma, ctrl_z, blank}, comma, blank};
constexpr Ordinary quoted{{quote, nul, ctrl_z}, quote, quote};

// Collects the ordinary bytes that come next, straight from the buffer as
// one run; the byte behind them is left for take(). True if any came.
bool collect_run(ReadBuffer& input, const Ordinary& ordinary, Field& field) {
  const std::span<const std::uint8_t> ready = input.ready();
  std::size_t count = 0;
  for (; count + 8 <= ready.size(); count += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, ready.data() + count, 8);
    if (ordinary.may_hold_special(word)) break;
  }
  while (count < ready.size() && ordinary(ready[count])) ++count;
  if (count == 0) return false;
  if (field.bytes.size() + count >= field_limit) raise_fatal_error(errors::illegal_function_call);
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
  collect_run(input, quoted, field);
  for (auto byte = input.take(); byte && *byte != quote; byte = input.take()) {
    if (*byte != nul) collect(field, *byte);
    collect_run(input, quoted, field);
  }
  after_field_step(input);
}

void plain_scan(ReadBuffer& input, ScanMode mode, std::uint8_t first, Field& field) {
  const Ordinary& ordinary = mode == ScanMode::number ? plain_number : plain_text;
  bool after_lf = false;  // a CR right behind LFs is dropped, not a field end
  for (std::optional<std::uint8_t> byte = first; byte; byte = input.take()) {
    const std::uint8_t b = *byte;
    if (b == lf) {
      if (mode == ScanMode::number) collect(field, b);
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
    if (collect_run(input, ordinary, field)) after_lf = false;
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

std::string_view text_value(const Field& field) {
  const auto& b = field.bytes;
  const auto view = [&b](auto from, auto to) {
    return std::string_view(reinterpret_cast<const char*>(b.data()) + (from - b.begin()),
                            static_cast<std::size_t>(to - from));
  };
  if (field.quoted) return view(b.begin(), b.end());
  auto start = std::find_if(b.begin(), b.end(), [](std::uint8_t c) { return c != blank && c != tab && c != lf; });
  if (start != b.end() && *start == quote) {
    ++start;
    return view(start, std::find(start, b.end(), quote));
  }
  auto end = b.end();
  while (end != start && *(end - 1) == blank) --end;
  return view(start, end);
}

}  // namespace cb::records
