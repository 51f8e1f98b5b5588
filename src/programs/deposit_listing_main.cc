// MELDUN: the deposit listing.
#include "listing/deposit_listing.h"
#include "programs/start_program.h"

// Hands the deposit listing routine to start_program, which does not return.
int main(int argc, char** argv) {
  cb::programs::start_program(CHECKBOOK_MODULE_NAME, argc, argv, cb::listing::deposit_listing);
}
