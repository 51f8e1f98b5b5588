// The check listing run of KORVAT and TEST.
#pragma once

#include <string>

#include "lifecycle/run.h"

namespace cb::listing {

// One check of check.dat.
struct CheckRecord {
  std::string check_number;
  std::string payee;
  std::string check_date;
  float amount = 0;
  std::string memo;
  std::string drawer;
  float balance = 0;
};

// The main routine: lists check.dat on LPT1 and hands over to check.
void check_listing(lifecycle::Run& run);

}  // namespace cb::listing
