// prn2pdf: a line printer that prints onto PDF pages (see man/prn2pdf.1).
#include <signal.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "prn2pdf/failure.h"
#include "prn2pdf/fonts.h"
#include "prn2pdf/options.h"
#include "prn2pdf/print_run.h"

#ifndef PRN2PDF_VERSION
#define PRN2PDF_VERSION "unknown"
#endif

namespace {

int run(int argc, char** argv) {
  try {
    const cb::prn2pdf::StandardStreams streams = cb::prn2pdf::hold_standard_streams();
    const cb::prn2pdf::Options options =
        cb::prn2pdf::parse_options(std::vector<std::string>(argv + 1, argv + argc));
    if (options.help) {
      std::fputs(cb::prn2pdf::usage().c_str(), stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (options.version) {
      std::puts("prn2pdf (checkbook listings) " PRN2PDF_VERSION);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
    cb::prn2pdf::print_run(options, streams);
    return 0;
  } catch (const cb::prn2pdf::Failure& failure) {
    std::fprintf(stderr, "prn2pdf: %s\n", failure.what());
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "prn2pdf: out of memory\n");
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // A file-size limit is a failed write with a message, not a death.
  signal(SIGXFSZ, SIG_IGN);
  const int status = run(argc, argv);
  // Every object of the run is gone here.
  cb::prn2pdf::Fonts::end_libraries();
  return status;
}
