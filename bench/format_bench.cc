// The two number formats, over a spread of amounts.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "numbers/decimal_digits.h"
#include "numbers/free_format.h"
#include "numbers/picture.h"

namespace {

// The seed is fixed, so each benchmark works on the same 4096 values. The remainder is below
// 10,000,000 and so below 2^24, which a float holds exactly; only the division by 100 rounds,
// giving amounts from 0 to just under 100,000.
std::vector<float> amounts() {
  std::vector<float> v;
  std::uint32_t x = 12345;
  for (int i = 0; i < 4096; ++i) {
    x = x * 1103515245u + 12345u;
    v.push_back(static_cast<float>(x % 10000000u) / 100.0f);
  }
  return v;
}

// All sixteen digits.
void BM_decimal_digits(benchmark::State& state) {
  const auto v = amounts();
  std::size_t i = 0;
  for (auto _ : state) {
    // The mask wraps the index from 4096 back to 0 and works only because amounts() returns a
    // power of two of values.
    benchmark::DoNotOptimize(cb::numbers::rounded_digits(cb::numbers::to_significand(v[i++ & 4095]), 16));
  }
}
BENCHMARK(BM_decimal_digits);

void BM_amount_picture(benchmark::State& state) {
  const auto v = amounts();
  std::size_t i = 0, bytes = 0;
  // Set for each line, as the listings do; its scan is remembered.
  cb::numbers::Picture picture;
  for (auto _ : state) {
    picture.reset(" AMOUNT $$####.## ");
    picture.write_number(v[i++ & 4095], [&](std::string_view s) { bytes += s.size(); });
  }
  // Using the total once after the loop keeps the compiler from dropping the work of the callback.
  benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_amount_picture);

void BM_format_free(benchmark::State& state) {
  const auto v = amounts();
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(cb::numbers::format_free(v[i++ & 4095]));
}
BENCHMARK(BM_format_free);

}  // namespace
