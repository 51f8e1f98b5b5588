// The one error path of prn2pdf: what failed, as one line for standard
// error; main writes it after "prn2pdf: " and ends with status 1.
#pragma once

#include <stdexcept>
#include <string>

namespace cb::prn2pdf {

class Failure : public std::runtime_error {
 public:
  explicit Failure(const std::string& what) : std::runtime_error(what) {}
};

// "what: the system's text for errno_value".
std::string with_reason(const std::string& what, int errno_value);

}  // namespace cb::prn2pdf
