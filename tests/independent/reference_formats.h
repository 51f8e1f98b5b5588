// The two printed forms of a number, written again from their rules in the
// plainest way, over digits of any length: the 16-digit form gives what the
// programs must print, the full exact expansion what exact rounding gives.
#pragma once

#include <string>

#include "independent/exact_decimal.h"

namespace cb::crosscheck {

// Keeps `keep` (>= 0) significant digits; the first dropped digit decides,
// 5 to 9 away from zero. The sign stays, also on a result of zero.
Digits rounded(Digits d, int keep);

// The sign character and the number to seven significant digits.
std::string free_text(const Digits& d);

// The text of the field "$$####.##" (six places before the point, one of
// them the dollar sign, two decimals), "%" marked when it does not fit.
std::string amount_field_text(const Digits& d);

}  // namespace cb::crosscheck
