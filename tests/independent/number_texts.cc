/*
 * Builds decimal texts for a number reader to parse, all drawn from one seeded generator, so
 * adding or reordering a random draw changes every later text. Two sources make Digits values, one
 * from random digits and exponents, the other from exact midpoints between neighbouring singles,
 * and both hand them to spell_number. Spelling keeps the value: where the point moves, the
 * exponent shifts to match. Cutting and nudging digits do change the value, to land just beside a
 * rounding border. Only the random texts get stray bytes afterwards.
 */
#include "independent/number_texts.h"

#include <algorithm>
#include <bit>

#include "independent/big_integer.h"
#include "independent/reference_formats.h"

namespace cb::crosscheck {
namespace {

// A minus is written when needed, a plus by coin toss, then up to two leading zeros: 7 can become
// "E7" or "d+007".
std::string exponent_part(long exponent, SplitMix& random) {
  static constexpr char letters[] = {'E', 'e', 'D', 'd'};
  std::string text(1, letters[random.below(4)]);
  if (exponent < 0) {
    text += '-';
  } else if (random.below(2) == 0) {
    text += '+';
  }
  text.append(random.below(3), '0');
  text += std::to_string(exponent < 0 ? -exponent : exponent);
  return text;
}

std::string plain(const Digits& d, SplitMix& random) {
  // Counts the digits left of the point; zero or less means that many zeros follow the point
  // first. "15" with exponent -1 gives 1 and "1.5", with exponent -3 gives -1 and ".015".
  long before_point = d.size() + d.exponent;
  std::string text;
  if (d.exponent >= 0) {
    text = d.digits + std::string(static_cast<std::size_t>(d.exponent), '0');
    if (random.below(3) == 0) text += random.below(2) == 0 ? "." : ".00";
  } else if (before_point <= 0) {
    text = random.below(2) == 0 ? "0." : ".";
    text.append(static_cast<std::size_t>(-before_point), '0');
    text += d.digits;
  } else {
    auto cut = static_cast<std::size_t>(before_point);
    text = d.digits.substr(0, cut) + "." + d.digits.substr(cut);
  }
  return text;
}

// Digits d with n of them kept (cut, not rounded).
Digits cut_to(const Digits& d, int n) {
  Digits cut = d;
  if (d.size() > n) {
    cut.digits.resize(static_cast<std::size_t>(n));
    // The exponent grows by the number of digits dropped, so the kept ones hold their place value.
    cut.exponent += d.size() - n;
  }
  return cut;
}

// d plus `units` (may be negative) in its last digit.
Digits nudged(const Digits& d, int units) {
  BigInt n = BigInt::from_decimal(d.digits);
  BigInt step(static_cast<std::uint64_t>(units < 0 ? -units : units));
  if (units < 0) {
    // A step larger than the number would take it below zero, so d comes back unchanged.
    if (n < step) return d;
    n -= step;
  } else {
    n += step;
  }
  Digits result = d;
  // The exponent stays even if the digits grow by one: "999" plus 1 is "1000" in the same units.
  result.digits = n.to_decimal();
  return result;
}

std::string random_digits(SplitMix& random, std::size_t count) {
  // The first digit is 1 to 9, so the length asked for is also the count of significant digits.
  std::string digits(1, static_cast<char>('1' + random.below(9)));
  while (digits.size() < count) digits += static_cast<char>('0' + random.below(10));
  return digits;
}

// Bytes that may stand around a number without changing its value.
std::string decorate(std::string text, SplitMix& random) {
  // One roll picks at most one change; 9 to 19 leave the text as it is.
  std::uint64_t roll = random.below(20);
  if (roll == 0) text.insert(0, " ");
  if (roll == 1) text.insert(0, "\t\n ");
  if (roll == 2 && text.size() > 1) text.insert(1 + random.below(text.size() - 1), "\n");
  if (roll == 3 && text.size() > 1) text.insert(1 + random.below(text.size() - 1), "\t");
  if (roll == 4) text += "#";
  if (roll == 5) text += "!";
  if (roll == 6) text += "abc";
  if (roll == 7) text += ",9";
  if (roll == 8) text += "$";
  return text;
}

}  // namespace

std::string spell_number(const Digits& d, SplitMix& random, bool plain_allowed) {
  std::string sign = d.sign == '-' ? "-" : (random.below(4) == 0 ? "+" : "");
  // The plain styles have the highest numbers, so shrinking the range to 3 is enough to exclude
  // them.
  std::uint64_t style = random.below(plain_allowed ? 5 : 3);
  auto length = static_cast<long>(d.digits.size());
  switch (style) {
    case 0:  // scientific
      return sign + d.digits.substr(0, 1) + (length > 1 ? "." + d.digits.substr(1) : "") +
             exponent_part(d.exponent + length - 1, random);
    case 1:  // an integer and an exponent
      return sign + d.digits + exponent_part(d.exponent, random);
    case 2: {  // the point anywhere, leading zeros, a matching exponent
      // The point may also come first or last: "15" with exponent -3 gives ".15E-1" for 0 and
      // "15.E-3" for 2.
      auto at = static_cast<long>(random.below(static_cast<std::uint64_t>(length) + 1));
      std::string zeros(random.below(4), '0');
      return sign + zeros + d.digits.substr(0, static_cast<std::size_t>(at)) + "." +
             d.digits.substr(static_cast<std::size_t>(at)) +
             exponent_part(d.exponent + (length - at), random);
    }
    case 3:  // plain with leading zeros
      return sign + std::string(1 + random.below(3), '0') + plain(d, random);
    default: return sign + plain(d, random);
  }
}

std::vector<std::string> random_number_texts(std::size_t count, std::uint64_t seed) {
  SplitMix random(seed);
  std::vector<std::string> texts = {"",    "+",      "-",      ".",   "-.", "E5",
                                    "D-3", "$12.50", "\"12\"", "abc", "-E", "+.E+"};
  // The twelve fixed texts count towards the total, and a smaller count still returns all of them.
  while (texts.size() < count) {
    Digits d;
    d.digits = random_digits(random, 1 + random.below(25));
    d.sign = random.below(2) == 0 ? '-' : ' ';
    std::uint64_t range = random.below(100);
    if (range == 0) {
      d.exponent = static_cast<int>(random.below(80000)) - 40000;  // far out, or held at 32767
    } else if (range < 4) {
      d.exponent = static_cast<int>(random.below(800)) - 400;
    } else {
      d.exponent = static_cast<int>(random.below(110)) - 70;
    }
    long magnitude = d.exponent + d.size();
    // Limits plain spellings to fewer than 60 integer digits or zeros after the point; wider
    // values keep an exponent.
    bool plain_fits = magnitude > -60 && magnitude < 60 && d.exponent > -90;
    texts.push_back(decorate(spell_number(d, random, plain_fits), random));
  }
  return texts;
}

std::vector<std::string> midpoint_number_texts(std::size_t singles, std::uint64_t seed) {
  SplitMix random(seed);
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < singles; ++i) {
    // A random finite pattern (the largest one too), its midpoint to the next.
    std::uint32_t bits =
        i == 0 ? 0x7F7FFFFFU : static_cast<std::uint32_t>(random.below(0x7F800000U));
    // Splits the pattern into mantissa * 2^power. A zero field has no hidden bit and uses -149,
    // the same power as field 1. The midpoint to the next single is then (2 * mantissa + 1) *
    // 2^(power - 1); for 1.0 that is (2^24 + 1) * 2^-24.
    auto field = static_cast<int>(bits >> 23);
    std::uint64_t mantissa = (bits & 0x7FFFFFU) | (field == 0 ? 0U : 0x800000U);
    int power = field == 0 ? -149 : field - 150;
    Digits mid = exact_binary_digits(random.below(2) == 0, 2 * mantissa + 1, power - 1);

    std::vector<Digits> values = {mid};
    for (int n = 17; n <= 20; ++n) {
      // Cutting would change nothing here, so the full midpoint already covers this length.
      if (mid.size() <= n) continue;
      Digits cut = cut_to(mid, n);
      values.push_back(cut);
      values.push_back(nudged(cut, 1));
      values.push_back(nudged(cut, -1));
    }
    Digits near = rounded(mid, 18);
    for (int units = -3; units <= 3; ++units) values.push_back(nudged(near, units));

    // Half a double's unit either side of the midpoint: where the double
    // stops rounding to the midpoint itself, and the 19th digit dropped or
    // rounded decides. The midpoint is n * 2^q, q the power of that half unit.
    std::uint64_t odd = 2 * mantissa + 1;
    // Scales the odd number to exactly 54 bits, one more than a double holds, so that 1 is half a
    // double's unit. For 1.0 the odd number has 25 bits, the shift is 29 and q is -53.
    auto bits_of_odd = static_cast<int>(std::bit_width(odd));
    std::uint64_t n = odd << (54 - bits_of_odd);
    int q = power - 1 - (54 - bits_of_odd);
    for (std::uint64_t border : {n - 1, n + 1}) {
      Digits edge = exact_binary_digits(mid.sign == '-', border, q);
      for (int keep = 18; keep <= 20; ++keep) {
        Digits cut = cut_to(edge, keep);
        values.push_back(cut);
        values.push_back(nudged(cut, 1));
        values.push_back(nudged(cut, -1));
      }
    }
    for (const Digits& d : values) texts.push_back(spell_number(d, random));
  }
  return texts;
}

}  // namespace cb::crosscheck
