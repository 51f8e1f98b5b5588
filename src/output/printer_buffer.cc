/*
 * Keeps bytes in order beside a sorted list of marks that tells which item wrote which stretch.
 * Bytes join at the end and leave at the front, which moves the rest and their marks down. Both
 * arrays grow on demand, and every change made here to the size, the storage or the marks ends by
 * refitting the bound room_for relies on.
 */
#include "output/printer_buffer.h"

#include <algorithm>
#include <cstring>

namespace cb::output {

PrinterBuffer::PrinterBuffer(std::size_t capacity) : capacity_(capacity) {}

void PrinterBuffer::grow(std::size_t needed) {
  constexpr std::size_t smallest = 4096;
  // Doubling keeps repeated appends cheap: with 4096 bytes at hand, needing 4100 gives 8192. The
  // capacity caps the result, so `needed` must not exceed it; append_some cuts its count to room()
  // first.
  const std::size_t storage = std::min(capacity_, std::max({needed, storage_ * 2, smallest}));
  auto bytes = std::make_unique_for_overwrite<std::uint8_t[]>(storage);
  if (size_ > 0) std::memcpy(bytes.get(), bytes_.get(), size_);
  bytes_ = std::move(bytes);
  storage_ = storage;
  fit_fast_end();
}

void PrinterBuffer::grow_marks() {
  constexpr std::size_t fewest = 64;
  const std::size_t room = std::max(fewest, 2 * mark_room_);
  auto marks = std::make_unique_for_overwrite<StoredMark[]>(room);
  std::copy_n(marks_.get(), mark_count_, marks.get());
  marks_ = std::move(marks);
  mark_room_ = room;
  fit_fast_end();
}

void PrinterBuffer::fit_fast_end() {
  const std::size_t free_marks = mark_room_ - mark_count_;
  // One free mark stays in reserve. With 4096 bytes of storage, 100 held and 63 marks free, the
  // bound is 162.
  fast_end_ = free_marks == 0 ? 0 : std::min(storage_, size_ + free_marks - 1);
}

ItemMark PrinterBuffer::mark_of(std::size_t offset) const {
  if (mark_count_ == 0) return {};
  // The last mark that starts at or before the byte.
  const StoredMark* const first = marks_.get();
  const StoredMark* after = std::upper_bound(first, first + mark_count_, offset,
                                             [](std::size_t at, const StoredMark& m) { return at < m.start; });
  if (after != first) --after;
  return {after->start, after->step, {after->row, after->column}};
}

void PrinterBuffer::drop_front(std::size_t count) {
  count = std::min(count, size_);
  if (count == 0) return;
  if (count == size_) {
    // The last item goes on in the next bytes appended.
    StoredMark last = mark_count_ > 0 ? marks_[mark_count_ - 1] : StoredMark{0, 0, 0, 1};
    clear();
    // Bytes can be held without any mark, and then there is no array yet to take this one.
    if (mark_room_ == 0) grow_marks();
    last.start = 0;
    marks_[0] = last;
    mark_count_ = 1;
    fit_fast_end();
    return;
  }
  StoredMark* const first = marks_.get();
  StoredMark* first_kept = std::upper_bound(first, first + mark_count_, count,
                                            [](std::size_t at, const StoredMark& m) { return at < m.start; });
  // Steps back to the item holding the first byte kept, which may begin earlier. Dropping 12 bytes
  // with marks at 0, 10 and 25 keeps the last two, now at 0 and 13.
  if (first_kept != first) --first_kept;
  const auto kept = static_cast<std::size_t>(first + mark_count_ - first_kept);
  std::copy_n(first_kept, kept, first);
  mark_count_ = kept;
  for (std::size_t i = 0; i < kept; ++i) {
    first[i].start = first[i].start > count ? static_cast<std::uint32_t>(first[i].start - count) : 0;
  }
  std::memmove(bytes_.get(), bytes_.get() + count, size_ - count);
  size_ -= count;
  finished_ = finished_ > count ? finished_ - count : 0;
  fit_fast_end();
}

void PrinterBuffer::clear() {
  size_ = 0;
  finished_ = 0;
  mark_count_ = 0;
  fit_fast_end();
}

}  // namespace cb::output
