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
    std::size_t count = mark_count_;
    // An item that wrote nothing leaves no mark of its own.
    if (count > 0 && marks_[count - 1].start == size_) --count;
    if (count == mark_room_) [[unlikely]] grow_marks();
    marks_[count] = {static_cast<std::uint32_t>(size_), step, cursor.row, cursor.column};
    mark_count_ = count + 1;
    fit_fast_end();
  }

  // Where an item goes that is written in place before it is appended.
  struct ItemRoom {
    char* at = nullptr;  // null: no room
    std::size_t start = 0;
  };
  // Room for an item of at most `longest` bytes, when the storage at hand
  // holds it and its mark needs no room of its own (nothing changes either
  // way). Such an item is appended with append_item.
  ItemRoom room_for(std::size_t longest) {
    const std::size_t start = size_;
    if (start + longest > fast_end_) return {};
    return {reinterpret_cast<char*>(bytes_.get() + start), start};
  }
  // Appends the `count` bytes, one at least, written at room_for's place
  // as one item, marked without a check of the marks' room; with
  // `ends_line` their last ones are a line end. An item of no bytes needs no
  // mark: the next item's would replace it.
  void append_item(const ItemRoom& room, std::size_t count, bool ends_line, std::uint16_t step, CursorMark cursor) {
    const std::size_t marks = mark_count_;
    marks_[marks] = {static_cast<std::uint32_t>(room.start), step, cursor.row, cursor.column};
    mark_count_ = marks + 1;
    const std::size_t end = room.start + count;
    size_ = end;
    if (ends_line) finished_ = end;
  }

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

  // Storage grows to the capacity as a listing needs it: a short one never
  // holds the whole block.
  void grow(std::size_t needed);
  // The marks' room doubles as they need it: a short listing keeps a few.
  void grow_marks();
  // Sets room_for's bound after the bytes, their storage or the marks changed.
  void fit_fast_end();

  std::size_t capacity_;
  std::size_t storage_ = 0;  // the bytes at hand
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t size_ = 0;
  std::size_t finished_ = 0;
  // By start, rising; of two with the same start the later one holds the
  // bytes. The first starts at 0 once bytes are held.
  std::unique_ptr<StoredMark[]> marks_;
  std::size_t mark_room_ = 0;
  std::size_t mark_count_ = 0;
  // room_for's bound: the bytes up to it can be stored and their items
  // marked. Each item room_for takes holds a byte, so there is a free mark
  // for each byte below the bound and one more (for an empty item's mark
  // that mark and the next item's share a start: the later one counts).
  std::size_t fast_end_ = 0;
};

}  // namespace cb::output
