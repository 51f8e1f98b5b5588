// Picture scanning and the text of a number in a numeric field.
#include "numbers/picture.h"

#include <algorithm>
#include <cstdlib>

#include "errors/error.h"
#include "numbers/decimal_digits.h"
#include "numbers/picture_scan.h"

namespace cb::numbers {

static_assert(is_valid_number_picture(" AMOUNT $$####.## "));
static_assert(is_valid_number_picture(" BALANCE $$####.## "));

namespace {

bool is_zero(const DecimalDigits& d) { return d.digits == "0"; }

int digit_count(const DecimalDigits& d) { return static_cast<int>(d.digits.size()); }

// What the two forms decide; the text is then built the same way.
struct Layout {
  char sign = ' ';
  bool sign_in_front = false;  // the sign takes a position before the number
  bool percent = false;
  int fill = 0;
  bool leading_zero = false;
  int int_count = 0;        // digits before the point (int_digits or int_slots)
  int fraction_zeros = 0;   // zeros after the point before the digits
  std::string_view exponent_part;  // the scientific form's, held by its caller
};

// Writes a field's text into room that its owner provides. No field is
// longer than a few dozen bytes (24 positions, their commas, a sign, an
// exponent), and nothing past the room is kept.
class FieldText {
 public:
  static constexpr std::size_t room = 128;

  explicit FieldText(char* room_start) : start_(room_start), at_(room_start), end_(room_start + room) {}
  void push_back(char c) {
    if (at_ != end_) *at_++ = c;
  }
  // Byte by byte: fills are a few bytes long, shorter than a copy's set-up.
  void append(int count, char c) {
    for (int i = 0; i < count; ++i) push_back(c);
  }
  void append(std::string_view text) {
    const std::size_t count = std::min(text.size(), static_cast<std::size_t>(end_ - at_));
    std::copy_n(text.data(), count, at_);
    at_ += count;
  }
  // `count` digits taken from the front of `digits`, continued with zeros
  // once they run out.
  void append_digits(std::string_view& digits, int count) {
    const auto taken = static_cast<int>(std::min(static_cast<std::size_t>(std::max(count, 0)), digits.size()));
    for (int i = 0; i < taken; ++i) push_back(digits[static_cast<std::size_t>(i)]);
    digits.remove_prefix(static_cast<std::size_t>(taken));
    append(count - taken, '0');
  }
  std::size_t size() const { return static_cast<std::size_t>(at_ - start_); }

