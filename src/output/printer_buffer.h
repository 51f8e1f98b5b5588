// The bytes a printer channel holds back, and for each item in them the
// call that wrote it, so that a write failing part-way is reported where an
// unbuffered printer would have failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>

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
    return std::span<const std::uint8_t>(bytes_.get(), count);
  }
  // Where the finished lines end: behind the last line end appended.
  std::size_t finished() const { return finished_; }

  // The bytes appended from now on belong to an item of this step.
  void mark(std::uint16_t step, CursorMark cursor) {
    // Room without a check: every mark but the last holds a byte, so there
    // are never more marks than stored bytes and one.
    const std::size_t at = size_;
    std::size_t count = mark_count_;
    // An item that wrote nothing leaves no mark of its own.
    if (last_start_ == at) --count;
    StoredMark& m = marks_[count];
    m.start = static_cast<std::uint32_t>(at);
    m.step = step;
    m.row = cursor.row;
    m.column = cursor.column;
    mark_count_ = count + 1;
    last_start_ = at;
  }

  // Where an item of at most `longest` bytes goes when the storage at hand
  // holds it, so that it can be written in place before it is appended;
  // null when it does not (nothing changes either way).
  char* room_for(std::size_t longest) {
    const std::size_t at = size_;
    if (longest > storage_ - at) return nullptr;
    return reinterpret_cast<char*>(bytes_.get() + at);
  }
  // Appends the `count` bytes written at room_for's place.
  void append_written(std::size_t count) { size_ += count; }

  // Appends as much as there is room for; returns how much.
  std::size_t append_some(std::span<const std::uint8_t> bytes) {
    const std::size_t count = bytes.size() < room() ? bytes.size() : room();
    if (size_ + count > storage_) grow(size_ + count);
    if (count > 0) std::memcpy(bytes_.get() + size_, bytes.data(), count);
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
    if (count > storage_ - at) return false;
    printable = copy_printable(reinterpret_cast<char*>(bytes_.get() + at), run.data(), count);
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
    if (storage_ - at < 2) return false;
    std::uint8_t* const to = bytes_.get() + at;
    to[0] = bytes::cr;
    to[1] = bytes::lf;
    size_ = at + 2;
    return true;
  }
  // The bytes so far end a line.
  void note_line_end() { finished_ = size_; }

  // The mark of the item that holds the byte at `offset`.
  ItemMark mark_of(std::size_t offset) const;
  // Drops the first `count` bytes (they were written); the rest keep their marks.
  void drop_front(std::size_t count);
  void clear();

 private:
  // A mark as it is kept: small, and left uninitialised until it is used.
  struct StoredMark {
    std::uint32_t start;
    std::uint16_t step;
    int row;
    int column;
  };
  static constexpr std::size_t no_mark = static_cast<std::size_t>(-1);

  // Storage grows to the capacity as a listing needs it: a short one never
  // holds the whole block.
  void grow(std::size_t needed);

  std::size_t capacity_;
  std::size_t storage_ = 0;  // the bytes at hand
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t size_ = 0;
  std::size_t finished_ = 0;
  // By start, strictly increasing; the first starts at 0 once bytes are
  // held. Room for storage_ + 1.
  std::unique_ptr<StoredMark[]> marks_;
  std::size_t mark_count_ = 0;
  std::size_t last_start_ = no_mark;  // the last mark's start
};

}  // namespace cb::output
