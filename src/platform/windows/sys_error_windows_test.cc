// The one table of the Windows refusals: GetLastError to the portable terms.
#include "platform/windows/sys_error_windows.h"

#include <gtest/gtest.h>

namespace cb::platform::windows {
namespace {

struct Refusal {
  const char* label;
  DWORD error;
  SysError refusal;
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.label; }

std::string label_of(const testing::TestParamInfo<Refusal>& param_info) { return param_info.param.label; }

// The services turn these into the messages (errors/system_errors.h):
// not_found "File not found", path_not_found "Path not found", access
// "Path/File access error", lock "Permission denied", name_too_long "Bad
// file name", not_ready "Device unavailable".
class OpeningAFile : public testing::TestWithParam<Refusal> {};

TEST_P(OpeningAFile, IsRefusedAs) { EXPECT_EQ(open_error(GetParam().error), GetParam().refusal); }

INSTANTIATE_TEST_SUITE_P(
    Table, OpeningAFile,
    testing::Values(Refusal{"file_not_found", ERROR_FILE_NOT_FOUND, SysError::not_found},
                    Refusal{"path_not_found", ERROR_PATH_NOT_FOUND, SysError::path_not_found},
                    Refusal{"invalid_drive", ERROR_INVALID_DRIVE, SysError::path_not_found},
                    Refusal{"access_denied", ERROR_ACCESS_DENIED, SysError::access},
                    Refusal{"sharing_violation", ERROR_SHARING_VIOLATION, SysError::lock},
                    Refusal{"lock_violation", ERROR_LOCK_VIOLATION, SysError::lock},
                    Refusal{"too_many_open_files", ERROR_TOO_MANY_OPEN_FILES, SysError::too_many_files},
                    Refusal{"invalid_name", ERROR_INVALID_NAME, SysError::name_too_long},
                    Refusal{"bad_pathname", ERROR_BAD_PATHNAME, SysError::name_too_long},
                    Refusal{"name_too_long", ERROR_FILENAME_EXCED_RANGE, SysError::name_too_long},
                    Refusal{"not_ready", ERROR_NOT_READY, SysError::not_ready},
                    Refusal{"anything_else", ERROR_GEN_FAILURE, SysError::other}),
    label_of);

// On a file or pipe no_space, broken_pipe and printer_error are "Device
// fault"; on a device paper_out "Out of paper", timed_out "Device timeout",
// printer_error "Device fault"; access, read_only and lock "Permission
// denied" on both; other "Device I/O error" on both.
class WritingToAPrinter : public testing::TestWithParam<Refusal> {};

TEST_P(WritingToAPrinter, IsRefusedAs) { EXPECT_EQ(write_error(GetParam().error), GetParam().refusal); }

INSTANTIATE_TEST_SUITE_P(
    Table, WritingToAPrinter,
    testing::Values(Refusal{"disk_full", ERROR_DISK_FULL, SysError::no_space},
                    Refusal{"handle_disk_full", ERROR_HANDLE_DISK_FULL, SysError::no_space},
                    Refusal{"broken_pipe", ERROR_BROKEN_PIPE, SysError::broken_pipe},
                    Refusal{"no_data", ERROR_NO_DATA, SysError::broken_pipe},
                    Refusal{"write_fault", ERROR_WRITE_FAULT, SysError::printer_error},
                    Refusal{"gen_failure", ERROR_GEN_FAILURE, SysError::printer_error},
                    Refusal{"out_of_paper", ERROR_OUT_OF_PAPER, SysError::paper_out},
                    Refusal{"not_ready", ERROR_NOT_READY, SysError::timed_out},
                    Refusal{"sem_timeout", ERROR_SEM_TIMEOUT, SysError::timed_out},
                    Refusal{"access_denied", ERROR_ACCESS_DENIED, SysError::access},
                    Refusal{"write_protect", ERROR_WRITE_PROTECT, SysError::read_only},
                    // Not io: that is a parallel port's fault on Linux.
                    Refusal{"anything_else", ERROR_INVALID_PARAMETER, SysError::other}),
    label_of);

struct StartRefusal {
  const char* label;
  DWORD error;
  SysError refusal;
};

void PrintTo(const StartRefusal& r, std::ostream* os) { *os << r.label; }

class StartingAProgram : public testing::TestWithParam<StartRefusal> {};

// bad_format is R6006, too_big R6007, any other R6005.
TEST_P(StartingAProgram, IsRefusedAs) { EXPECT_EQ(start_error(GetParam().error), GetParam().refusal); }

INSTANTIATE_TEST_SUITE_P(
    Table, StartingAProgram,
    testing::Values(StartRefusal{"bad_exe_format", ERROR_BAD_EXE_FORMAT, SysError::bad_format},
                    StartRefusal{"machine_type_mismatch", ERROR_EXE_MACHINE_TYPE_MISMATCH, SysError::bad_format},
                    StartRefusal{"sixteen_bit_program", ERROR_INVALID_MODULETYPE, SysError::bad_format},
                    StartRefusal{"bad_format", ERROR_BAD_FORMAT, SysError::bad_format},
                    StartRefusal{"command_line_too_long", ERROR_FILENAME_EXCED_RANGE, SysError::too_big},
                    StartRefusal{"no_memory", ERROR_NOT_ENOUGH_MEMORY, SysError::other}),
    [](const testing::TestParamInfo<StartRefusal>& param_info) { return std::string(param_info.param.label); });

}  // namespace
}  // namespace cb::platform::windows
