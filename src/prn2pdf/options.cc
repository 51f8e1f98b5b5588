/*
 * Reads the command line into an Options value and writes the help, both from one table.
 * parse_options() builds getopt_long's long and short forms from that table, lets getopt find the
 * options, and calls the entry's take, which checks a value and stores it. A long option is known
 * by 0x100 plus its place in the table, a short one by its letter. What getopt leaves over becomes
 * the inputs. A refusal throws Failure at once, so the caller gets a complete Options or none.
 */
#include "prn2pdf/options.h"

#include <getopt.h>

#include <array>
#include <charconv>
#include <cstdlib>

#include "prn2pdf/failure.h"

namespace cb::prn2pdf {

namespace {

// Each option once: getopt_long's table, the help text and the messages
// all come from here.
struct Option {
  const char* name;
  char letter;        // the short form, or 0
  // Also decides whether getopt demands a value: with nullptr, --help=yes is refused.
  const char* value;  // the value's name in the help, or nullptr: no value
  const char* help;
  // Gets the option's spelling for messages, and an empty value when the option takes none. It
  // runs again for a repeated option, so the last value holds.
  void (*take)(Options&, const std::string& name, const std::string& value);
};

int number(const std::string& option, const std::string& text, int most) {
  int value = 0;
  const char* end = text.data() + text.size();
  // from_chars takes no leading blank or plus sign and reports overflow as an error. Of "12x" it
  // reads 12 and stops at the x, short of the end, which the test below refuses.
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || value < 1 || value > most) {
    throw Failure(option + " takes a whole number from 1 to " + std::to_string(most) + ", not '" + text + "'");
  }
  return value;
}

double millimetres(const std::string& option, const std::string& text) {
  constexpr double most = 100;
  double value = -1;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // from_chars also reads "nan" and "inf". Comparisons with nan are false, so the range is tested
  // as a negated yes; "value < 0 || value > most" would let nan through. The 100 in the message is
  // written out and must follow most.
  if (text.empty() || error != std::errc() || stop != end || !(value >= 0 && value <= most)) {
    throw Failure(option + " takes millimetres from 0 to 100, not '" + text + "'");
  }
  return value;
}

void not_empty(const std::string& option, const std::string& value, const char* what) {
  // getopt accepts "--charset=" and an empty argument after -o as values, so emptiness has to be
  // caught here.
  if (value.empty()) throw Failure(option + " needs " + what);
}

// Entries are found by place, so their order shapes only the help, but the count in the type must
// follow them. getopt also takes a unique prefix, such as --out, so a new name can make a short
// form ambiguous. A line break in a help text continues it in the help column.
const std::array<Option, 10> table = {{
    {"output", 'o', "FILE", "write the PDF into FILE, a new file: never over another",
     [](Options& o, const std::string& n, const std::string& v) {
       not_empty(n, v, "a file name");
       o.output = v;
     }},
    {"charset", 0, "NAME", "the bytes' character set, any name iconv knows\n(default CP437; UTF-8, CP850, ISO-8859-1, ...)",
     [](Options& o, const std::string& n, const std::string& v) {
       not_empty(n, v, "a charset name");
       o.charset = v;
     }},
    {"paper", 0, "NAME", "the sheet (a4, letter, ...; default: the system's)",
     [](Options& o, const std::string& n, const std::string& v) {
       not_empty(n, v, "a paper name");
       o.paper = v;
     }},
    {"lines", 0, "N", "lines a page, at 6 an inch (default 66)",
     [](Options& o, const std::string& n, const std::string& v) { o.size.lines = number(n, v, PaperModel::max_lines); }},
    {"columns", 0, "N", "columns a line, at 10 an inch (default 80; 132 wide)",
     [](Options& o, const std::string& n, const std::string& v) {
       o.size.columns = number(n, v, PaperModel::max_columns);
     }},
    {"margin", 0, "MM", "the unprintable margin on every side, in mm (default 6)",
     [](Options& o, const std::string& n, const std::string& v) { o.margin_mm = millimetres(n, v); }},
    {"font", 0, "PATTERN", "a monospaced font, as fontconfig names it\n(default DejaVu Sans Mono; monospace, Courier, ...)",
     [](Options& o, const std::string& n, const std::string& v) {
       not_empty(n, v, "a font name (fc-list :spacing=mono family names the monospaced ones)");
       o.font = v;
     }},
    {"no-control-codes", 0, nullptr, "take ESC, SI, SO, DC2, DC4 and VT as characters, not as\nthe printer's commands (they print nothing)",
     [](Options& o, const std::string&, const std::string&) { o.control_codes = false; }},
    {"help", 0, nullptr, "show this help and end",
     [](Options& o, const std::string&, const std::string&) { o.help = true; }},
    {"version", 0, nullptr, "show the version and end",
     [](Options& o, const std::string&, const std::string&) { o.version = true; }},
}};

const Option* by_letter(int letter) {
  for (const Option& option : table) {
    // Entries without a letter hold 0, which must not match when getopt reports 0 for an unknown
    // long option.
    if (option.letter != 0 && option.letter == letter) return &option;
  }
  return nullptr;
}

// The option as the user wrote it, for the messages.
std::string spelt(const Option& option, bool long_form) {
  return long_form ? std::string("--") + option.name : std::string("-") + option.letter;
}

}  // namespace

