// MELDUN: the deposit listing.
#include "listing/deposit_listing.h"
#include "listing/start_program.h"

int main(int argc, char** argv) {
  cb::listing::start_program(CHECKBOOK_MODULE_NAME, argc, argv, cb::listing::deposit_listing);
}
