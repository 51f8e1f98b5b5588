/*
 * Runs one print job from its options to a committed PDF. print_run() first refuses what it can,
 * then reads the inputs in turn through a Reader. With control codes on, ControlCodes splits the
 * bytes and Feeder passes text through the decoder to the paper and commands straight to it;
 * otherwise all bytes are decoded as text. The paper strikes onto PdfPages, which writes to the
 * Destination. hold_standard_streams() supplies the StandardStreams that print_run() consults, so
 * it has to run before it.
 */
#include "prn2pdf/print_run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "prn2pdf/charset.h"
#include "prn2pdf/control_codes.h"
#include "prn2pdf/destination.h"
#include "prn2pdf/failure.h"
#include "prn2pdf/fonts.h"
#include "prn2pdf/paper.h"
#include "prn2pdf/paper_size.h"
#include "prn2pdf/pdf_pages.h"

namespace cb::prn2pdf {

namespace {

// Bytes asked for in one read. A character or a command may straddle two reads, so the decoder and
// the command parser live outside the read loop.
constexpr std::size_t read_size = 64 * 1024;

std::string shown_name(const Input& input) { return input.standard ? "standard input" : input.name; }

// Refuses, before any output, an input that cannot be read. Only looks:
// opening a FIFO here would take its writer's connection.
void check_input(const Input& input, const StandardStreams& streams) {
  if (input.standard) {
    if (streams.input_closed) throw Failure("standard input is closed: name the files to print");
    return;
  }
  struct stat st {};
  if (stat(input.name.c_str(), &st) != 0) throw Failure(with_reason(input.name, errno));
  if (S_ISDIR(st.st_mode)) throw Failure(with_reason(input.name, EISDIR));
  // AT_EACCESS tests with the effective user and group, the ones that open() will go by; the
  // default would test the real ones.
  if (faccessat(AT_FDCWD, input.name.c_str(), R_OK, AT_EACCESS) != 0) throw Failure(with_reason(input.name, errno));
}

// An input, opened once and read to its end through the same descriptor.
class Reader {
 public:
  explicit Reader(const Input& input) : name_(shown_name(input)) {
    if (input.standard) {
      fd_ = 0;
      return;
    }
    // A FIFO blocks here until its writer comes, as a reader of it should.
    do {
      // O_NOCTTY keeps a terminal named as an input from becoming the controlling terminal. A
      // signal while waiting for a FIFO's writer only repeats the open.
      fd_ = open(input.name.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) throw Failure(with_reason(name_, errno));
    owned_ = true;
    struct stat st {};
    // Asked again on the descriptor, since the name may have come to mean something else after
    // check_input() looked at it.
    if (fstat(fd_, &st) != 0) throw Failure(with_reason(name_, errno));
    if (S_ISDIR(st.st_mode)) throw Failure(with_reason(name_, EISDIR));
  }
  ~Reader() {
    // Standard input was not opened here and so is left open.
    if (owned_) close(fd_);
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // The next bytes; 0 at the end.
  std::size_t read(std::uint8_t* to, std::size_t size) {
    while (true) {
      const ssize_t got = ::read(fd_, to, size);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno == EAGAIN) {
        // A descriptor inherited as non-blocking: waited for, not an error.
        struct pollfd ready {fd_, POLLIN, 0};
        // The result is not needed: whether data, an end or an error woke it, the next read()
        // tells which.
        poll(&ready, 1, -1);
        continue;
      }
      if (errno != EINTR) throw Failure(with_reason("reading " + name_, errno));
    }
  }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  int fd_ = -1;
  bool owned_ = false;
};

// Goes to standard error, because standard output may be carrying the PDF.
void warn(const std::string& text) { std::fprintf(stderr, "prn2pdf: %s\n", text.c_str()); }

// The printer's commands and the text between them, in turn onto the paper.
class Feeder : public ControlCodes::Handler {
 public:
  Feeder(Decoder& decoder, PaperModel& paper, std::vector<char32_t>& codes)
      : decoder_(decoder), paper_(paper), codes_(codes) {}
  void text(std::span<const std::uint8_t> bytes) override {
    // codes_ is print_run()'s own buffer, lent to save an allocation for each piece of text; its
    // former contents are gone after this.
    codes_.clear();
    decoder_.decode(bytes, false, codes_);
    paper_.feed(codes_);
  }
  void command(const Command& command) override { paper_.command(command); }
  void unknown(std::span<const std::uint8_t> sequence, std::uint64_t offset) override {
    // Not reset by start(), so one warning serves the whole run, not each input.
    if (told_unknown_) return;
    told_unknown_ = true;
    std::string name = "ESC";
    if (sequence.size() > 1) {
      char text[32];
      const unsigned b = sequence[1];
      // A printable second byte is shown as itself too: 1B 7A gives "ESC z (0x1B 0x7A)", while 1B
      // 01 gives "ESC 0x01 (0x1B 0x01)".
      if (b > 0x20 && b < 0x7F) {
        std::snprintf(text, sizeof text, " %c (0x1B 0x%02X)", static_cast<char>(b), b);
      } else {
        std::snprintf(text, sizeof text, " 0x%02X (0x1B 0x%02X)", b, b);
      }
      name += text;
    }
    warn(input_ + ": byte " + std::to_string(offset) + ": unknown control code " + name +
         ", dropped (reported once)");
  }
  // The decoder is not given the bytes of commands; it is told their count, as its offsets are
  // reported as byte positions in the input.
  void skipped(std::size_t count) override { decoder_.skip(count); }
  void start(const std::string& input) { input_ = input; }

