/*
 * Reads the command line in one pass. Each option is first split into a name and, if joined to it,
 * a value, then checked against the known names, and only then given the next argument if it still
 * needs a value. A repeated option overwrites the earlier one, while input files add up in order.
 * The first error throws, so no partly filled Options is returned.
 */
#include "prn2pdf/options.h"

#include <charconv>

#include "prn2pdf/failure.h"

namespace cb::prn2pdf {

// The defaults named in this text are separate from those in Options, so a change to either needs
// the other.
const char* const usage =
    "Usage: prn2pdf [OPTION]... [FILE]...\n"
    "Prints printer bytes (the FILEs in turn, or standard input) on PDF pages,\n"
    "as a line printer would, and writes the PDF to standard output.\n"
    "\n"
    "  -o, --output FILE   write the PDF into FILE, a new file: never over another\n"
    "      --charset NAME  the bytes' character set, any name iconv knows\n"
    "                      (default CP437; UTF-8, CP850, ISO-8859-1, ...)\n"
    "      --paper NAME    the sheet (a4, letter, ...; default: the system's)\n"
    "      --lines N       lines a page, at 6 an inch (default 66)\n"
    "      --columns N     columns a line, at 10 an inch (default 80; 132 wide)\n"
    "      --font PATTERN  a fontconfig pattern (default DejaVu Sans Mono)\n"
    "      --help          show this help and end\n"
    "      --version       show the version and end\n"
    "\n"
    "CR returns to column 1, LF goes to the next line, FF to the next page,\n"
    "HT to the next multiple of 8 columns, BS back one column (overstrike).\n"
    "A long line wraps; a page is cut after its last line. Exit status 0, or 1\n"
    "after an error, which one line on standard error names.\n";

namespace {

int number(const std::string& option, const std::string& text, int most) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // from_chars stops at the first character it cannot use, so 12x leaves stop short of end. A
  // number too large for int sets error, and -5 parses but falls below 1.
  if (text.empty() || error != std::errc() || stop != end || value < 1 || value > most) {
    throw Failure(option + " takes a whole number from 1 to " + std::to_string(most) + ", not '" + text + "'");
  }
  return value;
}

}  // namespace

Options parse_options(const std::vector<std::string>& arguments) {
  Options options;
  bool only_files = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (only_files || argument == "-" || argument.empty() || argument[0] != '-') {
      options.inputs.push_back(argument);
      continue;
    }
    if (argument == "--") {
      only_files = true;
      continue;
    }
    std::string name = argument;
    std::string value;
    bool has_value = false;
    if (argument.starts_with("--")) {
      // Only the first equals sign splits: --font=Mono:size=10 gives the value Mono:size=10.
      if (const auto equals = argument.find('='); equals != std::string::npos) {
        name = argument.substr(0, equals);
        value = argument.substr(equals + 1);
        has_value = true;
      }
    } else if (argument.size() > 2) {
      // -oFILE
      name = argument.substr(0, 2);
      value = argument.substr(2);
      has_value = true;
    }
    if (name == "--help" || name == "--version") {
      // --help= is refused too, for has_value records the sign and not the text after it.
      if (has_value) throw Failure(name + " takes no value");
      (name == "--help" ? options.help : options.version) = true;
      continue;
    }
    const bool known = name == "-o" || name == "--output" || name == "--charset" || name == "--paper" ||
                       name == "--lines" || name == "--columns" || name == "--font";
    if (!known) throw Failure("unknown option " + name + " (prn2pdf --help lists the options)");
    if (!has_value) {
      if (i + 1 == arguments.size()) throw Failure(name + " needs a value (prn2pdf --help)");
      // Takes the next argument whatever it looks like, so -o --help names a file --help.
      value = arguments[++i];
    }
    if (name == "-o" || name == "--output") {
      if (value.empty()) throw Failure(name + " needs a file name");
      options.output = value;
    } else if (name == "--charset") {
      if (value.empty()) throw Failure(name + " needs a charset name");
      options.charset = value;
    } else if (name == "--paper") {
      // An empty name is accepted and leaves the choice to the system, as without the option.
      options.paper = value;
    } else if (name == "--font") {
      options.font = value;
    } else if (name == "--lines") {
      options.size.lines = number(name, value, PaperModel::max_lines);
    } else {
      // Only --columns is left here. A name added to known without its own branch would set the
      // columns.
      options.size.columns = number(name, value, PaperModel::max_columns);
    }
  }
  return options;
}

}  // namespace cb::prn2pdf
