// One single's printed forms, from the production code and from the exact
// side, compared and sorted into findings that are tallied over many
// bit patterns.
//
// The digits of to_decimal_digits are legitimate when they are the 16-digit
// truncation of s + 922 * 2^-64 for some s' within max_ulp_offset units in
// the last place (of a 64-bit significand) of the exact scaled value s
// (2^-64 for s >= 0.5, down to 2^-67 for s < 0.125):
//   - the exact truncation of s itself (the bias carried nothing),
//   - that truncation + 1 in the 16th digit, when the exact s + bias carries,
//   - or a neighbour of the exact rule's result that only an error of s at
//     the 64-bit level explains.
// Anything else is wrong. The printed texts must equal the texts built by
// the rules from the exact rule's digits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "independent/exact_decimal.h"

namespace cb::crosscheck {

enum class Finding : std::size_t {
  digits_truncation,        // the exact truncation of s
  digits_bias_carry,        // one more in the 16th digit, from the bias
  digits_ulp_level,         // off the exact rule, explained at the 64-bit level
  digits_wrong,             // fault: digits no legitimate rounding gives
  free_text_wrong,          // fault: format_free differs from the exact rule
  field_text_wrong,         // fault: the "$$####.##" line differs from the exact rule
  free_layout_wrong,        // fault: format_free differs from the rules applied to its own digits
  field_layout_wrong,       // fault: the same for the "$$####.##" line
  free_exact_rounding,      // note: the rule's text differs from rounding all exact digits
  field_exact_rounding,     // note: the same for the "$$####.##" field
  digits_bias_carry_shown,  // note: a bias carry that changes a printed text
};
inline constexpr std::size_t finding_count = 11;

// How far the 64-bit scaled value may be off, in units in its last place.
// It comes from a few steps of 64-bit arithmetic (a rounded power of ten,
// the product, perhaps the correction by 0.1), each off by half a unit; over
// all patterns two units suffice. A real fault is off by far more.
inline constexpr int max_ulp_offset = 2;
// Examples kept per finding.
inline constexpr std::size_t examples_kept = 6;

const char* finding_name(Finding finding);
bool is_fault(Finding finding);

struct Tally {
  std::uint64_t patterns = 0;
  std::array<std::uint64_t, finding_count> counts{};
  // [k]: digits that need an offset of k ulps, k >= 1.
  std::array<std::uint64_t, max_ulp_offset + 1> ulp_offsets{};
  std::array<std::vector<std::uint32_t>, max_ulp_offset + 1> ulp_examples{};
  std::array<std::vector<std::uint32_t>, finding_count> examples{};

  std::uint64_t count(Finding f) const { return counts[static_cast<std::size_t>(f)]; }
  std::uint64_t faults() const;
  // Adds another tally; keeps the lowest patterns as examples.
  void merge(const Tally& other);
};

// Which of the first four findings digits given for the value are; `ulps`
// receives the offset of digits_ulp_level.
Finding classify_digits(float value, const Digits& digits, int& ulps);

// Compares one finite pattern and records what it found.
void check_pattern(std::uint32_t bits, Tally& tally);

// Every figure of one pattern, for a report.
std::string describe(std::uint32_t bits);

// The counts, the offsets and the examples, one line each.
std::string summary(const Tally& tally, bool with_examples);

}  // namespace cb::crosscheck
