// One run of prn2pdf from its options: checks everything that can be
// checked first, then reads the inputs in turn onto the pages.
#pragma once

#include "prn2pdf/options.h"

namespace cb::prn2pdf {

// Throws Failure naming what failed; a new file of -o is then absent.
// Warnings (an invalid byte sequence, a character no font has) go to
// standard error once each, and the run goes on.
void print_run(const Options& options);

}  // namespace cb::prn2pdf
