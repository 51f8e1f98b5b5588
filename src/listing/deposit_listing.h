// The deposit listing run of MELDUN.
#pragma once

#include <string>

#include "lifecycle/run.h"

namespace cb::listing {

// One deposit of deposit.dat.
struct DepositRecord {
  std::string deposit_number;
  std::string deposit_date;
  float amount = 0;
  std::string memo;
  float balance = 0;
};

// The main routine: lists deposit.dat on LPT1 and hands over to check.
void deposit_listing(lifecycle::Run& run);

}  // namespace cb::listing
