// The sheet's size, from the system's paper setting (libpaper: PAPERSIZE,
// PAPERCONF, /etc/papersize) or from a name the user gives.
#pragma once

#include <string>

namespace cb::prn2pdf {

struct Sheet {
  std::string name;
  double width = 0;   // in PostScript points, 72 an inch
  double height = 0;
};

// The named paper ("a4", "letter", ...), or the system's when `name` is
// empty. Throws Failure for a name that libpaper does not know.
Sheet find_sheet(const std::string& name);

}  // namespace cb::prn2pdf
