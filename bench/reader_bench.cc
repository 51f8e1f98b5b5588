// Reading check records from a file held in memory, as the check listing
// reads them (a record begun, five texts and two numbers), beside the limit:
// the same records split as the listing benchmark's C formatter splits them
// (a memchr for each line end, comma and closing quote, amounts as integer
// cents), which knows nothing but these records. Both count their records;
// compare the two times per record.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "records/record_input.h"

namespace {

// Serves a string held in memory as an input file, so the timing covers no system calls. Each read
// copies from offset_ onwards and advances it; once the bytes are used up, it returns a count of
// zero with no error.
class MemoryFile final : public cb::platform::InputFile {
 public:
  explicit MemoryFile(const std::string& bytes) : bytes_(bytes) {}
  ReadResult read(std::span<std::uint8_t> buffer) override {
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
  // A reference, not a copy: the string must outlive this object, and a new file per iteration
  // costs no copying of the data.
  const std::string& bytes_;
  std::size_t offset_ = 0;
};

// The listing benchmark's check records.
const std::string& check_records() {
  // Built on the first call and kept, so both benchmarks read identical bytes. Each calls this
  // before its timed loop, which keeps the building out of the measurement.
  static const std::string bytes = [] {
    std::string b;
    char line[256];
    for (int i = 0; i < 20000; ++i) {
      // For i = 123 the record has number 1123, date 01/12/1989, amount 123.23, unit 3 and balance
      // 861.69. The comma inside the quoted name means a plain split at commas would give the
      // wrong fields.
      std::snprintf(line, sizeof line,
                    "%d,\"Hartwell Property Management, LLC\",01/%02d/1989,%d.%02d,Rent and utilities for unit %d,"
                    "Dana M. Whitaker,%d.%02d\r\n",
                    1000 + i, i % 28 + 1, i % 5000, i % 100, i % 40, (i * 7) % 90000, (i * 3) % 100);
      b += line;
    }
    return b;
  }();
  return bytes;
}

void BM_read_checks(benchmark::State& state) {
  const std::string& bytes = check_records();
  std::size_t records = 0;
  for (auto _ : state) {
    // Reading uses up the input, so each iteration needs a fresh one; setting it up is part of the
    // measured time.
    cb::records::RecordInput input(std::make_unique<MemoryFile>(bytes));
    while (!input.at_end()) {
      input.begin_record();
      // The reads must follow the record's field order: three texts (the check number among them),
      // the amount, two texts, the balance.
      for (int f = 0; f < 3; ++f) benchmark::DoNotOptimize(input.read_text());
      benchmark::DoNotOptimize(input.read_single());
      for (int f = 0; f < 2; ++f) benchmark::DoNotOptimize(input.read_text());
      benchmark::DoNotOptimize(input.read_single());
      ++records;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(records));
}
BENCHMARK(BM_read_checks)->Unit(benchmark::kMillisecond);

// Skips the point and gathers the digits, so "123.23" gives 12323. The result is cents only when
// the text has exactly two decimals; an empty text gives 0.
long cents_of(std::string_view text) {
  long value = 0;
  const bool negative = !text.empty() && text[0] == '-';
  for (std::size_t i = negative ? 1 : 0; i < text.size(); ++i) {
    if (text[i] != '.') value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

void BM_split_as_the_formatter_does(benchmark::State& state) {
  const std::string& bytes = check_records();
  std::size_t records = 0;
  for (auto _ : state) {
    const char* at = bytes.data();
    const char* const end = bytes.data() + bytes.size();
    while (at < end) {
      // Every generated record ends in CR LF, so a CR is found while at is before the end.
      const char* const stop = static_cast<const char*>(std::memchr(at, '\r', static_cast<std::size_t>(end - at)));
      std::string_view field[7];
      int count = 0;
      // With p equal to stop, an empty last field still counts; after the last field p is stop + 1
      // and the loop ends.
      for (const char* p = at; p <= stop && count < 7; ++count) {
        if (*p == '"') {
          const char* close = static_cast<const char*>(std::memchr(p + 1, '"', static_cast<std::size_t>(stop - p - 1)));
          field[count] = std::string_view(p + 1, static_cast<std::size_t>(close - p - 1));
          // Steps over the closing quote and the comma behind it.
          p = close + 2;
        } else {
          const char* comma = static_cast<const char*>(std::memchr(p, ',', static_cast<std::size_t>(stop - p)));
          const char* field_end = comma != nullptr ? comma : stop;
          field[count] = std::string_view(p, static_cast<std::size_t>(field_end - p));
          p = field_end + 1;
        }
      }
      // The texts are only kept from being optimised away, while fields 3 and 6 are converted,
      // matching the five texts and two numbers of the other benchmark.
      for (const int f : {0, 1, 2, 4, 5}) benchmark::DoNotOptimize(field[f]);
      benchmark::DoNotOptimize(cents_of(field[3]));
      benchmark::DoNotOptimize(cents_of(field[6]));
      at = stop + 2;
      ++records;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(records));
}
BENCHMARK(BM_split_as_the_formatter_does)->Unit(benchmark::kMillisecond);

}  // namespace
