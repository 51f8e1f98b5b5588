#include "records/field_scan.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <span>

#include "bytes/bytes.h"
#include "errors/error.h"
#include "records/number_value.h"

namespace cb::records {

namespace {

using bytes::blank;
using bytes::cr;
using bytes::ctrl_z;
using bytes::lf;
using bytes::nul;
using bytes::tab;
constexpr std::uint8_t quote = 0x22;
constexpr std::uint8_t comma = 0x2C;

void collect(Field& field, std::uint8_t byte) {
  field.bytes.push_back(byte);
  if (field.bytes.size() >= field_limit) errors::raise_fatal_error(errors::illegal_function_call);
}

// Bytes with no role of their own in a field, by scan. Every special byte
// b has (b ^ flip) below 0x21, or is `other`: a test that eight bytes at a
// time can make, so that a word in which none can be special is passed over.
struct Ordinary {
  std::array<bool, 256> table{};
  std::uint8_t flip;
  std::uint8_t other;  // 0: none beyond the flipped range
  constexpr Ordinary(std::initializer_list<std::uint8_t> special, std::uint8_t flip_bits, std::uint8_t other_byte = 0)
      : flip(flip_bits), other(other_byte) {
    table.fill(true);
    for (const std::uint8_t c : special) table[c] = false;
  }
  bool operator()(std::uint8_t c) const { return table[c]; }

  static constexpr std::uint8_t below = 0x21;
  constexpr bool may_be_special(std::uint8_t c) const {
    return (c ^ flip) < below || (other != 0 && c == other);
  }
  constexpr bool finds_every_special() const {
    for (int c = 0; c < 256; ++c) {
      if (!table[static_cast<std::size_t>(c)] && !may_be_special(static_cast<std::uint8_t>(c))) return false;
    }
    return true;
  }

  // The high bits of the bytes of `w` that may be special, zero when none
  // of the eight can be. The lowest bit set is exact: no byte before it is
  // special.
  std::uint64_t may_be_special(std::uint64_t w) const {
    std::uint64_t found = bytes::below(w ^ (bytes::ones * flip), below);
    if (other != 0) found |= bytes::below(w ^ (bytes::ones * other), 1);
    return found;
  }
};

// Flipping bits 2 and 3 leaves the bytes below 0x20 among themselves and
// turns a comma into 0x20; flipping bit 1, a quote.
constexpr Ordinary plain_text{{cr, lf, nul, comma, ctrl_z}, 0x0C};
constexpr Ordinary plain_number{{cr, lf, nul, comma, ctrl_z, blank}, 0x0C, blank};
constexpr Ordinary quoted{{quote, nul, ctrl_z}, 0x02};
static_assert(plain_text.finds_every_special() && plain_number.finds_every_special() && quoted.finds_every_special());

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
  constexpr const Ordinary& ordinary = mode == ScanMode::number ? plain_number : plain_text;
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

std::size_t blanks_before_field(std::span<const std::uint8_t> bytes) {
  std::size_t count = 0;
  while (count < bytes.size() && bytes[count] == blank) ++count;
  return count;
}

// The length of the comma or CR LF at `at`, 0 for anything else.
std::size_t separator_at(std::span<const std::uint8_t> bytes, std::size_t at) {
  if (at < bytes.size() && bytes[at] == comma) return 1;
  if (at + 1 < bytes.size() && bytes[at] == cr && bytes[at + 1] == lf) return 2;
  return 0;
}

}  // namespace

// Most text fields lie whole in the buffer: a run of ordinary bytes behind
// any blanks (in quotes or not), then a comma or CR LF.
bool take_text_in_place(ReadBuffer& input, std::string_view& text) {
  const std::span<const std::uint8_t> ready = input.ready();
  std::size_t start = blanks_before_field(ready);
  if (start == ready.size()) return false;
  const bool in_quotes = ready[start] == quote;
  if (in_quotes) ++start;
  const std::span<const std::uint8_t> rest = ready.subspan(start);
  const std::size_t count = in_quotes ? ordinary_run<quoted>(rest) : ordinary_run<plain_text>(rest);
  std::size_t end = start + count;
  if (in_quotes) {
    if (end == ready.size() || ready[end] != quote) return false;
    ++end;  // the closing quote
  }
  const std::size_t separator = separator_at(ready, end);
  if (separator == 0 || count >= field_limit) return false;
  text = text_of(rest.first(count), in_quotes);
  input.skip(end + separator);
  return true;
}

PlainDecimal take_plain_number(ReadBuffer& input) {
  const std::span<const std::uint8_t> ready = input.ready();
  const std::size_t start = blanks_before_field(ready);
  const PlainDecimal plain = plain_decimal(ready.subspan(start));
  if (plain.length == 0) return plain;
  const std::size_t end = start + plain.length;
  const std::size_t separator = separator_at(ready, end);
  if (separator == 0) return {};
  input.skip(end + separator);
  return plain;
}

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
