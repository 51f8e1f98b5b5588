// One run of prn2pdf from its options: checks everything that can be
// checked first, then reads the inputs in turn onto the pages.
#pragma once

#include "prn2pdf/options.h"

namespace cb::prn2pdf {

// Which of the standard streams the process was started without.
struct StandardStreams {
  bool input_closed = false;
  bool output_closed = false;
};

// Opens /dev/null on each of descriptors 0 to 2 that is closed, so that no
// file of the run takes its number (a PDF written as standard error, a
// temporary file read as standard input), and says which were closed.
StandardStreams hold_standard_streams();

// Throws Failure naming what failed; a new file of -o is then absent.
// Warnings (an invalid byte sequence, a character no font has) go to
// standard error once each, and the run goes on.
void print_run(const Options& options, const StandardStreams& streams);

}  // namespace cb::prn2pdf
