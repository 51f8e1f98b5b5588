/*
 * Carries the inputs through one chain: bytes read, decoded to code points, laid out by the paper
 * model and drawn by PdfPages into the destination. Decoder, model and pages serve the whole run,
 * so a second input goes on where the first left the carriage. At the end the model, the pages and
 * the destination are finished in that order, since each may still pass something on to the next.
 */
#include "prn2pdf/print_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "prn2pdf/charset.h"
#include "prn2pdf/destination.h"
#include "prn2pdf/failure.h"
#include "prn2pdf/fonts.h"
#include "prn2pdf/paper.h"
#include "prn2pdf/paper_size.h"
#include "prn2pdf/pdf_pages.h"

namespace cb::prn2pdf {

namespace {

constexpr std::size_t read_size = 64 * 1024;

std::string shown_name(const std::string& input) { return input == "-" ? "standard input" : input; }

// An input file, opened; standard input for "-".
class Input {
 public:
  explicit Input(const std::string& name) : name_(shown_name(name)) {
    // fd_ stays 0, which is standard input.
    if (name == "-") return;
    fd_ = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw Failure(with_reason(name_, errno));
    struct stat st {};
    // A directory can be opened for reading and fails only at the first read, so it is refused
    // here. The descriptor is closed by hand, as the destructor does not run after a throw.
    if (fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
      close(fd_);
      throw Failure(with_reason(name_, EISDIR));
    }
  }
  ~Input() {
    // Standard input stays open: the check in print_run() makes and destroys an Input for it
    // before the real reading.
    if (fd_ > 0) close(fd_);
  }
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  // The next bytes; 0 at the end.
  std::size_t read(std::uint8_t* to, std::size_t size) {
    while (true) {
      const ssize_t got = ::read(fd_, to, size);
      if (got >= 0) return static_cast<std::size_t>(got);
      // A read interrupted by a signal is tried again.
      if (errno != EINTR) throw Failure(with_reason("reading " + name_, errno));
    }
  }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  int fd_ = 0;
};

void warn(const std::string& text) { std::fprintf(stderr, "prn2pdf: %s\n", text.c_str()); }

std::string hex(char32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(code));
  return text;
}

}  // namespace

void print_run(const Options& options) {
  // Everything that can be refused is refused before any output.
  if (!options.output.empty()) Destination::refuse_existing(options.output);
  Decoder decoder(options.charset);
  const Sheet sheet = find_sheet(options.paper);
  Fonts fonts(options.font);
  std::vector<std::string> inputs = options.inputs;
  if (inputs.empty()) inputs.push_back("-");
  // Each file is opened and closed again at once, and opened anew when its turn comes.
  for (const std::string& input : inputs) Input check(input);
  if (options.output.empty() && isatty(1)) {
    throw Failure("standard output is a terminal: give -o FILE, or send the PDF to a file or a command");
  }

  // Declared before the pages, so it outlives them: their destructor may still call abandon() on
  // it.
  std::unique_ptr<Destination> out =
      options.output.empty() ? std::make_unique<Destination>() : std::make_unique<Destination>(options.output);
  const std::string title = options.inputs.empty() ? std::string() : options.inputs.front();
  PdfPages pages(sheet, options.size, fonts, *out, title == "-" ? std::string() : title);
  PaperModel paper(options.size, pages);

  std::vector<std::uint8_t> bytes(read_size);
  std::vector<char32_t> codes;
  codes.reserve(read_size);
  bool told_invalid = false;
  for (const std::string& name : inputs) {
    Input input(name);
    decoder.restart();
    const std::uint64_t invalid_before = decoder.invalid_count();
    while (true) {
      const std::size_t got = input.read(bytes.data(), bytes.size());
      codes.clear();
      // The empty read at the end goes to the decoder too, with the flag set. The loop ends only
      // after the feed, so characters that this last call yields are still printed.
      decoder.decode(std::span(bytes.data(), got), got == 0, codes);
      paper.feed(codes);
      // The flag is kept across inputs, so one warning covers the whole run.
      if (!told_invalid && decoder.invalid_count() > invalid_before) {
        told_invalid = true;
        warn(input.name() + ": byte " + std::to_string(decoder.first_invalid_offset()) +
             " starts a sequence that is not valid " + decoder.charset() +
             "; printed as U+FFFD (reported once)");
      }
      if (got == 0) break;
    }
  }
  paper.finish();
  pages.finish();
  // Reached only when the last page and the PDF's end were written without a Failure.
  out->commit();
  if (pages.first_missing() != 0) {
    warn("no installed font has a glyph for " + hex(pages.first_missing()) + "; printed as U+FFFD (reported once)");
  }
}

}  // namespace cb::prn2pdf
