// The deposit listing run of MELDUN.
#pragma once

#include <string_view>

#include "lifecycle/run.h"

namespace cb::listing {

// One deposit of deposit.dat. Its texts are the reader's, held until the
// next record begins.
struct DepositRecord {
  std::string_view deposit_number;
  std::string_view deposit_date;
  float amount = 0;
  std::string_view memo;
  float balance = 0;
};

// The main routine: lists deposit.dat on LPT1 and hands over to check.
void deposit_listing(lifecycle::Run& run);

}  // namespace cb::listing
