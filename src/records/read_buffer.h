// The byte source of a record file: its read buffer and the end-of-data rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "bytes/bytes.h"
#include "platform/file_system.h"

namespace cb::records {

// Told before the buffer is refilled from a file that is not a regular file
// (a FIFO, a terminal): that read may wait for its writer, and the printer
// must not hold back what was printed before it.
class BeforeWaitingRead {
 public:
  virtual void before_waiting_read() = 0;

 protected:
  ~BeforeWaitingRead() = default;
};

// Hands out a file's bytes one at a time from a buffer refilled in blocks.
// Once the file has delivered nothing, or a Ctrl-Z was met, no byte comes
// any more; the Ctrl-Z itself and everything after it stay unread.
//
// Each read asks for one block, and lands behind the bytes read before it
// while the buffer has room for it: a run of blocks in one piece, so that a
// field is rarely cut by a refill. The first buffer holds one block, as a
// file of one small record needs; the next ones hold many. A NUL always stands right behind the
// ready bytes (and takes their place when the data ends): a scan for a set
// of bytes that holds NUL stops there without a bound of its own. A byte
// before the ready ones may always be looked at.
class ReadBuffer {
 public:
  // Never more bytes than this are ready at once.
  static constexpr std::size_t most_ready = 16 * 1024;

  // `file` must outlive the buffer; `block_size` is the size of every read
  // (at most most_ready: a larger one is cut to it).
  ReadBuffer(platform::InputFile& file, std::size_t block_size);

  // The next byte, or nothing at the end of the data. Raises the read
  // errors, or errors::Interrupted when a terminating signal stopped the read.
  std::optional<std::uint8_t> take() {
    if (byte_ready()) return *next_++;
    return take_slowly();
  }
  // Whether take() would hand out a byte without a read.
  bool byte_ready() const { return next_ != fill_ && *next_ != bytes::ctrl_z; }
  // Steps back over the byte that the last take() returned.
  void give_back() {
    if (next_ != block_.data() + front) --next_;
  }
  // The bytes in the buffer that take() would hand out next without a read,
  // possibly none; a Ctrl-Z among them must be left to take(). skip(n)
  // takes n of them. The NUL stands at their end.
  std::span<const std::uint8_t> ready() const {
    return std::span<const std::uint8_t>(next_, static_cast<std::size_t>(fill_ - next_));
  }
  const std::uint8_t* ready_begin() const { return next_; }
  const std::uint8_t* ready_end() const { return fill_; }
  void skip(std::size_t count) { next_ += count; }
  // Takes the ready bytes before `at`.
  void skip_to(const std::uint8_t* at) { next_ = at; }
  // The refill that take() would make once the ready bytes are taken, made
  // now: the ready bytes stay ready, in one piece with what comes (moved to
  // the start of another block when the buffer has no room behind them,
  // unless they are more than a fresh block can take with a read: then
  // nothing is read). Only for a caller that has looked at every ready byte
  // and would take the next: the reads stay those a byte-by-byte scan makes.
  // True when bytes came.
  bool read_on();
  // From now on a refill keeps the bytes read so far in place and goes on
  // in another block, until the next hold_record: views into the buffer
  // taken since (the fields of one record) stay valid. The blocks of the
  // record before are reused.
  void hold_record() {
    if (!kept_.empty()) reuse_kept();
    holding_ = true;
  }
  // No byte is ever taken again (the file is being closed).
  void stop() { end_data(); }
  // Who hears of a read that may wait; null: nobody.
  void set_before_waiting_read(BeforeWaitingRead* listener) { before_waiting_read_ = listener; }

 private:
  std::optional<std::uint8_t> take_slowly();
  void reuse_kept();
  // Reads one block behind the ready bytes (moved first if need be, which
  // needs room for them); false when the file has no more.
  bool refill();
  std::vector<std::uint8_t> fresh_block();
  // For reads behind the fill in this block.
  std::size_t room() const { return static_cast<std::size_t>(block_.data() + block_.size() - tail - fill_); }
  // Nothing is ready ever again: the end of the data comes to the next byte.
  void end_data() {
    data_remains_ = false;
    fill_ = block_.data() + (next_ - block_.data());
    *fill_ = bytes::nul;
  }

  platform::InputFile& file_;
  std::size_t block_size_;
  std::size_t capacity_;  // of the reads that land in one block but the first
  std::vector<std::uint8_t> block_;
  static constexpr std::size_t front = 8;  // bytes before the first read
  static constexpr std::size_t tail = 16;  // behind the last: the NUL, and the rest of a word loaded there
  const std::uint8_t* next_;  // the next byte in block_
  std::uint8_t* fill_;  // behind the last byte read into block_; the NUL
  bool holding_ = false;
  std::vector<std::vector<std::uint8_t>> kept_;   // earlier blocks of the record held
  std::vector<std::vector<std::uint8_t>> spare_;  // blocks to reuse
  bool data_remains_ = true;
  bool file_ended_ = false;  // a read found nothing: the data ends behind the fill
  bool may_wait_;            // not a regular file
  BeforeWaitingRead* before_waiting_read_ = nullptr;
};

}  // namespace cb::records
