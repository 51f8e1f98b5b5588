// Pictures: literal text with numeric fields such as "$$####.##".
#pragma once

#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "bytes/bytes.h"

#include "numbers/numeric_field.h"

namespace cb::numbers {

// A callable taking runs of text, by reference: it must outlive the call
// it is passed to. Nothing is allocated to hold it.
class TextSink {
 public:
  template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, TextSink>>>
  TextSink(F&& f)  // NOLINT: implicit, so that a lambda can be passed
      : object_(const_cast<void*>(static_cast<const void*>(&f))),
        call_([](void* object, std::string_view run) { (*static_cast<std::remove_reference_t<F>*>(object))(run); }) {}
  void operator()(std::string_view run) const { call_(object_, run); }

 private:
  void* object_;
  void (*call_)(void*, std::string_view);
};

// The active picture of one print request.
class Picture {
 public:
  // Receives what the picture writes: literal text in runs, a field's text
  // as one run.
  using Emit = TextSink;

  Picture() = default;
  // set_picture: copies the text; the scan starts at its beginning.
  explicit Picture(std::string_view text);
  // The same for a picture kept from an earlier request (its storage
  // reused). A listing sets its few pictures over and over: one set again
  // is found by its text, compared a word at a time, without a call.
  [[gnu::always_inline]] void reset(std::string_view text) {
    remaining_ = text.size();
    if (same_text(text, compiled_[active_].text)) [[likely]] return;
    if (same_text(text, compiled_[1 - active_].text)) [[likely]] {
      active_ = 1 - active_;
      return;
    }
    set_new(text);
  }

  // Writes one number item: the literal text up to the next field, the
  // field's text, and the literal text up to the field after it or the end.
  // Raises "Illegal function call" (empty picture, no field, field too wide)
  // and "Type mismatch" (a text field met).
  void write_number(float value, const Emit& emit);
  // The line of a number item that write_number would emit as one run,
  // when the picture is one numeric field between literal texts, the item
  // starts it, and the value takes write_scaled_field: the view holds
  // until the picture is used again. False, with nothing changed, else.
  bool write_plain_line(float value, std::string_view& line);
  // The room that write_plain_line_at needs for the active picture's line,
  // when the picture is one numeric field between short runs of printable
  // literal text and the next item starts it; 0 when it cannot write it.
  std::size_t plain_line_room() const {
    const Compiled& compiled = compiled_[active_];
    return position() == 0 ? compiled.one_field.room : 0;
  }
  // The same line as write_plain_line, written at `at` (plain_line_room()
  // bytes of room, which it may fill past the line); returns its length.
  // 0, with the picture unchanged, when the value does not take it.
  std::size_t write_plain_line_at(float value, char* at) {
    const Compiled& compiled = compiled_[active_];
    const OneField& one = compiled.one_field;
    // Each part whole with its padding, which the next part overwrites.
    std::memcpy(at, one.head.data(), OneField::head_room);
    char* const field = at + one.prefix;
    if (!write_scaled_field(value, one.plain, field)) return 0;
    char* const tail = field + one.plain.width;
    std::memcpy(tail, one.tail.data(), OneField::tail_room);
    remaining_ = compiled.text.size();  // the next item starts the picture again
    return static_cast<std::size_t>(tail - at) + (compiled.text.size() - one.suffix);
  }
  // The same for a text item, into a text field ("!", "&", "\  \").
  void write_text(std::string_view value, const Emit& emit);

 private:
  struct Field;
  // Writes literal text up to the next field, starting the picture again
  // once if the scan began behind an earlier field.
  Field scan_to_field(const Emit& emit);
  // Writes literal text behind a field up to the next field or the end.
  void scan_after_field(const Emit& emit);
  std::size_t position() const { return text().size() - remaining_; }

  // A picture of literal text, one numeric field and literal text (such as
  // " AMOUNT $$####.## "), scanned once: an item from its start is then
  // written without scanning it again.
  struct OneField {
    bool valid = false;
    std::size_t prefix = 0;  // literal bytes before the field
    std::size_t suffix = 0;  // where the literal text behind it starts
    NumericField field;
    PlainFieldLayout plain;
    // A short one's literal texts, each copied whole, padding and all, in a
    // few wide moves: the field and the text behind it then overwrite
    // what lies past them.
    static constexpr std::size_t head_room = 32;
    static constexpr std::size_t tail_room = 16;
    std::size_t room = 0;  // plain_line_room, 0 for any other picture
    std::array<char, head_room> head{};
    std::array<char, tail_room> tail{};
  };

  // The last two pictures set, compiled: a listing alternates between two,
  // so setting one again only switches the slot.
  struct Compiled {
    std::string text;
    OneField one_field;
    std::string line;  // a one-field picture's line: its literal text, room for the rest
  };
  static void compile(std::string_view text, Compiled& compiled);
  // A picture neither slot holds goes into the other one.
  void set_new(std::string_view text);
  static bool same_text(std::string_view a, const std::string& b) {
    const std::size_t count = a.size();
    if (count != b.size()) return false;
    const char* const x = a.data();
    const char* const y = b.data();
    if (count < 8) return a == std::string_view(b);
    for (std::size_t at = 0; at + 8 < count; at += 8) {
      if (bytes::load(x + at) != bytes::load(y + at)) return false;
    }
    return bytes::load(x + count - 8) == bytes::load(y + count - 8);
  }
  const std::string& text() const { return compiled_[active_].text; }

  std::array<Compiled, 2> compiled_;
  std::size_t active_ = 0;     // the slot of the active picture
  std::size_t remaining_ = 0;  // bytes not yet scanned
};

}  // namespace cb::numbers
