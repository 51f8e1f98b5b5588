/*
 * Refills the buffer and decides when the data ends. Both take_slowly, once no ordinary byte is
 * ready, and read_on get their bytes through refill, which reads behind fill_ and changes blocks
 * when room runs out. Blocks kept for a held record return through reuse_kept to the spares that
 * fresh_block draws on.
 */
#include "records/read_buffer.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <utility>

#include "errors/error.h"
#include "errors/system_errors.h"

namespace cb::records {

namespace {

// Reads of one block each that fill a buffer before it starts again.
constexpr std::size_t blocks_per_buffer = 32;

}  // namespace

// With 512-byte reads the first block has room for 512 bytes and later ones for 16384; with 1-byte
// reads, 1 and 32.
ReadBuffer::ReadBuffer(platform::InputFile& file, std::size_t block_size)
    : file_(file),
      block_size_(std::clamp<std::size_t>(block_size, 1, most_ready)),
      capacity_(std::max(block_size_, std::min(block_size_ * blocks_per_buffer, most_ready))),
      block_(front + block_size_ + tail, bytes::nul),
      next_(block_.data() + front),
      fill_(block_.data() + front),
      may_wait_(!file.is_regular_file()) {}

std::vector<std::uint8_t> ReadBuffer::fresh_block() {
  if (spare_.empty()) return std::vector<std::uint8_t>(front + capacity_ + tail, bytes::nul);
  std::vector<std::uint8_t> block = std::move(spare_.back());
  spare_.pop_back();
  return block;
}

void ReadBuffer::reuse_kept() {
  for (std::vector<std::uint8_t>& kept : kept_) {
    // The smaller first block is dropped here, since refill counts on capacity_ bytes in whatever
    // fresh_block returns.
    if (kept.size() == front + capacity_ + tail) spare_.push_back(std::move(kept));
  }
  kept_.clear();
}

bool ReadBuffer::refill() {
  const auto count = static_cast<std::size_t>(fill_ - next_);
  if (room() < block_size_) {
    if (holding_ || block_.size() != front + capacity_ + tail) {
      // The record's bytes so far stay where they are.
      std::vector<std::uint8_t> fresh = fresh_block();
      if (count > 0) std::memcpy(fresh.data() + front, next_, count);
      // Moving the vector keeps its storage, so views into it stay valid.
      if (holding_) kept_.push_back(std::move(block_));
      block_ = std::move(fresh);
    } else if (count > 0) {
      std::memmove(block_.data() + front, next_, count);
    }
    next_ = block_.data() + front;
    fill_ = block_.data() + front + count;
  }
  if (may_wait_ && before_waiting_read_ != nullptr) before_waiting_read_->before_waiting_read();
  const auto result = file_.read(std::span<std::uint8_t>(fill_, block_size_));
  // A file that claims more than was asked for is believed only that far.
  const std::size_t got = result.error == platform::SysError::none ? std::min(result.count, block_size_) : 0;
  fill_ += got;
  *fill_ = bytes::nul;
  if (result.error == platform::SysError::interrupted) errors::raise_interrupted();
  if (result.error != platform::SysError::none) errors::raise_fatal_error(errors::read_error(result.error));
  // Only an empty read marks the end; a short one does not.
  if (got == 0) file_ended_ = true;
  return got > 0;
}

bool ReadBuffer::read_on() {
  if (!data_remains_ || file_ended_) return false;
  // With 512-byte reads, 15872 ready bytes still fit a fresh block along with the read; 15873 do
  // not.
  if (room() < block_size_ && static_cast<std::size_t>(fill_ - next_) + block_size_ > capacity_) return false;
  return refill();
}

std::optional<std::uint8_t> ReadBuffer::take_slowly() {
  if (!data_remains_) return std::nullopt;
  // Nothing is ready here, so refill has no bytes to carry over.
  if (next_ == fill_ && (file_ended_ || !refill())) {
    end_data();
    return std::nullopt;
  }
  if (*next_ == bytes::ctrl_z) {
    end_data();
    return std::nullopt;
  }
  return *next_++;
}

}  // namespace cb::records
