/*
 * Implements unsigned integers of unlimited size as 32-bit limbs, lowest first. The top limb is
 * never zero and zero has no limbs at all; comparison and bit_length rely on this, so operations
 * that can leave zero limbs on top end with trim. Arithmetic works in place, with 64-bit
 * intermediates carrying from limb to limb.
 */
#include "independent/big_integer.h"

#include <algorithm>
#include <cassert>

namespace cb::crosscheck {

BigInt::BigInt(std::uint64_t value) {
  while (value != 0) {
    limbs_.push_back(static_cast<std::uint32_t>(value));
    value >>= 32;
  }
}

// For base 10 the chunk grows to 1,000,000,000 with per_chunk 9, so 10^20 takes two chunk
// multiplications and two by 10.
BigInt BigInt::power(std::uint32_t base, unsigned exponent) {
  // Whole chunks of base^c that still fit a limb, then the rest one by one.
  std::uint32_t chunk = 1;
  unsigned per_chunk = 0;
  while (base > 1 && chunk <= UINT32_MAX / base) {
    chunk *= base;
    ++per_chunk;
  }
  BigInt result(1);
  // Must come before the loops: per_chunk is still 0 for these bases, and the first loop would not
  // end. Zero to the power zero gives 1.
  if (base <= 1) return base == 0 && exponent > 0 ? BigInt() : result;
  for (; exponent >= per_chunk; exponent -= per_chunk) result.multiply_small(chunk);
  for (; exponent > 0; --exponent) result.multiply_small(base);
  return result;
}

// An empty string gives zero, and leading zeros do no harm. The digit check is an assert, so it
// disappears when NDEBUG is defined.
BigInt BigInt::from_decimal(std::string_view digits) {
  BigInt result;
  for (char c : digits) {
    assert(c >= '0' && c <= '9');
    result.multiply_small(10);
    result += BigInt(static_cast<std::uint64_t>(c - '0'));
  }
  return result;
}

// Only the top limb can be partly used: limbs 0 and 5 give 32 + 3 = 35.
unsigned BigInt::bit_length() const {
  if (limbs_.empty()) return 0;
  unsigned bits = static_cast<unsigned>(limbs_.size() - 1) * 32;
  for (std::uint32_t top = limbs_.back(); top != 0; top >>= 1) ++bits;
  return bits;
}

bool BigInt::bit(unsigned index) const {
  std::size_t limb = index / 32;
  if (limb >= limbs_.size()) return false;
  return ((limbs_[limb] >> (index % 32)) & 1U) != 0;
}

// The value modulo 2^64; higher limbs are ignored.
std::uint64_t BigInt::low_bits() const {
  std::uint64_t value = 0;
  if (limbs_.size() > 1) value = static_cast<std::uint64_t>(limbs_[1]) << 32;
  if (!limbs_.empty()) value |= limbs_[0];
  return value;
}

BigInt& BigInt::operator+=(const BigInt& other) {
  if (limbs_.size() < other.limbs_.size()) limbs_.resize(other.limbs_.size(), 0);
  std::uint64_t carry = 0;
  for (std::size_t i = 0; i < limbs_.size(); ++i) {
    std::uint64_t sum = carry + limbs_[i];
    if (i < other.limbs_.size()) sum += other.limbs_[i];
    limbs_[i] = static_cast<std::uint32_t>(sum);
    carry = sum >> 32;
  }
  if (carry != 0) limbs_.push_back(static_cast<std::uint32_t>(carry));
  return *this;
}

// The result cannot be negative, so other must not exceed this value. For 2^32 - 1 the low limb
// borrows and becomes 0xFFFFFFFF, the high limb drops to 0, and trim removes it.
BigInt& BigInt::operator-=(const BigInt& other) {
  assert(other <= *this);
  std::uint64_t borrow = 0;
  for (std::size_t i = 0; i < limbs_.size(); ++i) {
    std::uint64_t take = borrow + (i < other.limbs_.size() ? other.limbs_[i] : 0U);
    std::uint64_t have = limbs_[i];
    if (have >= take) {
      limbs_[i] = static_cast<std::uint32_t>(have - take);
      borrow = 0;
    } else {
      limbs_[i] = static_cast<std::uint32_t>((have + (std::uint64_t{1} << 32)) - take);
      borrow = 1;
    }
  }
  trim();
  return *this;
}

BigInt& BigInt::multiply_small(std::uint32_t factor) {
  std::uint64_t carry = 0;
  for (std::uint32_t& limb : limbs_) {
    // Cannot overflow: even the largest limb, factor and carry together stay below 2^64.
    std::uint64_t product = static_cast<std::uint64_t>(limb) * factor + carry;
    limb = static_cast<std::uint32_t>(product);
    carry = product >> 32;
  }
  if (carry != 0) limbs_.push_back(static_cast<std::uint32_t>(carry));
  trim();
  return *this;
}

BigInt& BigInt::shift_left(unsigned bits) {
  // Inserting zero limbs into an empty number would break the rule that zero has none.
  if (limbs_.empty()) return *this;
  unsigned whole = bits / 32;
  unsigned part = bits % 32;
  // Shifting a 32-bit limb by 32 is undefined, so whole-limb shifts skip this step.
  if (part != 0) {
    std::uint32_t carry = 0;
    for (std::uint32_t& limb : limbs_) {
      std::uint32_t next = limb >> (32 - part);
      limb = (limb << part) | carry;
      carry = next;
    }
    if (carry != 0) limbs_.push_back(carry);
  }
  limbs_.insert(limbs_.begin(), whole, 0U);
  return *this;
}

BigInt& BigInt::shift_right(unsigned bits) {
  std::size_t whole = bits / 32;
  unsigned part = bits % 32;
  if (whole >= limbs_.size()) {
    limbs_.clear();
    return *this;
  }
  limbs_.erase(limbs_.begin(), limbs_.begin() + static_cast<std::ptrdiff_t>(whole));
  if (part != 0) {
    for (std::size_t i = 0; i < limbs_.size(); ++i) {
      // Going upwards, the next limb is still unshifted when its low bits are taken.
      std::uint32_t high = i + 1 < limbs_.size() ? limbs_[i + 1] << (32 - part) : 0U;
      limbs_[i] = (limbs_[i] >> part) | high;
    }
  }
  trim();
  return *this;
}

// Long division from the top limb down, leaving the quotient here and returning the remainder. The
// running remainder is below the divisor, so each partial quotient fits a limb.
std::uint32_t BigInt::divide_small(std::uint32_t divisor) {
  assert(divisor != 0);
  std::uint64_t remainder = 0;
  for (std::size_t i = limbs_.size(); i-- > 0;) {
    std::uint64_t current = (remainder << 32) | limbs_[i];
    limbs_[i] = static_cast<std::uint32_t>(current / divisor);
    remainder = current % divisor;
  }
  trim();
  return static_cast<std::uint32_t>(remainder);
}

std::string BigInt::to_decimal() const {
  if (limbs_.empty()) return "0";
  // Nine digits at a time, last chunk first, into a buffer large enough for
  // every chunk; then the leading zeros go.
  BigInt rest = *this;
  // Nine digits hold more than 29 bits, so dividing the bits by 29 and adding one gives enough
  // chunks: one limb gets 18 characters for at most 10 digits.
  std::string text((limbs_.size() * 32 / 29 + 1) * 9, '0');
  std::size_t end = text.size();
  while (!rest.is_zero()) {
    std::uint32_t chunk = rest.divide_small(1'000'000'000);
    for (int i = 0; i < 9; ++i) {
      text[--end] = static_cast<char>('0' + chunk % 10);
      chunk /= 10;
    }
  }
  std::size_t first = text.find_first_not_of('0');
  return text.substr(first);
}

std::strong_ordering operator<=>(const BigInt& a, const BigInt& b) {
  // More limbs means a larger number only because neither side has zero limbs on top.
  if (a.limbs_.size() != b.limbs_.size()) return a.limbs_.size() <=> b.limbs_.size();
  for (std::size_t i = a.limbs_.size(); i-- > 0;) {
    if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] <=> b.limbs_[i];
  }
  return std::strong_ordering::equal;
}

void BigInt::trim() {
  while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
}

}  // namespace cb::crosscheck
