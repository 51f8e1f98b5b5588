// The control codes of dot-matrix printers (the common ESC/P subset), found
// in the byte stream before it is decoded: each sequence is taken by its
// own length, so that no parameter byte is ever printed, and handed on as a
// Command; the bytes between them are text for the charset.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace cb::prn2pdf {

// One command, as the paper takes it. Distances are in the printer's
// units: 1/216 inch down, 1/360 inch across.
struct Command {
  enum Kind : std::uint8_t {
    reset,              // ESC @
    condensed,          // SI, ESC SI (on); DC2 (off)
    pitch,              // ESC P 10, ESC M 12, ESC g 15 characters an inch
    bold,               // ESC E, ESC F
    double_strike,      // ESC G, ESC H (drawn bold)
    underline,          // ESC - n
    italic,             // ESC 4, ESC 5
    double_width,       // ESC W n
    line_double_width,  // SO, ESC SO (on, until the line ends); DC4 (off)
    master_select,      // ESC ! n: value holds n
    line_spacing,       // ESC 0, 1, 2, 3 n, A n, + n: value in 1/216 inch
    form_lines,         // ESC C n: n lines of the current spacing
    form_inches,        // ESC C NUL n
    vertical_tab,       // VT
    vertical_stops,     // ESC B: stops in lines of the current spacing
    horizontal_stops,   // ESC D: stops in columns of the current pitch
    advance,            // ESC J n (value n/216 inch), ESC j n (-n/216)
    head_move,          // bit-image graphics: the head moves value/360 inch
    absolute_x,         // ESC $: value in 1/360 inch from the left edge
    relative_x,         // ESC \: value in 1/360 inch, signed
  };
  Kind kind;
  int value = 0;  // on (1) or off (0), or the number the kind says
  // The stops of ESC B and ESC D, in increasing order.
  std::array<std::uint8_t, 32> stops{};
  std::uint8_t stop_count = 0;
};

class ControlCodes {
 public:
  // What the parser finds, in the order of the stream.
  class Handler {
   public:
    virtual ~Handler() = default;
    virtual void text(std::span<const std::uint8_t> bytes) = 0;
    virtual void command(const Command& command) = 0;
    // An ESC sequence not known: its first two bytes (ESC and the next,
    // or ESC alone at the end), dropped, and its offset in the input.
    virtual void unknown(std::span<const std::uint8_t> sequence, std::uint64_t offset) = 0;
    // Bytes taken by commands, which the text's offsets must count too.
    virtual void skipped(std::size_t count) = 0;
  };

  // The next bytes of the input. A sequence cut by their end is kept and
  // finished by the next call.
  void feed(std::span<const std::uint8_t> bytes, Handler& handler);
  // The input ends: a sequence still cut is dropped (its bytes are never
  // printed), a lone ESC reported as unknown.
  void finish(Handler& handler);
  // The next input starts at offset 0.
  void restart();

 private:
  // Takes bytes of a sequence into pending_; true when it is complete
  // (then handled and cleared).
  std::size_t take_sequence(std::span<const std::uint8_t> bytes, Handler& handler);
  void handle(Handler& handler);

  std::vector<std::uint8_t> pending_;  // a sequence begun and not finished
  std::uint64_t data_left_ = 0;        // bit-image bytes still to skip
  std::uint64_t offset_ = 0;           // of the next byte in the input
  std::uint64_t pending_offset_ = 0;
};

}  // namespace cb::prn2pdf
