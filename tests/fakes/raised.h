// The error code a call raises, or 0 when it returns.
#pragma once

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

}  // namespace cb::testing_support
