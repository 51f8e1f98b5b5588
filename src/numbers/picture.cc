// Picture scanning: literal text around the fields, and each item's text
// in its field.
#include "numbers/picture.h"

#include <algorithm>
#include <cstring>

#include "bytes/bytes.h"

#include "errors/error.h"
#include "numbers/picture_scan.h"

namespace cb::numbers {

static_assert(is_valid_number_picture(" AMOUNT $$####.## "));
static_assert(is_valid_number_picture(" BALANCE $$####.## "));

struct Picture::Field {
  ScanStep step;
};

Picture::Picture(std::string_view text) : remaining_(text.size()) { compile(text, compiled_[active_]); }

void Picture::set_new(std::string_view text) {
  active_ = 1 - active_;
  compile(text, compiled_[active_]);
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
      one.plain = plain_field_layout(step.numeric);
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
    const std::size_t tail = text.size() - one.suffix;
    const bool printable = std::none_of(text.begin(), text.end(),
                                        [](char c) { return static_cast<unsigned char>(c) < bytes::blank; });
    if (one.plain.valid && printable && one.prefix <= OneField::head_room && tail <= OneField::tail_room) {
      std::copy_n(text.data(), one.prefix, one.head.data());
      std::copy_n(text.data() + one.suffix, tail, one.tail.data());
      const std::size_t field_end = one.prefix + static_cast<std::size_t>(one.plain.width);
      one.room = std::max(OneField::head_room, field_end + OneField::tail_room);
    }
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
  if (text().empty()) errors::raise_fatal_error(errors::illegal_function_call);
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
        if (from_start) errors::raise_fatal_error(errors::illegal_function_call);
        from_start = true;
        at = 0;
        remaining_ = text().size();
        break;
      case ScanStep::Kind::numeric_field:
        run.flush();
        if (step.numeric.int_positions + step.numeric.frac_positions > max_field_positions) {
          errors::raise_fatal_error(errors::illegal_function_call);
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

bool Picture::write_plain_line(float value, std::string_view& line) {
  Compiled& compiled = compiled_[active_];
  const OneField& one = compiled.one_field;
  if (!one.valid || position() != 0) return false;
  char* const start = compiled.line.data();
  char* const field = start + one.prefix;
  if (!write_scaled_field(value, one.plain, field)) return false;
  const std::string_view suffix = std::string_view(compiled.text).substr(one.suffix);
  char* const suffix_start = field + one.plain.width;
  std::copy(suffix.begin(), suffix.end(), suffix_start);
  line = std::string_view(start, static_cast<std::size_t>(suffix_start - start) + suffix.size());
  remaining_ = compiled.text.size();  // the next item starts the picture again
  return true;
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
      write_numeric_field(value, one.field, field_text);
    } catch (const errors::FatalError&) {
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
  if (field.step.kind != ScanStep::Kind::numeric_field) errors::raise_fatal_error(errors::type_mismatch);
  emit(format_numeric_field(value, field.step.numeric));
  scan_after_field(emit);
}

void Picture::write_text(std::string_view value, const Emit& emit) {
  const Field field = scan_to_field(emit);
  if (field.step.kind != ScanStep::Kind::text_field) errors::raise_fatal_error(errors::type_mismatch);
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
