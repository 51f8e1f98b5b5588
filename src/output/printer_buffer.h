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
    if (mark_count_ == mark_room_) [[unlikely]] grow_marks();
    mark_in_room(step, cursor);
    fit_fast_end();
  }

  // Where an item of at most `longest` bytes goes when the storage at hand
  // holds it and its mark needs no room of its own, so that it can be
  // written in place before it is appended; null when not (nothing changes
  // either way). Such an item is marked with mark_in_room.
  char* room_for(std::size_t longest) {
    const std::size_t at = size_;
    if (at + longest > fast_end_) return nullptr;
    return reinterpret_cast<char*>(bytes_.get() + at);
  }
  // mark without a check of the marks' room: for an item that room_for
  // took, which appends at most the bytes it asked for.
  void mark_in_room(std::uint16_t step, CursorMark cursor) {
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
  // The marks' room doubles as they need it: a short listing keeps a few.
  void grow_marks();
  // Sets room_for's bound after the bytes, their storage or the marks changed.
  void fit_fast_end();

  std::size_t capacity_;
  std::size_t storage_ = 0;  // the bytes at hand
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t size_ = 0;
  std::size_t finished_ = 0;
  // By start, strictly increasing; the first starts at 0 once bytes are held.
  std::unique_ptr<StoredMark[]> marks_;
  std::size_t mark_room_ = 0;
  std::size_t mark_count_ = 0;
  std::size_t last_start_ = no_mark;  // the last mark's start
  // room_for's bound: the bytes up to it can be stored and their items
  // marked. Each item room_for takes holds a byte, but for one empty item
  // that the next one's mark replaces, so there is a free mark for each
  // byte below the bound and one more.
  std::size_t fast_end_ = 0;
};

}  // namespace cb::output
