// A fixed, stratified sample of finite single-precision bit patterns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cb::crosscheck {

// Deterministic: the same `count` patterns, sorted and without repeats, on
// every run. Both signs of: zeros and the smallest denormals, the
// denormal/normal border and the largest values, every exponent with its
// extreme and random mantissas, the singles around half cents of amounts
// and around powers of ten and the printed forms' rounding borders,
// integers, patterns known to be hard for the 64-bit scaling, a few whole
// ranges (around 1, 0.01, 100000, 1E9, 1E-7), and random finite patterns
// for the rest.
std::vector<std::uint32_t> stratified_sample(std::size_t count);

}  // namespace cb::crosscheck
