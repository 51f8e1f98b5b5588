// Arbitrary record-file bytes, read as any sequence of text and number
// fields until the end of the data or an error.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>

#include "errors/error.h"
#include "records/record_input.h"

namespace {

class MemoryFile final : public cb::platform::InputFile {
 public:
  MemoryFile(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  ReadResult read(std::span<std::uint8_t> buffer) override {
    const std::size_t n = std::min(buffer.size(), size_ - offset_);
    if (n) std::memcpy(buffer.data(), data_ + offset_, n);
    offset_ += n;
    return {n, cb::platform::SysError::none};
  }
  cb::platform::SysError seek(std::uint64_t offset) override {
    offset_ = std::min<std::size_t>(static_cast<std::size_t>(offset), size_);
    return cb::platform::SysError::none;
  }
  cb::platform::SysError size(std::uint64_t& size) override {
    size = size_;
    return cb::platform::SysError::none;
  }
  bool is_character_device() const override { return false; }
  bool is_regular_file() const override { return true; }
  cb::platform::SysError set_raw_mode() override { return cb::platform::SysError::none; }
  cb::platform::SysError close() override { return cb::platform::SysError::none; }
  std::optional<cb::platform::FileIdentity> identity() const override { return std::nullopt; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t offset_ = 0;
};

}  // namespace

// The first two bytes choose the pattern of text (0) and number (1) reads.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const unsigned pattern = static_cast<unsigned>(data[0]) | (static_cast<unsigned>(data[1]) << 8);
  cb::records::RecordInput input(std::make_unique<MemoryFile>(data + 2, size - 2));
  try {
    for (unsigned i = 0; !input.at_end(); ++i) {
      if (pattern >> (i % 16) & 1)
        (void)input.read_single();
      else
        (void)input.read_text();
    }
    input.close();
  } catch (const cb::errors::FatalError&) {
    // A malformed record ends a run with a report; that is a valid outcome.
  }
  return 0;
}
