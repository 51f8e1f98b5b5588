// The error code a call raises, or 0 when it returns.
#pragma once

#include <optional>
#include <utility>

#include "errors/error.h"

namespace cb::testing_support {

template <typename F>
errors::ErrorCode raised(F&& f) {
  try {
    std::forward<F>(f)();
  } catch (const errors::FatalError& e) {
    return e.code;
  }
  return 0;
}

// The error a call raises, with its place, or nothing when it returns.
template <typename F>
std::optional<errors::FatalError> raised_error(F&& f) {
  try {
    std::forward<F>(f)();
  } catch (const errors::FatalError& e) {
    return e;
  }
  return std::nullopt;
}

}  // namespace cb::testing_support
