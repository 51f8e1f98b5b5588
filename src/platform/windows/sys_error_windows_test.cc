// The Windows refusals end to end: from GetLastError through the one table
// to the message each operation reports.
#include "platform/windows/sys_error_windows.h"

#include <gtest/gtest.h>

#include "errors/system_errors.h"

namespace cb::platform::windows {
namespace {

struct Refusal {
  const char* label;
  DWORD error;
  errors::ErrorCode message;
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.label; }

std::string label_of(const testing::TestParamInfo<Refusal>& param_info) { return param_info.param.label; }

class OpeningARecordFile : public testing::TestWithParam<Refusal> {};

TEST_P(OpeningARecordFile, Reports) {
  EXPECT_EQ(errors::open_input_error(open_error(GetParam().error)), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OpeningARecordFile,
    testing::Values(Refusal{"file_not_found", ERROR_FILE_NOT_FOUND, errors::file_not_found},
                    Refusal{"path_not_found", ERROR_PATH_NOT_FOUND, errors::path_not_found},
                    Refusal{"invalid_drive", ERROR_INVALID_DRIVE, errors::path_not_found},
                    Refusal{"access_denied", ERROR_ACCESS_DENIED, errors::path_file_access_error},
                    Refusal{"sharing_violation", ERROR_SHARING_VIOLATION, errors::permission_denied},
                    Refusal{"lock_violation", ERROR_LOCK_VIOLATION, errors::permission_denied},
                    Refusal{"too_many_open_files", ERROR_TOO_MANY_OPEN_FILES, errors::too_many_files},
                    Refusal{"invalid_name", ERROR_INVALID_NAME, errors::bad_file_name},
                    Refusal{"bad_pathname", ERROR_BAD_PATHNAME, errors::bad_file_name},
                    Refusal{"name_too_long", ERROR_FILENAME_EXCED_RANGE, errors::bad_file_name},
                    Refusal{"not_ready", ERROR_NOT_READY, errors::device_unavailable},
                    Refusal{"anything_else", ERROR_GEN_FAILURE, errors::file_not_found}),
    label_of);

class WritingToAPrinterFile : public testing::TestWithParam<Refusal> {};

TEST_P(WritingToAPrinterFile, Reports) {
  EXPECT_EQ(errors::printer_write_error(false, write_error(GetParam().error)), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WritingToAPrinterFile,
    testing::Values(Refusal{"disk_full", ERROR_DISK_FULL, errors::device_fault},
                    Refusal{"handle_disk_full", ERROR_HANDLE_DISK_FULL, errors::device_fault},
                    Refusal{"broken_pipe", ERROR_BROKEN_PIPE, errors::device_fault},
                    Refusal{"no_data", ERROR_NO_DATA, errors::device_fault},
                    Refusal{"write_fault", ERROR_WRITE_FAULT, errors::device_fault},
                    Refusal{"gen_failure", ERROR_GEN_FAILURE, errors::device_fault},
                    Refusal{"access_denied", ERROR_ACCESS_DENIED, errors::permission_denied},
                    Refusal{"write_protect", ERROR_WRITE_PROTECT, errors::permission_denied},
                    Refusal{"anything_else", ERROR_INVALID_PARAMETER, errors::device_io_error}),
    label_of);

class WritingToAPrinterDevice : public testing::TestWithParam<Refusal> {};

TEST_P(WritingToAPrinterDevice, Reports) {
  EXPECT_EQ(errors::printer_write_error(true, write_error(GetParam().error)), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WritingToAPrinterDevice,
    testing::Values(Refusal{"out_of_paper", ERROR_OUT_OF_PAPER, errors::out_of_paper},
                    Refusal{"not_ready", ERROR_NOT_READY, errors::device_timeout},
                    Refusal{"sem_timeout", ERROR_SEM_TIMEOUT, errors::device_timeout},
                    Refusal{"write_fault", ERROR_WRITE_FAULT, errors::device_fault},
                    Refusal{"gen_failure", ERROR_GEN_FAILURE, errors::device_fault},
                    Refusal{"access_denied", ERROR_ACCESS_DENIED, errors::permission_denied},
                    Refusal{"write_protect", ERROR_WRITE_PROTECT, errors::permission_denied},
                    Refusal{"anything_else", ERROR_INVALID_PARAMETER, errors::device_io_error}),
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
