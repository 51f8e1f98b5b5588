/*
 * Looks a sheet up in libpaper between paperinit and paperdone. The name and the measures are
 * copied into the Sheet before paperdone, and both ways out, the throw included, pass through it.
 */
#include "prn2pdf/paper_size.h"

#include <paper.h>

#include <cstdlib>

#include "prn2pdf/failure.h"

namespace cb::prn2pdf {

Sheet find_sheet(const std::string& name) {
  paperinit();
  std::string wanted = name;
  if (wanted.empty()) {
    if (char* system = systempapername()) {
      wanted = system;
      // systempapername hands over allocated memory to free; the name from defaultpapername is not
      // the caller's.
      std::free(system);
    } else if (const char* fallback = defaultpapername()) {
      wanted = fallback;
    }
  }
  const struct paper* paper = wanted.empty() ? nullptr : paperinfo(wanted.c_str());
  if (!paper) {
    paperdone();
    throw Failure("unknown paper size " + (wanted.empty() ? std::string("(none set)") : wanted) +
                  (name.empty() ? " in the system's paper setting (PAPERSIZE, /etc/papersize)" : "") +
                  " (paperconf -a, in libpaper-utils, names the known ones)");
  }
  Sheet sheet{papername(paper), paperpswidth(paper), paperpsheight(paper)};
  paperdone();
  return sheet;
}

}  // namespace cb::prn2pdf
