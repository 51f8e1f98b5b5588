/*
 * Puts strerror's text for an errno value after the caller's words.
 */
#include "prn2pdf/failure.h"

#include <cstring>

namespace cb::prn2pdf {

std::string with_reason(const std::string& what, int errno_value) {
  return what + ": " + std::strerror(errno_value);
}

}  // namespace cb::prn2pdf