std::string usage() {
  std::string text =
      "Usage: prn2pdf [OPTION]... [FILE]...\n"
      "Prints printer bytes (the FILEs in turn, or standard input) on PDF pages,\n"
      "as a line printer would, and writes the PDF to standard output.\n"
      "\n";
  constexpr std::size_t help_column = 22;
  for (const Option& option : table) {
    std::string left = option.letter ? std::string("  -") + option.letter + ", " : std::string("      ");
    left += std::string("--") + option.name;
    if (option.value) left += std::string(" ") + option.value;
    // At least two blanks follow the left part: "  -o, --output FILE" has 19 characters and is
    // filled to 22, while "--no-control-codes" with its indent has 24 and gets 26.
    left.resize(std::max(left.size() + 2, help_column), ' ');
    std::string help = option.help;
    // Indents the further lines of a help text; the step passes the line break and the blanks just
    // put in.
    for (std::size_t at = 0; (at = help.find('\n', at)) != std::string::npos; at += help_column + 1) {
      help.insert(at + 1, help_column, ' ');
    }
    text += left + help + "\n";
  }
  text +=
      "\n"
      "CR returns to column 1, LF goes to the next line, FF to the next page,\n"
      "HT to the next multiple of 8 columns, BS back one column (overstrike);\n"
      "the common ESC/P codes of dot-matrix printers are honoured (man prn2pdf).\n"
      "A long line wraps; a page is cut after its last line. Exit status 0, or 1\n"
      "after an error, which one line on standard error names.\n";
  return text;
}

Options parse_options(const std::vector<std::string>& arguments) {
  // One entry more than the table, left zero: that is where getopt_long stops.
  std::array<struct option, table.size() + 1> longs{};
  std::string letters = ":";  // a missing value is told apart from an unknown option
  for (std::size_t i = 0; i < table.size(); ++i) {
    // Values from 0x100 up cannot clash with the character code of a letter.
    longs[i] = {table[i].name, table[i].value ? required_argument : no_argument, nullptr, 0x100 + static_cast<int>(i)};
    if (table[i].letter) letters += std::string(1, table[i].letter) + (table[i].value ? ":" : "");
  }
  // getopt_long wants the C form; "+" would stop at the first file, but
  // options may follow the files, as with the other tools.
  std::vector<std::string> copies = arguments;
  copies.insert(copies.begin(), "prn2pdf");
  std::vector<char*> argv;
  // getopt reorders these pointers. They point into copies, so no string may be added there or
  // moved while argv is in use.
  for (std::string& copy : copies) argv.push_back(copy.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(copies.size());

  Options options;
  // Keeps getopt from printing messages of its own beside the Failure. Its state is global, so two
  // parses must not run at the same time.
  opterr = 0;
  optind = 0;  // a new scan, also in a process that parsed before
  while (true) {
    int long_index = -1;
    const int got = getopt_long(argc, argv.data(), letters.c_str(), longs.data(), &long_index);
    if (got == -1) break;
    if (got == '?' || got == ':') {
      // optopt: the option's own value for a known long one, its letter
      // for a short one, 0 for an unknown long one.
      const Option* known = optopt >= 0x100 ? &table[static_cast<std::size_t>(optopt - 0x100)] : by_letter(optopt);
      // getopt reports a missing value just for options it was given, all from the table, so known
      // is not null here.
      if (got == ':') throw Failure(spelt(*known, optopt >= 0x100) + " needs a value (prn2pdf --help)");
      // What remains for a known option is a value it does not take, and only the long form can
      // carry one.
      if (known) throw Failure(spelt(*known, true) + " takes no value");
      // getopt has already stepped past an unknown long option, so it stands at optind - 1.
      // Cutting at '=' turns --nope=1 into --nope.
      const std::string name = optopt != 0 ? std::string("-") + static_cast<char>(optopt)
                                           : std::string(argv[static_cast<std::size_t>(optind - 1)]);
      throw Failure("unknown option " + name.substr(0, name.find('=')) + " (prn2pdf --help lists the options)");
    }
    const Option& option = got >= 0x100 ? table[static_cast<std::size_t>(got - 0x100)] : *by_letter(got);
    // long_index is set for long options alone. An abbreviated one appears in messages under its
    // full name.
    option.take(options, spelt(option, long_index >= 0), optarg ? optarg : "");
  }
  for (int i = optind; i < argc; ++i) {
    // GNU getopt has moved the files behind the options, in their order.
    const std::string name = argv[static_cast<std::size_t>(i)];
    // A lone "-" means standard input even after "--", and its name is left empty.
    options.inputs.push_back(Input{name == "-" ? std::string() : name, name == "-"});
  }
  if (options.inputs.empty()) options.inputs.push_back(Input{std::string(), true});
  return options;
}

}  // namespace cb::prn2pdf
