/*
 * Keeps the held bytes in one block, with a list of item marks sorted by start, so a binary search
 * finds the item that wrote a given byte. When the front of the block has been written, drop_front
 * moves the rest down and shifts the marks and the end of the finished lines with it.
 */
#include "output/printer_buffer.h"

#include <algorithm>
#include <cstring>

namespace cb::output {

namespace {
// Grows with the buffer, and only while a run warms up.
constexpr std::size_t initial_marks = 64;
}

PrinterBuffer::PrinterBuffer(std::size_t capacity) : capacity_(capacity) {}

void PrinterBuffer::grow(std::size_t needed) {
  constexpr std::size_t smallest = 4096;
  // Doubling keeps regrowth rare: when 4096 bytes are full and 4100 are needed, 8192 are taken, or
  // the capacity if that is less.
  bytes_.resize(std::min(capacity_, std::max({needed, bytes_.size() * 2, smallest})));
  if (marks_.capacity() < initial_marks) marks_.reserve(initial_marks);
}

const ItemMark& PrinterBuffer::mark_of(std::size_t offset) const {
  static const ItemMark unmarked;
  if (marks_.empty()) return unmarked;
  // The last mark that starts at or before the byte.
  auto after = std::upper_bound(marks_.begin(), marks_.end(), offset,
                                [](std::size_t at, const ItemMark& m) { return at < m.start; });
  if (after != marks_.begin()) --after;
  return *after;
}

void PrinterBuffer::drop_front(std::size_t count) {
  count = std::min(count, size_);
  if (count == 0) return;
  if (count == size_) {
    // The last item goes on in the next bytes appended.
    const ItemMark last = marks_.empty() ? ItemMark{} : marks_.back();
    clear();
    marks_.push_back({0, last.step, last.cursor});
    return;
  }
  auto first_kept = std::upper_bound(marks_.begin(), marks_.end(), count,
                                     [](std::size_t at, const ItemMark& m) { return at < m.start; });
  // Steps back to the item that holds the first byte kept. With marks at 0, 8 and 20 and a count
  // of 10, the mark at 8 stays and becomes 0, and 20 becomes 10.
  if (first_kept != marks_.begin()) --first_kept;
  marks_.erase(marks_.begin(), first_kept);
  for (ItemMark& m : marks_) m.start = m.start > count ? m.start - count : 0;
  std::memmove(bytes_.data(), bytes_.data() + count, size_ - count);
  size_ -= count;
  finished_ = finished_ > count ? finished_ - count : 0;
}

void PrinterBuffer::clear() {
  size_ = 0;
  finished_ = 0;
  marks_.clear();
}

}  // namespace cb::output
