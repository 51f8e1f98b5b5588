/*
 * Runs a single through the production formatting and through exact arithmetic, then sorts the
 * differences into findings. For each pattern the digits are classified first, against the exact
 * result with the 922 bias and, failing that, against its neighbours a few ulps away. The two
 * printed texts are then compared with texts built from the exact rule's digits, and again from
 * production's own digits, which separates a digit error from a layout error. Results collect in a
 * Tally that the caller owns; tallies can be merged, and the report functions recompute a pattern
 * from its bits, so only the bits are kept as examples.
 */
#include "independent/pattern_check.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <exception>
#include <optional>
#include <sstream>

#include "independent/exact_decimal.h"
#include "independent/reference_formats.h"
#include "errors/error.h"
#include "numbers/decimal_digits.h"
#include "numbers/free_format.h"
#include "numbers/picture.h"
#include "support/number_references.h"

namespace cb::crosscheck {
namespace {

// The blanks and the word around the field are part of the comparison, so this picture and
// amount_line must change together.
constexpr const char* amount_picture = " AMOUNT $$####.## ";
constexpr const char* amount_label = " AMOUNT ";

struct Production {
  Digits digits;
  std::string free;
  std::string line;  // what the amount picture writes
};

// Turns an error into a text that no expected form can equal, so it is counted as a difference and
// the run goes on.
std::string raised_text(const errors::FatalError& error) {
  return "<raised error " + std::to_string(error.code) + ">";
}

Production production_of(float value) {
  Production p;
  // This call stands outside the try blocks, so an error raised by it leaves the function.
  numbers::DecimalDigits d = numbers::to_decimal_digits(value);
  p.digits = Digits{d.sign, d.digits, d.exponent};
  try {
    p.free = numbers::format_free(value);
  } catch (const errors::FatalError& error) {
    p.free = raised_text(error);
  }
  try {
    numbers::Picture picture(amount_picture);
    // The picture delivers its output through the callback, and the pieces are joined here. If it
    // raises an error part way, the text written so far stays in front of the error text.
    picture.write_number(value, [&p](std::string_view text) { p.line += text; });
  } catch (const errors::FatalError& error) {
    p.line += raised_text(error);
  }
  return p;
}

std::string amount_line(const Digits& d) { return amount_label + amount_field_text(d) + " "; }

bool well_formed(const Digits& d) {
  if (d.sign != ' ' && d.sign != '-') return false;
  if (d.digits.empty() || d.digits.size() > 16) return false;
  if (!std::all_of(d.digits.begin(), d.digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  // Zero has one accepted form, and it must be tested before the rule against a leading or
  // trailing '0', which would reject it.
  if (d.digits == "0") return d.sign == ' ' && d.exponent == 0;
  return d.digits.front() != '0' && d.digits.back() != '0';
}

// The production digits in units of the 16th digit of the exact decade, or
// nothing when they carry digits beyond it.
std::optional<std::uint64_t> units_of(const Digits& d, int decade) {
  // Counts the zeros that bring the last digit to the 16th place. For 1.5 the decade is 1, so "15"
  // with exponent -1 gets 14 zeros and becomes 1500000000000000. Seventeen digits are let through
  // because a carry to the next decade gives 10^16; that still fits 64 bits.
  int shift = d.exponent - (decade - 16);
  if (shift < 0 || d.size() + shift > 17) return std::nullopt;
  return std::stoull(d.digits + std::string(static_cast<std::size_t>(shift), '0'));
}

// The smallest k with the digits between the rule's results for s - k and
// s + k ulps; beyond max_ulp_offset only powers of two are tried, as a bound.
std::optional<int> ulp_offset_needed(const ScaledSingle& s, std::uint64_t units, int limit) {
  // A larger offset never gives fewer units, so testing the two ends covers all offsets between
  // them.
  auto inside = [&](int k) {
    return s.units(s.bias_offset() - k) <= units && units <= s.units(s.bias_offset() + k);
  };
  for (int k = 1; k <= std::min(limit, max_ulp_offset); ++k) {
    if (inside(k)) return k;
  }
  // With max_ulp_offset 2 this tries 4, 8, 16 and so on, so a value that needs 5 is reported as 8.
  // When the limit is max_ulp_offset itself the loop does not run.
  for (int k = 2 * max_ulp_offset; k <= limit; k *= 2) {
    if (inside(k)) return k;
  }
  return std::nullopt;
}

void note(Tally& tally, Finding finding, std::uint32_t bits) {
  auto i = static_cast<std::size_t>(finding);
  // The count goes up each time, while examples stop at examples_kept, so they are the first
  // patterns noted.
  ++tally.counts[i];
  if (tally.examples[i].size() < examples_kept) tally.examples[i].push_back(bits);
}

// What the exact side says of one value.
struct Exact {
  Digits all;  // every digit
  int decade = 0;
  Digits truncation;  // s truncated to 16 digits
  Digits rule;        // s + 922 * 2^-64 truncated to 16 digits
  std::uint64_t truncation_units = 0;
  std::uint64_t rule_units = 0;
};

Exact exact_of(float value) {
  Exact e;
  e.all = exact_digits(value);
  // Zero has no decade. The other fields keep their defaults, which already describe a zero, and
  // negative zero compares equal and takes this way too.
  if (value == 0.0f) return e;
  e.decade = decade_of(e.all);
  SixteenDigits sixteen = sixteen_digits(e.all);
  e.truncation_units = sixteen.truncation;
  e.rule_units = sixteen.with_bias;
  e.truncation = digits_from_units(e.all.sign, e.truncation_units, e.decade);
  e.rule = digits_from_units(e.all.sign, e.rule_units, e.decade);
  return e;
}

// The tests run from cheap to costly, and each relies on those before it: units_of needs
// well-formed digits, and the exact units mean something only for a non-zero value. ulps is
// written only for digits_ulp_level.
Finding classify(const Exact& exact, float value, const Digits& digits, int& ulps) {
  if (!well_formed(digits)) return Finding::digits_wrong;
  if (value == 0.0f) return digits == Digits{} ? Finding::digits_truncation : Finding::digits_wrong;
  if (digits.sign != exact.rule.sign) return Finding::digits_wrong;
  std::optional<std::uint64_t> units = units_of(digits, exact.decade);
  if (!units) return Finding::digits_wrong;
  // The digits match the exact rule; whether the bias carried depends only on the two exact
  // results, not on production.
  if (*units == exact.rule_units) {
    return exact.rule_units == exact.truncation_units ? Finding::digits_truncation
                                                      : Finding::digits_bias_carry;
  }
  // The ScaledSingle is built only for digits that miss the rule, so matching patterns skip that
  // work.
  if (auto k = ulp_offset_needed(ScaledSingle(value), *units, max_ulp_offset)) {
    ulps = *k;
    return Finding::digits_ulp_level;
  }
  return Finding::digits_wrong;
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

std::string digits_text(const Digits& d) {
  return std::string("sign '") + d.sign + "' digits " + d.digits + " exponent " +
         std::to_string(d.exponent);
}

}  // namespace

const char* finding_name(Finding finding) {
  switch (finding) {
    case Finding::digits_truncation: return "digits = exact 16-digit truncation";
    case Finding::digits_bias_carry: return "digits = truncation + 1 (922 bias carry)";
    case Finding::digits_ulp_level: return "digits off the exact rule at the 64-bit level";
    case Finding::digits_wrong: return "FAULT digits no legitimate rounding gives";
    case Finding::free_text_wrong: return "FAULT format_free text differs";
    case Finding::field_text_wrong: return "FAULT amount line differs";
    case Finding::free_layout_wrong: return "FAULT format_free differs on its own digits";
    case Finding::field_layout_wrong: return "FAULT amount line differs on its own digits";
    case Finding::free_exact_rounding: return "note: free text differs from rounding all digits";
    case Finding::field_exact_rounding:
      return "note: amount field differs from rounding all digits";
    case Finding::digits_bias_carry_shown: return "note: bias carry changes a printed text";
  }
  return "?";
}

// Must agree with the names that start with "FAULT". A new finding counts as harmless until it is
// listed here.
bool is_fault(Finding finding) {
  switch (finding) {
    case Finding::digits_wrong:
    case Finding::free_text_wrong:
    case Finding::field_text_wrong:
    case Finding::free_layout_wrong:
    case Finding::field_layout_wrong: return true;
    default: return false;
  }
}

// Adds up findings, not patterns: one pattern with wrong digits and two wrong texts counts at
// least three.
std::uint64_t Tally::faults() const {
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < finding_count; ++i) {
    if (is_fault(static_cast<Finding>(i))) total += counts[i];
  }
  return total;
}

namespace {

void merge_examples(std::vector<std::uint32_t>& mine, const std::vector<std::uint32_t>& theirs) {
  mine.insert(mine.end(), theirs.begin(), theirs.end());
  // Sorting before the cut keeps the lowest patterns of both lists, so the order in which tallies
  // are merged does not matter.
  std::sort(mine.begin(), mine.end());
  if (mine.size() > examples_kept) mine.resize(examples_kept);
}

}  // namespace

void Tally::merge(const Tally& other) {
  patterns += other.patterns;
  for (std::size_t i = 0; i < finding_count; ++i) {
    counts[i] += other.counts[i];
    merge_examples(examples[i], other.examples[i]);
  }
  for (std::size_t k = 0; k < ulp_offsets.size(); ++k) {
    ulp_offsets[k] += other.ulp_offsets[k];
    merge_examples(ulp_examples[k], other.ulp_examples[k]);
  }
}

Finding classify_digits(float value, const Digits& digits, int& ulps) {
  return classify(exact_of(value), value, digits, ulps);
}

void check_pattern(std::uint32_t bits, Tally& tally) {
  auto value = std::bit_cast<float>(bits);
  ++tally.patterns;
  Exact exact = exact_of(value);
  Production prod = production_of(value);

  int ulps = 0;
  Finding digits = classify(exact, value, prod.digits, ulps);
  note(tally, digits, bits);
  // ulps is 1 or 2 here, within the three entries of the arrays; entry 0 stays unused.
  if (digits == Finding::digits_ulp_level) {
    auto k = static_cast<std::size_t>(ulps);
    ++tally.ulp_offsets[k];
    if (tally.ulp_examples[k].size() < examples_kept) tally.ulp_examples[k].push_back(bits);
  }

  // The printed texts.
  std::string rule_free = free_text(exact.rule);
  std::string rule_line = amount_line(exact.rule);
  if (prod.free != rule_free) note(tally, Finding::free_text_wrong, bits);
  if (prod.line != rule_line) note(tally, Finding::field_text_wrong, bits);
  // If production's digits equal the rule's, the comparisons above have already tested the layout.
  // Otherwise the same texts are built from production's own digits: a match there means that only
  // the digits differ.
  if (well_formed(prod.digits) && prod.digits != exact.rule) {
    if (prod.free != free_text(prod.digits)) note(tally, Finding::free_layout_wrong, bits);
    if (prod.line != amount_line(prod.digits)) note(tally, Finding::field_layout_wrong, bits);
  }
  // Without a bias carry the rule's digits are the exact ones cut at the
  // 16th, and no rounding of either form looks past the 16th digit of a
  // single's exact value but onto zeros: the texts are equal, no need to
  // build them.
  if (exact.rule_units != exact.truncation_units) {
    if (free_text(exact.all) != rule_free) note(tally, Finding::free_exact_rounding, bits);
    if (amount_line(exact.all) != rule_line) note(tally, Finding::field_exact_rounding, bits);
    // Shows whether the extra unit in the 16th digit survives the rounding to the printed places.
    if (free_text(exact.truncation) != rule_free || amount_line(exact.truncation) != rule_line) {
      note(tally, Finding::digits_bias_carry_shown, bits);
    }
  }
}

std::string describe(std::uint32_t bits) {
  auto value = std::bit_cast<float>(bits);
  char head[64];
  // Nine significant digits are enough to identify a single, and the whole line stays well below
  // the 64 bytes.
  std::snprintf(head, sizeof head, "pattern 0x%08X value %.9g", bits, static_cast<double>(value));
  std::ostringstream out;
  out << head << "\n";
  Exact exact = exact_of(value);
  out << "  exact value           " << positional_text(exact.all) << "\n";
  if (value != 0.0f) {
    out << "  decade e              " << exact.decade << "\n";
    out << "  s truncated           " << exact.truncation_units << "\n";
    out << "  s + 922*2^-64 trunc.  " << exact.rule_units << "\n";
  }
  Production prod = production_of(value);
  out << "  production digits     " << digits_text(prod.digits) << "\n";
  if (value != 0.0f && well_formed(prod.digits)) {
    if (auto units = units_of(prod.digits, exact.decade)) {
      out << "  production units      " << *units << "\n";
      if (*units != exact.rule_units) {
        // The limit is far above max_ulp_offset, so the report can tell how far off digits are
        // that classify calls wrong.
        auto k = ulp_offset_needed(ScaledSingle(value), *units, 1 << 20);
        out << "  ulps of s needed      " << (k ? std::to_string(*k) : "more than 2^20") << "\n";
      }
    }
  }
  out << "  format_free  rule " << quoted(free_text(exact.rule)) << " production "
      << quoted(prod.free) << " exact rounding " << quoted(free_text(exact.all)) << "\n";
  out << "  amount line  rule " << quoted(amount_line(exact.rule)) << " production "
      << quoted(prod.line) << " exact rounding " << quoted(amount_line(exact.all)) << "\n";
  return out.str();
}

std::string summary(const Tally& tally, bool with_examples) {
  std::ostringstream out;
  out << "patterns checked: " << tally.patterns << "\n";
  for (std::size_t i = 0; i < finding_count; ++i) {
    auto finding = static_cast<Finding>(i);
    out << "  " << finding_name(finding) << ": " << tally.counts[i] << "\n";
    if (finding == Finding::digits_ulp_level) {
      // Examples by the offset they need, the largest first.
      for (std::size_t k = tally.ulp_offsets.size() - 1; k >= 1; --k) {
        out << "    needing " << k << " ulp: " << tally.ulp_offsets[k] << "\n";
        if (!with_examples) continue;
        for (std::size_t e = 0; e < tally.ulp_examples[k].size() && e < 3; ++e) {
          out << describe(tally.ulp_examples[k][e]);
        }
      }
      continue;
    }
    // Exact truncations are the plain case and get a count only.
    if (with_examples && finding != Finding::digits_truncation) {
      // A bias carry is common and unremarkable: two examples are enough.
      std::size_t shown = finding == Finding::digits_bias_carry ? 2 : examples_kept;
      for (std::size_t e = 0; e < tally.examples[i].size() && e < shown; ++e) {
        out << describe(tally.examples[i][e]);
      }
    }
  }
  return out.str();
}

}  // namespace cb::crosscheck
