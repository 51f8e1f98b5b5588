/*
 * Checks how errno values and printer status bytes are sorted into SysError. The general and the
 * printer test walk tables that pair an input with its expected reason; a mismatch prints the
 * input and the loop goes on, so one run shows every wrong row. The read variant is checked where
 * it departs from the general table and at a few codes it passes on.
 */
#include "platform/posix/sys_error_posix.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace cb::platform::posix {
namespace {

struct ErrnoCase {
  int err;
  SysError expected;
};

TEST(SysErrorFromErrno, SortsTheSystemsReasons) {
  // EDEADLK, last in the table, has no case of its own and covers the default branch; only the
  // read variant makes it a lock.
  const ErrnoCase cases[] = {
      {0, SysError::none},
      {ENOENT, SysError::not_found},
      {ENOTDIR, SysError::path_not_found},
      {EACCES, SysError::access},
      {EPERM, SysError::access},
      {EISDIR, SysError::access},
      {EBUSY, SysError::lock},
      {ETXTBSY, SysError::lock},
      {EMFILE, SysError::too_many_files},
      {ENFILE, SysError::too_many_files},
      {ENAMETOOLONG, SysError::name_too_long},
      {ENOSPC, SysError::no_space},
      {EDQUOT, SysError::quota},
      {EPIPE, SysError::broken_pipe},
      {EAGAIN, SysError::would_block},
      {EWOULDBLOCK, SysError::would_block},
      {ETIMEDOUT, SysError::timed_out},
      {ENXIO, SysError::no_device},
      {ENODEV, SysError::no_device},
      {EROFS, SysError::read_only},
      {EIO, SysError::io},
      {ENOEXEC, SysError::bad_format},
      {EINVAL, SysError::bad_format},
      {ELIBBAD, SysError::bad_format},
      {E2BIG, SysError::too_big},
      {EFBIG, SysError::file_too_large},
      {EDEADLK, SysError::other},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sys_error_from_errno(c.err), c.expected) << "errno " << c.err;
  }
}

TEST(ReadErrorFromErrno, TakesARefusedBlockingReadForALock) {
  EXPECT_EQ(read_error_from_errno(EAGAIN), SysError::lock);
  EXPECT_EQ(read_error_from_errno(EDEADLK), SysError::lock);
  // From here on the codes fall through to the general table: EBUSY is a lock by that table's own
  // case, not by the read rule.
  EXPECT_EQ(read_error_from_errno(EIO), SysError::io);
  EXPECT_EQ(read_error_from_errno(EISDIR), SysError::access);
  EXPECT_EQ(read_error_from_errno(EBUSY), SysError::lock);
}

// Status lines of a parallel port: 0x20 paper end (set = out), 0x10 selected
// (clear = off line), 0x08 error (active low).
TEST(PrinterStatusError, PaperEndWinsThenOffLineThenError) {
  // Overlapping conditions fix the order of the tests: 0x00 is both off line and in error, and
  // off_line wins; 0x20 adds paper end, which beats both.
  const struct {
    int status;
    SysError expected;
  } cases[] = {
      {0x18, SysError::io},             // selected, no error: nothing better known
      {0x98, SysError::io},             // busy bit does not matter
      {0x38, SysError::paper_out},
      {0x20, SysError::paper_out},      // paper end even when off line with an error
      {0x08, SysError::off_line},
      {0x00, SysError::off_line},
      {0x10, SysError::printer_error},
      {0x90, SysError::printer_error},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(printer_status_error(c.status), c.expected) << "status " << c.status;
  }
}

}  // namespace
}  // namespace cb::platform::posix
