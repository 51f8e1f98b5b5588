// KORVAT and TEST: the same check listing under two module names.
#include "listing/check_listing.h"
#include "programs/start_program.h"

int main(int argc, char** argv) {
  cb::programs::start_program(CHECKBOOK_MODULE_NAME, argc, argv, cb::listing::check_listing);
}