 private:
  char* start_;
  char* at_;
  char* end_;
};

void build_text(const DecimalDigits& d, const NumericField& field, const Layout& layout, FieldText& text) {
  if (layout.percent || field.overflow_marker) text.push_back('%');
  text.append(layout.fill, field.asterisk_fill ? '*' : ' ');
  if (layout.sign_in_front) text.push_back(layout.sign);
  if (field.dollar) text.push_back('$');

  // Zero's one digit is a 0 like the zeros that continue the digits.
  std::string_view digits = d.digits;
  if (layout.leading_zero) {
    text.push_back('0');
  } else if (field.comma) {
    for (int i = 0; i < layout.int_count; ++i) {
      if (i > 0 && (layout.int_count - i) % 3 == 0) text.push_back(',');
      text.append_digits(digits, 1);
    }
  } else {
    text.append_digits(digits, layout.int_count);
  }
  if (field.frac_positions > 0) {
    text.push_back('.');
    const int places = field.frac_positions - 1;
    const int zeros = std::min(layout.fraction_zeros, places);
    text.append(zeros, '0');
    text.append_digits(digits, places - zeros);
  }
  text.append(layout.exponent_part);
  if (field.trailing_sign) text.push_back(layout.sign);
}

// Sign and the positions beside the digits (fixed-form steps 1 and 2).
Layout start_layout(char sign, const NumericField& field) {
  Layout layout;
  layout.sign = sign == ' ' && field.plus_sign ? '+' : sign;
  layout.sign_in_front = layout.sign != ' ' && !field.trailing_sign;
  return layout;
}

int fixed_positions(const NumericField& field, const Layout& layout, int int_chars) {
  return int_chars + (field.dollar ? 1 : 0) + (layout.sign_in_front ? 1 : 0);
}

// Fill and leading zero for a number that fits; none for one that does not.
void place_in_field(const NumericField& field, int needed, Layout& layout) {
  if (needed > field.int_positions) {
    layout.percent = true;
    return;
  }
  layout.fill = field.int_positions - needed;
  if (layout.int_count <= 0 && layout.fill > 0) {
    layout.leading_zero = true;
    layout.fill -= 1;
  }
}

int decimals_of(const NumericField& field) { return field.frac_positions > 0 ? field.frac_positions - 1 : 0; }

void format_scientific(float value, const NumericField& field, FieldText& out) {
  const Significand significand = to_significand(value);
  Layout layout = start_layout(significand.sign, field);
  int int_slots = field.int_positions - (field.dollar ? 1 : 0) - (field.trailing_sign ? 0 : 1);
  int_slots = std::max(int_slots, 0);
  int keep = int_slots + decimals_of(field);
  if (keep == 0) {
    keep = 1;
    int_slots = 1;
  }
  const DecimalDigits d = rounded_digits(significand, keep);
  int shown = 0;
  if (is_zero(d)) {
    if (int_slots > 0) int_slots = 1;
  } else {
    shown = digit_count(d) + d.exponent - int_slots;
  }
  layout.int_count = int_slots;
  // A sign slot is reserved, so only a field too narrow for its own "$" and
  // one digit can miss; it is then marked like a fixed-form overflow.
  place_in_field(field, fixed_positions(field, layout, int_slots), layout);

  std::string magnitude = std::to_string(std::abs(shown));
  const std::size_t width = field.wide_exponent ? 3 : 2;
  if (magnitude.size() < width) magnitude.insert(0, width - magnitude.size(), '0');
  const std::string exponent_part = std::string("E") + (shown >= 0 ? '+' : '-') + magnitude;
  layout.exponent_part = exponent_part;
  build_text(d, field, layout, out);
}

// The fixed form of a field without commas, for a value that fits it, in
// integer arithmetic: rounded to the field's decimals, the value is a count
// of units of its last decimal, whose digits are the field's digits. It
// writes what build_text writes; for anything else (commas, a value too wide
// for the field, more than 16 digits) it writes nothing and returns false.
bool write_plain_fixed_field(const Significand& s, const NumericField& field, FieldText& text) {
  const int decimals = decimals_of(field);
  const int keep = s.point + decimals;
  if (field.comma || field.overflow_marker || keep > 16 || decimals > 16 ||
      field.int_positions + field.frac_positions > max_field_positions) {
    return false;
  }
  // Below half a unit of the last decimal there are none: zeros are printed.
  const std::uint64_t units = keep >= 0 ? rounded_significand(s, keep) : 0;
  const Layout layout = start_layout(s.sign, field);

  // Built from the right: at most 17 digits (units below 10^16 and a carry),
  // the point, "$", two signs and a leading zero.
  std::array<char, 32> room;
  char* const end = room.data() + room.size();
  char* start = end;
  if (field.trailing_sign) *--start = layout.sign;
  std::uint64_t whole = units;
  if (field.frac_positions > 0) {
    const std::uint64_t scale = exact_powers_of_ten[static_cast<std::size_t>(decimals)];
    whole = units / scale;
    start = put_decimal_before(start, units % scale, static_cast<std::size_t>(decimals));
    *--start = '.';
  }
  char* const after_whole = start;
  start = put_decimal_before(start, whole, 0);

  const int needed = fixed_positions(field, layout, static_cast<int>(after_whole - start));
  if (needed > field.int_positions) return false;
  int fill = field.int_positions - needed;
  if (whole == 0 && fill > 0) {
    *--start = '0';  // the leading zero
    --fill;
  }
  if (field.dollar) *--start = '$';
  if (layout.sign_in_front) *--start = layout.sign;
  text.append(fill, field.asterisk_fill ? '*' : ' ');
  text.append(std::string_view(start, static_cast<std::size_t>(end - start)));
  return true;
}

void write_numeric_field(float value, const NumericField& field, FieldText& out, bool shortcut) {
  if (field.exponent) {
    format_scientific(value, field, out);
    return;
  }

  const Significand significand = to_significand(value);
  if (shortcut && write_plain_fixed_field(significand, field, out)) return;
  Layout layout = start_layout(significand.sign, field);
  const int decimals = decimals_of(field);
  // Below half a unit of the last decimal the digits are left as they are:
  // they print as zeros.
  const int keep = significand.point + decimals;
  const DecimalDigits d = rounded_digits(significand, keep >= 0 ? keep : static_cast<int>(DigitString::capacity));
  const int int_digits = is_zero(d) ? 0 : digit_count(d) + d.exponent;

  int int_chars = std::max(int_digits, 0);
  if (field.comma && int_digits > 0) int_chars += (int_digits - 1) / 3;
  const int needed = fixed_positions(field, layout, int_chars);
  if (needed - field.int_positions >= 5) {
    NumericField scientific = field;
    scientific.exponent = true;
    scientific.overflow_marker = true;
    format_scientific(value, scientific, out);
    return;
  }
  layout.int_count = int_digits;
  layout.fraction_zeros = std::max(-int_digits, 0);
  place_in_field(field, needed, layout);
  build_text(d, field, layout, out);
}

}  // namespace

std::string format_numeric_field(float value, const NumericField& field) {
  std::string text;
  append_numeric_field(value, field, text);
  return text;
}

void append_numeric_field(float value, const NumericField& field, std::string& out) {
  std::array<char, FieldText::room> room;
  FieldText text(room.data());
  write_numeric_field(value, field, text, true);
  out.append(room.data(), text.size());
}

void append_numeric_field_by_digits(float value, const NumericField& field, std::string& out) {
  std::array<char, FieldText::room> room;
  FieldText text(room.data());
  write_numeric_field(value, field, text, false);
  out.append(room.data(), text.size());
}

struct Picture::Field {
  ScanStep step;
};

Picture::Picture(std::string_view text) : remaining_(text.size()) { compile(text, compiled_[active_]); }

void Picture::reset(std::string_view text) {
  remaining_ = text.size();
  if (text == this->text()) return;
  const std::size_t other = 1 - active_;
  if (compiled_[other].text != text) compile(text, compiled_[other]);
  active_ = other;
}

void Picture::compile(std::string_view text, Compiled& compiled) {
  // The slot's storage is reused: pictures set in turn allocate nothing.
  compiled.text.assign(text);
  OneField& one = compiled.one_field;
  one = OneField{};
  std::size_t at = 0;
  bool field_seen = false;
  while (at < text.size()) {
    const ScanStep step = scan_step(text, at);
    if (step.kind == ScanStep::Kind::literal) {
      // An escape ("_x") writes another byte than it reads.
      if (step.next != at + 1) return;
    } else if (step.kind == ScanStep::Kind::numeric_field && !field_seen &&
               step.numeric.int_positions + step.numeric.frac_positions <= max_field_positions) {
      field_seen = true;
      one.prefix = at;
      one.suffix = step.next;
      one.field = step.numeric;
    } else {
      return;
    }
    at = step.next;
  }
  one.valid = field_seen;
  if (one.valid) {
    // The line's bytes before the field stay in place; the field's text and
    // the literal text behind it are written after them for each item.
    compiled.line.assign(text.substr(0, one.prefix));
    compiled.line.resize(one.prefix + FieldText::room + (text.size() - one.suffix));
  }
}

namespace {

// Literal characters that stand side by side in the picture leave as one
// run; an escaped one ("_x") is a run of its own.
class LiteralRun {
 public:
  LiteralRun(const std::string& text, const Picture::Emit& emit) : text_(text), emit_(emit) {}
  void add(const ScanStep& step, std::size_t at) {
    if (step.next != at + 1) {
      flush();
      emit_(std::string_view(text_).substr(step.next - 1, 1));
      return;
    }
    if (end_ != at) flush();
    if (start_ == end_) start_ = at;
    end_ = at + 1;
  }
  void flush() {
    if (end_ > start_) emit_(std::string_view(text_).substr(start_, end_ - start_));
    start_ = end_ = 0;
  }

