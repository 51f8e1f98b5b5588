// The bytes a printer channel holds back, and for each item in them the
// call that wrote it, so that a write failing part-way is reported where an
// unbuffered printer would have failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "bytes/bytes.h"
#include "output/byte_runs.h"

namespace cb::output {

// The screen cursor of the model; row 0 while the row is not known.
struct CursorMark {
  int row = 0;
  int column = 1;
  bool operator==(const CursorMark&) const = default;
};

// Where an item's bytes start in the buffer, the main routine's step that
// wrote it, and the screen cursor at that step.
struct ItemMark {
  std::size_t start = 0;
  std::uint16_t step = 0;
  CursorMark cursor;
};

class PrinterBuffer {
 public:
  explicit PrinterBuffer(std::size_t capacity);

  std::size_t size() const { return size_; }
  std::size_t room() const { return capacity_ - size_; }
  bool empty() const { return size_ == 0; }
  // The first `count` bytes held.
  std::span<const std::uint8_t> front(std::size_t count) const {
    return std::span<const std::uint8_t>(bytes_.data(), count);
  }
  // Where the finished lines end: behind the last line end appended.
  std::size_t finished() const { return finished_; }

  // The bytes appended from now on belong to an item of this step.
  void mark(std::uint16_t step, CursorMark cursor) {
    if (!marks_.empty()) {
      ItemMark& last = marks_.back();
      // An item that wrote nothing leaves no mark of its own.
      if (last.start == size_) {
        last.step = step;
        last.cursor = cursor;
        return;
      }
    }
    marks_.push_back({size_, step, cursor});
  }
  // Appends as much as there is room for; returns how much.
  std::size_t append_some(std::span<const std::uint8_t> bytes) {
    const std::size_t count = bytes.size() < room() ? bytes.size() : room();
    if (size_ + count > bytes_.size()) grow(size_ + count);
    if (count > 0) std::memcpy(bytes_.data() + size_, bytes.data(), count);
    size_ += count;
    return count;
  }
  std::size_t append_some(std::string_view bytes) {
    return append_some(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                     bytes.size()));
  }
  // Appends the whole run when the storage at hand holds it, and tells
  // whether every byte is printable (none below 0x20). False, with nothing
  // appended, when it does not fit.
  bool append_whole(std::string_view run, bool& printable) {
    const std::size_t count = run.size();
    const std::size_t at = size_;
    if (count > bytes_.size() - at) return false;
    printable = copy_printable(reinterpret_cast<char*>(bytes_.data() + at), run.data(), count);
    size_ = at + count;
    return true;
  }
  bool append_whole(std::string_view run) {
    bool printable = false;
    return append_whole(run, printable);
  }
  // Appends CR LF when the storage at hand holds it.
  bool append_line_end() {
    // Read once: a byte stored may alias any member.
    const std::size_t at = size_;
    if (bytes_.size() - at < 2) return false;
    std::uint8_t* const to = bytes_.data() + at;
    to[0] = bytes::cr;
    to[1] = bytes::lf;
    size_ = at + 2;
    return true;
  }
  // The bytes so far end a line.
  void note_line_end() { finished_ = size_; }

  // The mark of the item that holds the byte at `offset`.
  const ItemMark& mark_of(std::size_t offset) const;
  // Drops the first `count` bytes (they were written); the rest keep their marks.
  void drop_front(std::size_t count);
  void clear();

 private:
  // Storage grows to the capacity as a listing needs it: a short one never
  // holds the whole block.
  void grow(std::size_t needed);

  std::size_t capacity_;
  std::vector<std::uint8_t> bytes_;
  std::size_t size_ = 0;
  std::size_t finished_ = 0;
  std::vector<ItemMark> marks_;  // by start; the first starts at 0 once bytes are held
};

}  // namespace cb::output
