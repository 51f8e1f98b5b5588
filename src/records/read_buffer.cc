#include "records/read_buffer.h"

#include <span>

#include "errors/error.h"
#include "errors/system_errors.h"

namespace cb::records {

ReadBuffer::ReadBuffer(platform::InputFile& file, std::size_t block_size)
    : file_(file), block_(block_size), may_wait_(!file.is_regular_file()) {}

std::vector<std::uint8_t>& ReadBuffer::next_block() {
  if (!holding_ || fill_ == 0) return block_;
  // The record's bytes so far stay where they are.
  std::vector<std::uint8_t> fresh;
  if (spare_.empty()) {
    fresh.resize(block_.size());
  } else {
    fresh = std::move(spare_.back());
    spare_.pop_back();
  }
  kept_.push_back(std::move(block_));
  block_ = std::move(fresh);
  return block_;
}

std::optional<std::uint8_t> ReadBuffer::take_slowly() {
  if (!data_remains_) return std::nullopt;
  if (position_ == fill_) {
    if (may_wait_ && before_waiting_read_ != nullptr) before_waiting_read_->before_waiting_read();
    const auto result = file_.read(std::span<std::uint8_t>(next_block()));
    if (result.error == platform::SysError::interrupted) errors::raise_interrupted();
    if (result.error != platform::SysError::none) errors::raise_fatal_error(errors::read_error(result.error));
    if (result.count == 0) {
      data_remains_ = false;
      return std::nullopt;
    }
    // A file that claims more than was asked for is believed only that far.
    fill_ = result.count < block_.size() ? result.count : block_.size();
    position_ = 0;
  }
  const std::uint8_t byte = block_[position_++];
  if (byte == bytes::ctrl_z) {
    --position_;
    data_remains_ = false;
    return std::nullopt;
  }
  return byte;
}


}  // namespace cb::records
