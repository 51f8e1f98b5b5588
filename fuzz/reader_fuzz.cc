// Arbitrary record-file bytes, read as any sequence of text and number
// fields until the end of the data or an error; and read again from reads
// cut elsewhere, and from reads of one byte, which must give the same.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "errors/error.h"
#include "records/record_input.h"

namespace {

// Hands out its bytes in reads of at most `first` bytes, then of `then`.
class MemoryFile final : public cb::platform::InputFile {
 public:
  MemoryFile(const std::uint8_t* data, std::size_t size, std::size_t first = 0, std::size_t then = 0)
      : data_(data), size_(size), first_(first), then_(then) {}
  ReadResult read(std::span<std::uint8_t> buffer) override {
    const std::size_t most = reads_++ == 0 ? first_ : then_;
    std::size_t n = std::min(buffer.size(), size_ - offset_);
    if (most != 0) n = std::min(n, most);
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
  std::size_t first_;
  std::size_t then_;
  std::size_t reads_ = 0;
  std::size_t offset_ = 0;
};

// Every field read, in records of `per_record` fields (0: no records), as
// one text: each text as it stands when its record is done, each number's
// bits, and how the reading ended.
std::string reading(std::unique_ptr<MemoryFile> file, unsigned pattern, unsigned per_record) {
  cb::records::RecordInput input(std::move(file));
  std::string log;
  std::vector<std::string_view> texts;
  unsigned i = 0;
  const auto flush = [&] {
    for (const std::string_view text : texts) log.append(text).push_back('\0');
    texts.clear();
  };
  try {
    while (!input.at_end()) {
      if (per_record != 0 && i % per_record == 0) {
        flush();
        input.begin_record();
      }
      if (pattern >> (i % 16) & 1) {
        const auto bits = std::bit_cast<std::uint32_t>(input.read_single());
        flush();
        log += "N" + std::to_string(bits);
      } else {
        texts.push_back(input.read_text());
        if (per_record == 0) flush();
      }
      ++i;
    }
    flush();
    input.close();
    log += "end";
  } catch (const cb::errors::FatalError& e) {
    flush();
    log += "error " + std::to_string(e.code);
  }
  return log;
}

}  // namespace

// The first two bytes choose the pattern of text (0) and number (1) reads,
// and from them where the reads are cut and how many fields a record has.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const unsigned pattern = static_cast<unsigned>(data[0]) | (static_cast<unsigned>(data[1]) << 8);
  data += 2;
  size -= 2;
  const std::string whole = reading(std::make_unique<MemoryFile>(data, size), pattern, 0);
  const std::size_t cut = 1 + (pattern * 2654435761u >> 20) % 600;
  const unsigned per_record = pattern >> 12;
  const std::string cut_reads =
      reading(std::make_unique<MemoryFile>(data, size, cut, 7 + cut % 512), pattern, per_record);
  const std::string byte_reads = reading(std::make_unique<MemoryFile>(data, size, 1, 1), pattern, per_record);
  // Texts in records are logged when the record is done, the others at once:
  // the same texts in the same order either way.
  if (whole != byte_reads || cut_reads != byte_reads) __builtin_trap();
  return 0;
}
