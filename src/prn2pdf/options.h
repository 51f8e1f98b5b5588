// prn2pdf's command line, read into a value; no effect of its own.
#pragma once

#include <string>
#include <vector>

#include "prn2pdf/paper.h"

namespace cb::prn2pdf {

struct Options {
  std::string output;                  // -o FILE; empty: standard output
  std::string charset = "CP437";       // --charset NAME, as iconv names it
  std::string paper;                   // --paper NAME; empty: the system's
  std::string font = "DejaVu Sans Mono";  // --font PATTERN, for fontconfig
  PaperSize size;                      // --lines N, --columns N
  std::vector<std::string> inputs;     // the files, in turn; none: standard input
  bool help = false;
  bool version = false;
};

// Reads the arguments after the program's name. Throws Failure for an
// unknown option, a missing value or a number out of range.
Options parse_options(const std::vector<std::string>& arguments);

// The text of --help.
extern const char* const usage;

}  // namespace cb::prn2pdf