 private:
  Decoder& decoder_;
  PaperModel& paper_;
  std::vector<char32_t>& codes_;
  std::string input_;
  bool told_unknown_ = false;
};

// At least four digits, more when needed: U+0041, U+1F600.
std::string hex(char32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(code));
  return text;
}

}  // namespace

// Fills closed descriptors among 0, 1 and 2 with /dev/null. Otherwise a file opened later could
// get number 2, say, and warnings would be written into it. Going upwards means the lower numbers
// are already taken when each one is opened.
StandardStreams hold_standard_streams() {
  StandardStreams streams;
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (fd == 0) streams.input_closed = true;
    if (fd == 1) streams.output_closed = true;
    // open takes the lowest free number: this one.
    const int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null != fd) {
      if (null >= 0) close(null);
      throw Failure(with_reason("descriptor " + std::to_string(fd) + " is closed, and /dev/null", errno));
    }
  }
  return streams;
}

void print_run(const Options& options, const StandardStreams& streams) {
  // Everything that can be refused is refused before any output.
  if (!options.output.empty()) Destination::refuse_existing(options.output);
  Decoder decoder(options.charset);
  const Sheet sheet = find_sheet(options.paper);
  Fonts fonts(options.font);
  for (const Input& input : options.inputs) check_input(input, streams);
  // Descriptor 1 may by now be /dev/null, put there by hold_standard_streams(); without this test
  // the PDF would vanish without an error.
  if (options.output.empty() && streams.output_closed) {
    throw Failure("standard output is closed: give -o FILE, or send the PDF to a file or a command");
  }
  if (options.output.empty() && isatty(1)) {
    throw Failure("standard output is a terminal: give -o FILE, or send the PDF to a file or a command");
  }
  Destination::catch_signals();

  // Declared before `pages` and so destroyed after it: the destructor of PdfPages may still call
  // abandon() on it.
  std::unique_ptr<Destination> out =
      options.output.empty() ? std::make_unique<Destination>() : std::make_unique<Destination>(options.output);
  // There must be at least one input. The first one's name becomes the title; standard input gives
  // none.
  const Input& first = options.inputs.front();
  PdfPages pages(sheet, Layout{options.size, options.margin_mm}, fonts, *out, first.standard ? std::string() : as_utf8(first.name, options.charset));
  PaperModel paper(options.size, pages);

  std::vector<std::uint8_t> bytes(read_size);
  std::vector<char32_t> codes;
  codes.reserve(read_size);
  bool told_invalid = false;
  ControlCodes control_codes;
  Feeder feeder(decoder, paper, codes);
  for (const Input& each : options.inputs) {
    Reader input(each);
    // Decoder and parser start afresh for each input, but the paper does not: the next file goes
    // on where the last one left it.
    decoder.restart();
    control_codes.restart();
    feeder.start(input.name());
    // Read after restart(), so that the comparison below sees only what this input adds.
    const std::uint64_t invalid_before = decoder.invalid_count();
    while (true) {
      const std::size_t got = input.read(bytes.data(), bytes.size());
      if (options.control_codes && got > 0) {
        control_codes.feed(std::span(bytes.data(), got), feeder);
      } else {
        // At the end of an input the parser finishes first, as it may still hand text to the
        // decoder; the empty decode with `true` then closes the decoder's side.
        if (options.control_codes) control_codes.finish(feeder);
        codes.clear();
        decoder.decode(std::span(bytes.data(), got), got == 0, codes);
        paper.feed(codes);
      }
      if (!told_invalid && decoder.invalid_count() > invalid_before) {
        told_invalid = true;
        warn(input.name() + ": byte " + std::to_string(decoder.first_invalid_offset()) +
             " starts a sequence that is not valid " + decoder.charset() +
             "; printed as U+FFFD (reported once)");
      }
      // Tested last, so that the pass with no bytes still flushes, and a sequence cut off by the
      // end of the input is still reported.
      if (got == 0) break;
    }
  }
  // The paper finishes first because it feeds `pages`, and the font subsets need all glyphs known.
  // commit() comes after the PDF has its trailer and its writes were checked; an exception before
  // that leaves the output uncommitted.
  paper.finish();
  pages.finish();
  out->commit();
  if (paper.glyphs_dropped() != 0) {
    warn(std::to_string(paper.glyphs_dropped()) + " glyphs struck on pages already full (lines of no height, or "
         "fed back) were dropped");
  }
  if (pages.first_missing() != 0) {
    warn("no installed font has a glyph for " + hex(pages.first_missing()) + "; printed as U+FFFD (reported once)");
  }
}

}  // namespace cb::prn2pdf
