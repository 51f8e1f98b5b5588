// Reading check records from a file held in memory.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "records/record_input.h"

namespace {

class MemoryFile final : public cb::platform::InputFile {
 public:
  explicit MemoryFile(const std::string& bytes) : bytes_(bytes) {}
  ReadResult read(std::span<std::uint8_t> buffer) override {
    // At the end of the bytes this is 0, and a count of 0 without an error is how the end of the
    // file is told.
    const std::size_t n = std::min(buffer.size(), bytes_.size() - offset_);
    std::memcpy(buffer.data(), bytes_.data() + offset_, n);
    offset_ += n;
    return {n, cb::platform::SysError::none};
  }
  cb::platform::SysError seek(std::uint64_t offset) override {
    offset_ = static_cast<std::size_t>(offset);
    return cb::platform::SysError::none;
  }
  cb::platform::SysError size(std::uint64_t& size) override {
    size = bytes_.size();
    return cb::platform::SysError::none;
  }
  bool is_character_device() const override { return false; }
  bool is_regular_file() const override { return true; }
  cb::platform::SysError set_raw_mode() override { return cb::platform::SysError::none; }
  cb::platform::SysError close() override { return cb::platform::SysError::none; }
  std::optional<cb::platform::FileIdentity> identity() const override { return std::nullopt; }

 private:
  // A reference and not a copy, so the string must outlive the file; BM_read_checks builds it
  // before the loop and leaves it unchanged.
  const std::string& bytes_;
  std::size_t offset_ = 0;
};

void BM_read_checks(benchmark::State& state) {
  std::string bytes;
  for (int i = 0; i < 10000; ++i)
    bytes += std::to_string(1000 + i) +
             ",\"Hartwell Property Management, LLC\",01/03/1989,850.25,Rent,Dana M. Whitaker,4150.75\r\n";
  std::size_t n = 0;
  for (auto _ : state) {
    // A new input for each pass starts again at offset 0.
    cb::records::RecordInput input(std::make_unique<MemoryFile>(bytes));
    while (!input.at_end()) {
      // The reads must follow the seven fields of the line built above: number, quoted name and
      // date as text, 850.25 as a single, two more texts, then 4150.75 as a single. The comma
      // inside the quotes belongs to its field and must not shift this count.
      for (int f = 0; f < 3; ++f) benchmark::DoNotOptimize(input.read_text());
      benchmark::DoNotOptimize(input.read_single());
      for (int f = 0; f < 2; ++f) benchmark::DoNotOptimize(input.read_text());
      benchmark::DoNotOptimize(input.read_single());
      ++n;
    }
  }
  // The count runs over all passes, so the reported rate is records per second, not files.
  state.SetItemsProcessed(static_cast<std::int64_t>(n));
}
BENCHMARK(BM_read_checks)->Unit(benchmark::kMillisecond);

}  // namespace
