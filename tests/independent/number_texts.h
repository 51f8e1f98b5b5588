// Number texts for the reader's cross-check, from a fixed seed: random
// decimals, and decimals at and around the midpoints between adjacent
// singles, in every spelling the reader accepts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "independent/exact_decimal.h"
#include "independent/split_mix.h"

namespace cb::crosscheck {

// The value d (digits * 10^exponent, sign) spelt in a style picked at
// random: plain ("0.015", ".015", "0015.0"), scientific ("1.5E-2",
// "1.5e-02", "1.5D-2"), an integer with an exponent ("15D-3"), the point
// anywhere with a matching exponent ("0.0015E+1", "150E-4"), with or
// without a "+" in front. `plain_allowed` false keeps the exponent forms.
std::string spell_number(const Digits& d, SplitMix& random, bool plain_allowed = true);

// Random decimals of 1 to 25 digits over the single range and beyond,
// some with leading blanks, TABs or LFs, an LF or TAB inside, a type mark
// or other bytes behind, and a few texts without any digit.
std::vector<std::string> random_number_texts(std::size_t count, std::uint64_t seed);

// For `singles` random finite singles: the midpoint to the next one in full,
// cut to 17 to 20 digits, those +-1 in the last digit, and its nearest
// 18-digit decimal with +-1 to 3 in the 18th digit; and the two points half
// a double's unit from the midpoint, cut to 18 to 20 digits and +-1 in the
// last, where the double rounding and the cut at 18 digits decide.
std::vector<std::string> midpoint_number_texts(std::size_t singles, std::uint64_t seed);

}  // namespace cb::crosscheck
