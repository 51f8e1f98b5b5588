#include "prn2pdf/control_codes.h"

#include <algorithm>

namespace cb::prn2pdf {

namespace {

constexpr std::uint8_t vt = 0x0B;
constexpr std::uint8_t so = 0x0E;
constexpr std::uint8_t si = 0x0F;
constexpr std::uint8_t dc2 = 0x12;
constexpr std::uint8_t dc4 = 0x14;
constexpr std::uint8_t esc = 0x1B;

// The bytes that start a command; every other byte is text.
constexpr std::array<bool, 256> starts_command = [] {
  std::array<bool, 256> table{};
  for (const std::uint8_t b : {vt, so, si, dc2, dc4, esc}) table[b] = true;
  return table;
}();

// How an ESC sequence is measured, by the byte after ESC.
enum Shape : std::uint8_t {
  unknown = 0,
  // 2 to 5: that many bytes in all.
  until_nul = 10,  // ESC B, ESC D, ESC b: stops up to a NUL
  form = 11,       // ESC C n, or ESC C NUL n
  image = 12,      // ESC K, L, Y, Z n1 n2, then n1 + 256 n2 bytes
  image_mode = 13,  // ESC * m n1 n2, then columns times the mode's bytes
  image_9pin = 14,  // ESC ^ m n1 n2, then two bytes a column
  extended = 15,    // ESC ( c nL nH, then nL + 256 nH bytes
};

constexpr std::array<std::uint8_t, 256> shapes = [] {
  std::array<std::uint8_t, 256> table{};
  for (const char c : {'@', 'M', 'P', 'g', 'E', 'F', 'G', 'H', '4', '5', '0', '1', '2', 'O', 'T', '8', '9', '6',
                       '7', '<', '#', '=', '>'}) {
    table[static_cast<std::uint8_t>(c)] = 2;
  }
  table[si] = 2;
  table[so] = 2;
  for (const char c : {'-', 'W', '!', '3', 'A', 'J', 'j', 'N', 'Q', 'l', 'x', 'k', 'p', 'R', 't', 'U', 'S', 'w',
                       'a', ' ', 'q', 'r', 'I', 'm', 'i', 's', '/', '%', '+'}) {
    table[static_cast<std::uint8_t>(c)] = 3;
  }
  table[0x19] = 3;  // ESC EM n: the sheet feeder
  for (const char c : {'$', '\\', '?', 'e', 'f', 'c'}) table[static_cast<std::uint8_t>(c)] = 4;
  table[':'] = 5;
  for (const char c : {'B', 'D', 'b'}) table[static_cast<std::uint8_t>(c)] = until_nul;
  table['C'] = form;
  for (const char c : {'K', 'L', 'Y', 'Z'}) table[static_cast<std::uint8_t>(c)] = image;
  table['*'] = image_mode;
  table['^'] = image_9pin;
  table['('] = extended;
  return table;
}();

// The dots an inch of a bit-image mode, for how far the head moves.
int dots_per_inch(std::uint8_t command, std::uint8_t mode) {
  switch (command) {
    case 'K': return 60;
    case 'L': case 'Y': return 120;
    case 'Z': return 240;
    default: break;
  }
  switch (mode) {
    case 0: case 32: case 64: return 60;
    case 1: case 2: case 33: case 65: return 120;
    case 3: case 66: return 240;
    case 4: return 80;
    case 5: return 72;
    case 6: case 38: return 90;
    case 7: case 39: case 71: return 180;
    case 40: case 72: case 73: return 360;
    default: return 60;
  }
}

// Bytes a column of a bit-image mode: 8, 24 or 48 dots high.
std::uint64_t bytes_per_column(std::uint8_t mode) { return mode >= 64 ? 6 : mode >= 32 ? 3 : 1; }

std::uint64_t count_at(const std::vector<std::uint8_t>& s, std::size_t at) {
  return s[at] + 256u * s[at + 1];
}

// The length of the sequence begun in `s`, or 0 when more bytes are
// needed to know; `data`: the bit-image bytes that follow it.
std::size_t length_of(const std::vector<std::uint8_t>& s, std::uint64_t& data) {
  data = 0;
  if (s.size() < 2) return 0;
  const std::uint8_t shape = shapes[s[1]];
  if (shape == unknown) return 2;
  if (shape <= 5) return shape <= s.size() ? shape : 0;
  switch (shape) {
    case until_nul: {
      const std::size_t first = s[1] == 'b' ? 3 : 2;  // ESC b has a channel first
      const std::size_t most = s[1] == 'D' ? 32 : 16;
      if (s.size() <= first) return 0;
      if (s.back() == 0 || s.size() - first == most) return s.size();
      return 0;
    }
    case form:
      if (s.size() < 3) return 0;
      return s[2] == 0 ? (s.size() >= 4 ? 4 : 0) : 3;
    case image:
      if (s.size() < 4) return 0;
      data = count_at(s, 2);
      return 4;
    case image_mode:
      if (s.size() < 5) return 0;
      data = count_at(s, 3) * bytes_per_column(s[2]);
      return 5;
    case image_9pin:
      if (s.size() < 5) return 0;
      data = count_at(s, 3) * 2;
      return 5;
    case extended:
      if (s.size() < 5) return 0;
      data = count_at(s, 3);
      return 5;
    default:
      return 2;
  }
}

bool on(std::uint8_t n) { return n == 1 || n == '1' || n == 2 || n == '2'; }

Command single(std::uint8_t b) {
  switch (b) {
    case so: return {Command::line_double_width, 1};
    case dc4: return {Command::line_double_width, 0};
    case si: return {Command::condensed, 1};
    case dc2: return {Command::condensed, 0};
    default: return {Command::vertical_tab, 0};
  }
}

}  // namespace

void ControlCodes::restart() {
  pending_.clear();
  data_left_ = 0;
  offset_ = 0;
}

void ControlCodes::feed(std::span<const std::uint8_t> bytes, Handler& handler) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (data_left_ > 0) {
      const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(data_left_, bytes.size() - at));
      data_left_ -= k;
      at += k;
      offset_ += k;
      handler.skipped(k);
      continue;
    }
    if (!pending_.empty()) {
      at += take_sequence(bytes.subspan(at), handler);
      continue;
    }
    std::size_t end = at;
    while (end < bytes.size() && !starts_command[bytes[end]]) ++end;
    if (end > at) {
      handler.text(bytes.subspan(at, end - at));
      offset_ += end - at;
      at = end;
      continue;
    }
    if (bytes[at] != esc) {
      handler.command(single(bytes[at]));
      handler.skipped(1);
      ++offset_;
      ++at;
      continue;
    }
    pending_offset_ = offset_;
    at += take_sequence(bytes.subspan(at), handler);
  }
}