 private:
  const std::string& text_;
  const Picture::Emit& emit_;
  std::size_t start_ = 0;
  std::size_t end_ = 0;
};

}  // namespace

Picture::Field Picture::scan_to_field(const Emit& emit) {
  if (text().empty()) raise_fatal_error(errors::illegal_function_call);
  bool from_start = position() == 0;
  std::size_t at = position();
  LiteralRun run(text(), emit);
  for (;;) {
    const ScanStep step = scan_step(text(), at);
    switch (step.kind) {
      case ScanStep::Kind::literal:
        run.add(step, at);
        at = step.next;
        remaining_ = text().size() - at;
        break;
      case ScanStep::Kind::end:
        run.flush();
        // A whole pass without a field would never end.
        if (from_start) raise_fatal_error(errors::illegal_function_call);
        from_start = true;
        at = 0;
        remaining_ = text().size();
        break;
      case ScanStep::Kind::numeric_field:
        run.flush();
        if (step.numeric.int_positions + step.numeric.frac_positions > max_field_positions) {
          raise_fatal_error(errors::illegal_function_call);
        }
        remaining_ = text().size() - step.next;
        return Field{step};
      case ScanStep::Kind::text_field:
        run.flush();
        remaining_ = text().size() - step.next;
        return Field{step};
    }
  }
}

void Picture::scan_after_field(const Emit& emit) {
  std::size_t at = position();
  LiteralRun run(text(), emit);
  for (;;) {
    const ScanStep step = scan_step(text(), at);
    if (step.kind == ScanStep::Kind::end) {
      run.flush();
      remaining_ = text().size();
      return;
    }
    if (step.kind != ScanStep::Kind::literal) {
      run.flush();
      // The next field serves the next item; it is checked then.
      remaining_ = text().size() - at;
      return;
    }
    run.add(step, at);
    at = step.next;
  }
}

void Picture::write_number(float value, const Emit& emit) {
  Compiled& compiled = compiled_[active_];
  const OneField& one = compiled.one_field;
  if (one.valid && position() == 0) {
    // The line leaves as one run; the literal text before the field is
    // written even when the number cannot be.
    char* const line = compiled.line.data();
    FieldText field_text(line + one.prefix);
    try {
      write_numeric_field(value, one.field, field_text, true);
    } catch (const FatalError&) {
      if (one.prefix > 0) emit(std::string_view(line, one.prefix));
      throw;
    }
    const std::string_view suffix = std::string_view(compiled.text).substr(one.suffix);
    char* const suffix_start = line + one.prefix + field_text.size();
    std::copy(suffix.begin(), suffix.end(), suffix_start);
    emit(std::string_view(line, static_cast<std::size_t>(suffix_start - line) + suffix.size()));
    remaining_ = compiled.text.size();  // the next item starts the picture again
    return;
  }
  const Field field = scan_to_field(emit);
  if (field.step.kind != ScanStep::Kind::numeric_field) raise_fatal_error(errors::type_mismatch);
  emit(format_numeric_field(value, field.step.numeric));
  scan_after_field(emit);
}

void Picture::write_text(std::string_view value, const Emit& emit) {
  const Field field = scan_to_field(emit);
  if (field.step.kind != ScanStep::Kind::text_field) raise_fatal_error(errors::type_mismatch);
  const TextField& text = field.step.text;
  switch (text.kind) {
    case TextFieldKind::first_character:
      // An empty text still takes the field's one position.
      emit(value.empty() ? std::string_view(" ") : value.substr(0, 1));
      break;
    case TextFieldKind::whole:
      emit(value);
      break;
    case TextFieldKind::fixed_width: {
      std::string cut(value.substr(0, text.width));
      cut.resize(text.width, ' ');
      emit(cut);
      break;
    }
  }
  scan_after_field(emit);
}

}  // namespace cb::numbers
