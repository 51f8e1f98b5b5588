// Slow, plain forms of the number code that the tests hold its fast forms
// against; the programs never use them.
#pragma once

#include <string>

#include "numbers/numeric_field.h"

namespace cb::numbers {

// The text of a value in a numeric field by the general form alone, without
// the shortcut for plain fixed fields, appended to `out`.
void append_numeric_field_by_digits(float value, const NumericField& field, std::string& out);

}  // namespace cb::numbers
