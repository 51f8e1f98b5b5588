// The check listing run of KORVAT and TEST.
#pragma once

#include <string_view>

#include "lifecycle/run.h"

namespace cb::listing {

// One check of check.dat. Its texts are the reader's, held until the
// next record begins.
struct CheckRecord {
  std::string_view check_number;
  std::string_view payee;
  std::string_view check_date;
  float amount = 0;
  std::string_view memo;
  std::string_view drawer;
  float balance = 0;
};

// The main routine: lists check.dat on LPT1 and hands over to check.
void check_listing(lifecycle::Run& run);

}  // namespace cb::listing
