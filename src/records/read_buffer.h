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
class ReadBuffer {
 public:
  // `file` must outlive the buffer; `block_size` is the size of every read.
  ReadBuffer(platform::InputFile& file, std::size_t block_size);

  // The next byte, or nothing at the end of the data. Raises the read
  // errors, or errors::Interrupted when a terminating signal stopped the read.
  std::optional<std::uint8_t> take() {
    if (data_remains_ && position_ < fill_ && block_[position_] != bytes::ctrl_z) return block_[position_++];
    return take_slowly();
  }
  // Steps back over the byte that the last take() returned.
  void give_back() {
    if (position_ > 0) --position_;
  }
  // The bytes in the buffer that take() would hand out next without a read,
  // possibly none; a Ctrl-Z among them must be left to take(). skip(n)
  // takes n of them.
  std::span<const std::uint8_t> ready() const {
    if (!data_remains_) return {};
    return std::span<const std::uint8_t>(block_.data() + position_, fill_ - position_);
  }
  void skip(std::size_t count) { position_ += count; }
  // From now on a refill keeps the bytes read so far in place and goes on
  // in another block, until the next hold_record: views into the buffer
  // taken since (the fields of one record) stay valid. The blocks of the
  // record before are reused.
  void hold_record() {
    for (std::vector<std::uint8_t>& kept : kept_) spare_.push_back(std::move(kept));
    kept_.clear();
    holding_ = true;
  }
  // Whether bytes may still come (cleared for good at the end of the data).
  bool data_remains() const { return data_remains_; }
  // No byte is ever taken again (the file is being closed).
  void stop() { data_remains_ = false; }
  // Who hears of a read that may wait; null: nobody.
  void set_before_waiting_read(BeforeWaitingRead* listener) { before_waiting_read_ = listener; }

 private:
  std::optional<std::uint8_t> take_slowly();

  // The block that a refill writes into.
  std::vector<std::uint8_t>& next_block();

  platform::InputFile& file_;
  std::vector<std::uint8_t> block_;
  bool holding_ = false;
  std::vector<std::vector<std::uint8_t>> kept_;   // earlier blocks of the record held
  std::vector<std::vector<std::uint8_t>> spare_;  // blocks to reuse
  std::size_t fill_ = 0;
  std::size_t position_ = 0;
  bool data_remains_ = true;
  bool may_wait_;  // not a regular file
  BeforeWaitingRead* before_waiting_read_ = nullptr;
};

}  // namespace cb::records
