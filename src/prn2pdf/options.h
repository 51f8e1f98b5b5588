// prn2pdf's command line, read into a value; no effect of its own.
#pragma once

#include <string>
#include <vector>

#include "prn2pdf/paper.h"

namespace cb::prn2pdf {

// One input: a file by name, or standard input ("-" on the command line,
// or no file at all).
struct Input {
  std::string name;         // as given; empty for standard input
  bool standard = false;    // standard input, whatever the name
};

struct Options {
  std::string output;                  // -o FILE; empty: standard output
  std::string charset = "CP437";       // --charset NAME, as iconv names it
  std::string paper;                   // --paper NAME; empty: the system's
  std::string font = "DejaVu Sans Mono";  // --font PATTERN, for fontconfig
  double margin_mm = 6;                // --margin MM, on every side
  PaperSize size;                      // --lines N, --columns N
  std::vector<Input> inputs;           // in turn; never empty (standard input)
  bool control_codes = true;           // --no-control-codes: every byte a character
  bool help = false;
  bool version = false;
};

// Reads the arguments after the program's name. Throws Failure for an
// unknown option, a missing or empty value or a number out of range.
Options parse_options(const std::vector<std::string>& arguments);

// The text of --help, made from the same table the options are read by.
std::string usage();

}  // namespace cb::prn2pdf