std::size_t ControlCodes::take_sequence(std::span<const std::uint8_t> bytes, Handler& handler) {
  std::size_t taken = 0;
  while (taken < bytes.size()) {
    pending_.push_back(bytes[taken++]);
    std::uint64_t data = 0;
    const std::size_t length = length_of(pending_, data);
    if (length == 0) continue;
    offset_ += taken;
    handler.skipped(taken);
    handle(handler);
    data_left_ = data;
    pending_.clear();
    return taken;
  }
  offset_ += taken;
  handler.skipped(taken);
  return taken;
}

void ControlCodes::finish(Handler& handler) {
  if (pending_.size() == 1) handler.unknown(pending_, pending_offset_);
  pending_.clear();
  data_left_ = 0;
}

void ControlCodes::handle(Handler& handler) {
  const std::vector<std::uint8_t>& s = pending_;
  const std::uint8_t n = s.size() > 2 ? s[2] : 0;
  const auto emit = [&](Command::Kind kind, int value) { handler.command(Command{kind, value}); };
  switch (s[1]) {
    case '@': return emit(Command::reset, 0);
    case si: return emit(Command::condensed, 1);
    case so: return emit(Command::line_double_width, 1);
    case 'P': return emit(Command::pitch, 10);
    case 'M': return emit(Command::pitch, 12);
    case 'g': return emit(Command::pitch, 15);
    case 'E': return emit(Command::bold, 1);
    case 'F': return emit(Command::bold, 0);
    case 'G': return emit(Command::double_strike, 1);
    case 'H': return emit(Command::double_strike, 0);
    case '-': return emit(Command::underline, on(n));
    case '4': return emit(Command::italic, 1);
    case '5': return emit(Command::italic, 0);
    case 'W': return emit(Command::double_width, on(n));
    case '!': return emit(Command::master_select, n);
    case '0': return emit(Command::line_spacing, 27);
    case '1': return emit(Command::line_spacing, 21);
    case '2': return emit(Command::line_spacing, 36);
    case '3': return emit(Command::line_spacing, n);
    case 'A': return emit(Command::line_spacing, 3 * n);
    case '+': return emit(Command::line_spacing, (n * 216 + 180) / 360);
    case 'C': return s[2] == 0 ? emit(Command::form_inches, s[3]) : emit(Command::form_lines, n);
    case 'J': return emit(Command::advance, n);
    case 'j': return emit(Command::advance, -static_cast<int>(n));
    case '$': return emit(Command::absolute_x, static_cast<int>(count_at(s, 2)) * 6);
    case '\\': return emit(Command::relative_x, static_cast<std::int16_t>(count_at(s, 2)) * 3);
    case 'K': case 'L': case 'Y': case 'Z': case '*': case '^': {
      const bool mode = s[1] == '*' || s[1] == '^';
      const std::uint64_t columns = count_at(s, mode ? 3 : 2);
      const int dpi = s[1] == '^' ? dots_per_inch('*', s[2] & 1) : dots_per_inch(s[1], mode ? s[2] : 0);
      return emit(Command::head_move, static_cast<int>(columns * 360 / static_cast<std::uint64_t>(dpi)));
    }
    case 'B': case 'D': {
      Command stops{s[1] == 'B' ? Command::vertical_stops : Command::horizontal_stops};
      for (std::size_t i = 2; i < s.size() && s[i] != 0; ++i) {
        // Stops count up; one that does not is where the list ends.
        if (stops.stop_count > 0 && s[i] <= stops.stops[stops.stop_count - 1u]) break;
        stops.stops[stops.stop_count++] = s[i];
      }
      return handler.command(stops);
    }
    default:
      break;
  }
  if (shapes[s[1]] == unknown) handler.unknown(std::span(s.data(), 2), pending_offset_);
  // Every other known sequence changes nothing that is drawn.
}

}  // namespace cb::prn2pdf
