#include "independent/sample_patterns.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <unordered_set>

#include "independent/split_mix.h"

namespace cb::crosscheck {
namespace {

constexpr std::uint32_t sign_bit = 0x80000000U;
constexpr std::uint32_t largest_finite = 0x7F7FFFFFU;

bool finite_pattern(std::uint32_t bits) { return (bits & 0x7F800000U) != 0x7F800000U; }

class Collector {
 public:
  // The pattern and its negative.
  void both_signs(std::uint32_t magnitude) {
    magnitude &= ~sign_bit;
    if (magnitude > largest_finite) return;
    patterns_.push_back(magnitude);
    patterns_.push_back(magnitude | sign_bit);
  }
  void range(std::uint32_t first, std::uint32_t last) {
    for (std::uint32_t m = first; m <= last; ++m) both_signs(m);
  }
  // The single nearest to v and `spread` neighbours on each side.
  void around(double v, std::uint32_t spread) {
    float nearest = static_cast<float>(v);
    if (!std::isfinite(nearest)) return;
    auto centre = std::bit_cast<std::uint32_t>(std::fabs(nearest));
    std::uint32_t first = centre > spread ? centre - spread : 0U;
    std::uint32_t last = std::min(centre + spread, largest_finite);
    range(first, last);
  }
  std::vector<std::uint32_t>& patterns() { return patterns_; }

 private:
  std::vector<std::uint32_t> patterns_;
};

void dedupe(std::vector<std::uint32_t>& patterns) {
  std::sort(patterns.begin(), patterns.end());
  patterns.erase(std::unique(patterns.begin(), patterns.end()), patterns.end());
}

}  // namespace

std::vector<std::uint32_t> stratified_sample(std::size_t count) {
  SplitMix random(0x5EED'C0DE'2024'0001ULL);
  Collector c;

  // Zeros, the smallest denormals, the denormal/normal border, the top.
  c.range(0, 4095);
  c.range(0x007FF000U, 0x00800FFFU);
  c.range(largest_finite - 4095, largest_finite);

  // Every exponent: its extreme mantissas and random ones.
  for (std::uint32_t field = 0; field < 255; ++field) {
    std::uint32_t base = field << 23;
    for (std::uint32_t m : {0U, 1U, 2U, 3U, 0x400000U, 0x7FFFFDU, 0x7FFFFEU, 0x7FFFFFU}) {
      c.both_signs(base | m);
    }
    for (int i = 0; i < 500; ++i) {
      c.both_signs(base | static_cast<std::uint32_t>(random.below(0x800000U)));
    }
  }

  // Amounts: the singles around half cents up to 1E8, and around exact
  // eighths, whose half cents are held exactly.
  for (int i = 0; i < 20000; ++i) {
    double cents = static_cast<double>(random.below(i < 10000 ? 100'000ULL : 10'000'000'000ULL));
    c.around((cents + 0.5) / 100.0, 2);
  }
  for (std::uint32_t eighths = 1; eighths < 16000; eighths += 2) c.around(eighths / 8.0, 1);

  // Powers of ten, and the borders where rounding reaches one: to seven
  // digits (free format) and to two decimals (the amount field).
  for (int n = -46; n <= 39; ++n) {
    double power = std::pow(10.0, n);
    c.around(power, 64);
    c.around(power * (1.0 - 5e-8), 16);
    c.around(power * (1.0 + 5e-8), 16);
    if (n >= 0 && n <= 12) {
      c.around(power - 0.005, 16);
      c.around(power + 0.005, 16);
    }
  }

  // Integers.
  for (std::uint32_t n = 0; n <= 70000; ++n)
    c.both_signs(std::bit_cast<std::uint32_t>(static_cast<float>(n)));
  for (int i = 0; i < 10000; ++i) {
    c.both_signs(std::bit_cast<std::uint32_t>(static_cast<float>(random.below(1ULL << 40))));
  }

  // Patterns whose 64-bit scaled value is off the exact rule, found by the
  // run over all patterns; the first three need two units in the last place.
  for (std::uint32_t bits : {0x055581F2U, 0x05596592U, 0x055D4932U, 0x054C42C9U, 0x1047D864U,
                             0x40A027E0U, 0x40A78520U, 0x0000144CU}) {
    c.both_signs(bits);
  }

  // Whole ranges around 1, 0.01, 100000, 1E9 and 1E-7.
  for (double centre : {1.0, 0.01, 100000.0, 1e9, 1e-7}) c.around(centre, 8192);

  std::vector<std::uint32_t>& patterns = c.patterns();
  dedupe(patterns);
  if (patterns.size() > count) {
    // Thin evenly, keeping the order and the extremes.
    std::vector<std::uint32_t> kept;
    kept.reserve(count);
    for (std::size_t i = 0; i < count; ++i) kept.push_back(patterns[i * patterns.size() / count]);
    return kept;
  }
  std::unordered_set<std::uint32_t> present(patterns.begin(), patterns.end());
  while (patterns.size() < count) {
    auto bits = static_cast<std::uint32_t>(random.next());
    if (finite_pattern(bits) && present.insert(bits).second) patterns.push_back(bits);
  }
  std::sort(patterns.begin(), patterns.end());
  return patterns;
}

}  // namespace cb::crosscheck
