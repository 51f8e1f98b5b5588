/*
 * Checks which path a disk name resolves to, or which error it raises, against a fake file system
 * that each test fills. Tables of cases run through two parameterized fixtures: one for a system
 * that tells upper from lower case, one for a system with drives that does not. Both hand their
 * case to one helper, which compares error and path together. The single tests set up what a table
 * row cannot: odd or unreadable working directories and folders that refuse to be listed.
 */
#include "output/file_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/fake_file_system.h"
#include "errors/error.h"

namespace cb::output {
namespace {

using platform::FakeFileSystem;
using platform::SysError;

struct NameCase {
  // The suites also use it as the test's name, so it must be unique within its suite and hold only
  // letters, digits and underscores.
  const char* label;
  std::vector<std::string> entries;  // files to create; a trailing '/' makes a folder
  std::string name;
  std::string resolved;  // empty when `error` is raised
  errors::ErrorCode error = 0;
};

// GoogleTest finds this by argument-dependent lookup and prints the label in place of the raw
// bytes of the struct.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

// The path a name resolves to, or (resolved empty) the error it raises.
void expect_resolution(FakeFileSystem& files, const std::string& name, const std::string& resolved,
                       errors::ErrorCode error) {
  // Both start as "nothing happened": a throw leaves the path empty, and a normal return leaves
  // the code 0, the default of a case's `error`. Comparing both catches a path returned where an
  // error was due, and the reverse.
  std::string path;
  errors::ErrorCode raised = 0;
  try {
    path = resolve_file_name(files, name);
  } catch (const errors::FatalError& e) {
    raised = e.code;
  }
  EXPECT_EQ(raised, error);
  EXPECT_EQ(path, resolved);
}

class Resolve : public testing::TestWithParam<NameCase> {};

TEST_P(Resolve, GivesThePathToOpenOrTheMessage) {
  const NameCase& c = GetParam();
  FakeFileSystem files("/work");
  for (const std::string& entry : c.entries) {
    if (!entry.empty() && entry.back() == '/') {
      files.add_folder(entry);
    } else {
      files.add_file(entry, "");
    }
  }
  expect_resolution(files, c.name, c.resolved, c.error);
}

// In "first_in_byte_order" neither CHECK.DAT nor CHECK.dat exists, so the folder is listed and
// Check.dat wins, 'C' (0x43) sorting before 'c' (0x63). A folder component is not tested for being
// a folder: "check.dat/x" finds CHECK.DAT, and X, being last, may be missing. In "check.dat/x/y"
// the x is no longer last, so its absence raises "Path not found".
INSTANTIATE_TEST_SUITE_P(
    Lookup, Resolve,
    testing::Values(
        NameCase{"upper_case_entry", {"/work/CHECK.DAT"}, "check.dat", "/work/CHECK.DAT"},
        NameCase{"entry_as_written", {"/work/check.dat"}, "check.dat", "/work/check.dat"},
        NameCase{"entry_in_mixed_case", {"/work/Check.Dat"}, "check.dat", "/work/Check.Dat"},
        NameCase{"upper_case_wins", {"/work/check.dat", "/work/Check.dat", "/work/CHECK.DAT"}, "check.dat",
                 "/work/CHECK.DAT"},
        NameCase{"as_written_before_other_cases", {"/work/check.dat", "/work/Check.dat"}, "check.dat",
                 "/work/check.dat"},
        NameCase{"first_in_byte_order", {"/work/cHECK.dat", "/work/Check.dat"}, "CHECK.dat", "/work/Check.dat"},
        NameCase{"missing_file_stays_upper_case", {}, "deposit.dat", "/work/DEPOSIT.DAT"},
        NameCase{"folder_looked_up_too", {"/work/old/Check.dat"}, "OLD/check.dat", "/work/old/Check.dat"},
        NameCase{"backslashes", {"/data/check.dat"}, "\\data\\check.dat", "/data/check.dat"},
        NameCase{"mixed_separators", {"/work/a/b/C.DAT"}, "a\\b/c.dat", "/work/a/b/C.DAT"},
        NameCase{"repeated_separators", {"/work/a/C.DAT"}, "a//c.dat", "/work/a/C.DAT"},
        NameCase{"missing_folder", {}, "old/check.dat", "", errors::path_not_found},
        NameCase{"file_as_folder", {"/work/CHECK.DAT"}, "check.dat/x", "/work/CHECK.DAT/X"},
        NameCase{"file_as_middle_folder", {"/work/CHECK.DAT"}, "check.dat/x/y", "", errors::path_not_found},
        NameCase{"high_bytes_unchanged", {}, "\xe9t\xe9.dat", "/work/\xe9T\xe9.DAT"}),
    [](const testing::TestParamInfo<NameCase>& param_info) { return std::string(param_info.param.label); });

// Dots are settled before anything is looked up, so "nowhere/.." cancels out although no such
// folder exists. From /work, the first ".." removes "work" and leaves the root; a second finds
// nothing to remove and is refused. "..." is neither special form, so it is an ordinary component
// with more than one dot.
INSTANTIATE_TEST_SUITE_P(
    Dots, Resolve,
    testing::Values(NameCase{"one_dot", {"/work/CHECK.DAT"}, "./check.dat", "/work/CHECK.DAT"},
                    NameCase{"two_dots", {"/work/CHECK.DAT"}, "../work/check.dat", "/work/CHECK.DAT"},
                    NameCase{"two_dots_are_text", {"/work/CHECK.DAT"}, "nowhere/../check.dat", "/work/CHECK.DAT"},
                    NameCase{"up_to_the_root", {"/CHECK.DAT"}, "../check.dat", "/CHECK.DAT"},
                    NameCase{"above_the_root", {}, "../../check.dat", "", errors::bad_file_name},
                    NameCase{"above_the_root_absolute", {}, "/../check.dat", "", errors::bad_file_name},
                    NameCase{"second_dot", {}, "check.dat.old", "", errors::bad_file_name},
                    NameCase{"three_dots", {}, ".../check.dat", "", errors::bad_file_name},
                    NameCase{"leading_dot", {}, ".dat", "/work/.DAT"}),
    [](const testing::TestParamInfo<NameCase>& param_info) { return std::string(param_info.param.label); });

// No drive has a directory here, so a drive letter fails even before an absolute path. In
// "1:check.dat" the digit is no drive letter, and the colon stays in the name as a forbidden byte.
// The control byte's literal is split so that "b" is not read as another hex digit, and the NUL
// case passes its length because a plain literal would end at the NUL. The last case shows that
// bytes are checked before the missing folder could be noticed.
INSTANTIATE_TEST_SUITE_P(
    Refused, Resolve,
    testing::Values(NameCase{"drive_letter", {"/work/CHECK.DAT"}, "c:check.dat", "", errors::device_unavailable},
                    NameCase{"drive_letter_upper", {}, "A:\\CHECK.DAT", "", errors::device_unavailable},
                    NameCase{"colon_elsewhere", {}, "1:check.dat", "", errors::bad_file_name},
                    NameCase{"colon_in_name", {}, "lpt1x:BIN", "", errors::bad_file_name},
                    NameCase{"star", {}, "*.dat", "", errors::bad_file_name},
                    NameCase{"question_mark", {}, "check.da?", "", errors::bad_file_name},
                    NameCase{"double_quote", {}, "a\"b", "", errors::bad_file_name},
                    NameCase{"plus", {}, "a+b", "", errors::bad_file_name},
                    NameCase{"comma", {}, "a,b", "", errors::bad_file_name},
                    NameCase{"semicolon", {}, "a;b", "", errors::bad_file_name},
                    NameCase{"less_than", {}, "a<b", "", errors::bad_file_name},
                    NameCase{"equals", {}, "a=b", "", errors::bad_file_name},
                    NameCase{"greater_than", {}, "a>b", "", errors::bad_file_name},
                    NameCase{"brackets", {}, "a[b]", "", errors::bad_file_name},
                    NameCase{"bar", {}, "a|b", "", errors::bad_file_name},
                    NameCase{"control_byte", {}, "a\x1f" "b", "", errors::bad_file_name},
                    NameCase{"nul_byte", {}, std::string("a\0b", 3), "", errors::bad_file_name},
                    NameCase{"bad_byte_in_folder", {}, "a+b/check.dat", "", errors::bad_file_name}),
    [](const testing::TestParamInfo<NameCase>& param_info) { return std::string(param_info.param.label); });

TEST(ResolveWorkingDirectory, IsUsedAsItIsHoweverDeepOrSpelt) {
  // "ann.b+c" holds a forbidden byte and "x.y.z" two dots; either would be refused in a name, but
  // the working directory's components skip both the check and the look-up.
  const std::string deep = "/home/ann.b+c/" + std::string(200, 'd') + "/x.y.z";
  FakeFileSystem files(deep);
  EXPECT_EQ(resolve_file_name(files, "check.dat"), deep + "/CHECK.DAT");
  EXPECT_EQ(resolve_file_name(files, "..\\check.dat"), "/home/ann.b+c/" + std::string(200, 'd') + "/CHECK.DAT");
}

TEST(ResolveWorkingDirectory, ABackslashInItIsPartOfAFolderName) {
  FakeFileSystem files("/t/a\\b");
  files.add_file("/t/a/b/CHECK.DAT", "");
  files.add_file("/t/a\\b/CHECK.DAT", "");
  // Had the backslash separated, the file under /t/a/b would have been found instead.
  EXPECT_EQ(resolve_file_name(files, "check.dat"), "/t/a\\b/CHECK.DAT");
  // One ".." removes "a\b" as a whole, leaving /t.
  EXPECT_EQ(resolve_file_name(files, "..\\check.dat"), "/t/CHECK.DAT");
  // The name's own backslashes still separate.
  EXPECT_EQ(resolve_file_name(files, "..\\a\\b\\check.dat"), "/t/a/b/CHECK.DAT");
}

TEST(ResolveWorkingDirectory, UnreadableIsDeviceUnavailableForRelativeNamesOnly) {
  // With no directory to give, only a name that needs none can succeed: one that begins with a
  // separator and has no drive letter.
  FakeFileSystem files(std::nullopt);
  files.add_file("/data/CHECK.DAT", "");
  try {
    resolve_file_name(files, "check.dat");
    ADD_FAILURE() << "no error raised";
  } catch (const errors::FatalError& e) {
    EXPECT_EQ(e.code, errors::device_unavailable);
  }
  EXPECT_EQ(resolve_file_name(files, "/data/check.dat"), "/data/CHECK.DAT");
}

// A system with drive letters that finds names without regard to case:
// the name is resolved against the drive's own current directory, and
// nothing is listed or looked up.
struct DriveCase {
  const char* label;
  std::string name;
  std::string resolved;  // empty when `error` is raised
  errors::ErrorCode error = 0;
};

void PrintTo(const DriveCase& c, std::ostream* os) { *os << c.label; }

class ResolveWithDrives : public testing::TestWithParam<DriveCase> {};

TEST_P(ResolveWithDrives, GivesThePathToOpenOrTheMessage) {
  const DriveCase& c = GetParam();
  // This directory serves names without a drive letter; the drives set below serve the others.
  FakeFileSystem files("C:/Users/ann");
  files.set_finds_names_without_case(true);
  files.set_drive_directory('C', "C:/Users/ann");
  files.set_drive_directory('A', "A:/");
  files.set_drive_directory('D', "D:/OLD/DATA");
  files.set_drive_directory('N', "//server/share/books");
  expect_resolution(files, c.name, c.resolved, c.error);
}

// "d:..\..\check.dat" removes DATA and OLD and ends at "D:/CHECK.DAT"; a third ".." is refused. On
// N the root is "//server/share", so only "books" can be removed. An absolute name with a drive
// still asks for that drive's directory, to take its root and to learn that the drive exists.
// Without a drive the root stays empty, giving "/DATA/CHECK.DAT".
INSTANTIATE_TEST_SUITE_P(
    Drives, ResolveWithDrives,
    testing::Values(DriveCase{"current_drive", "check.dat", "C:/Users/ann/CHECK.DAT"},
                    DriveCase{"absolute_on_the_current_drive", "\\data\\check.dat", "/DATA/CHECK.DAT"},
                    DriveCase{"drive_and_absolute_path", "a:\\data\\check.dat", "A:/DATA/CHECK.DAT"},
                    DriveCase{"drive_relative", "d:check.dat", "D:/OLD/DATA/CHECK.DAT"},
                    DriveCase{"drive_relative_up", "D:..\\check.dat", "D:/OLD/CHECK.DAT"},
                    DriveCase{"up_to_the_drive_root", "d:..\\..\\check.dat", "D:/CHECK.DAT"},
                    DriveCase{"above_the_drive_root", "D:..\\..\\..\\check.dat", "", errors::bad_file_name},
                    DriveCase{"above_the_drive_root_absolute", "A:\\..\\check.dat", "", errors::bad_file_name},
                    DriveCase{"network_folder", "n:..\\check.dat", "//server/share/CHECK.DAT"},
                    DriveCase{"above_the_share", "n:..\\..\\check.dat", "", errors::bad_file_name},
                    DriveCase{"missing_drive", "Q:\\CHECK.DAT", "", errors::device_unavailable},
                    DriveCase{"missing_drive_relative", "q:check.dat", "", errors::device_unavailable},
                    DriveCase{"missing_folder_left_to_the_open", "old\\check.dat", "C:/Users/ann/OLD/CHECK.DAT"},
                    DriveCase{"forbidden_byte", "c:a+b", "", errors::bad_file_name},
                    DriveCase{"second_colon", "c:a:b", "", errors::bad_file_name}),
    [](const testing::TestParamInfo<DriveCase>& param_info) { return std::string(param_info.param.label); });

TEST(ResolveWithDrives, LooksNothingUp) {
  FakeFileSystem files("C:/work");
  files.set_finds_names_without_case(true);
  // Serves as a tripwire: listing this folder would raise "Bad file name", so a returned path
  // shows that it was not listed.
  files.fail_list("C:/work", SysError::name_too_long);
  EXPECT_EQ(resolve_file_name(files, "sub/check.dat"), "C:/work/SUB/CHECK.DAT");
  EXPECT_TRUE(files.open_attempts().empty());
}

TEST(ResolveFolders, AFolderThatCannotBeListedStillServesItsExactNames) {
  FakeFileSystem files("/work");
  files.add_file("/work/CHECK.DAT", "");
  files.add_file("/work/other.dat", "");
  // Both spellings are tried by direct existence tests before any listing, so this refusal matters
  // only to a name that matches neither.
  files.fail_list("/work", SysError::access);
  EXPECT_EQ(resolve_file_name(files, "check.dat"), "/work/CHECK.DAT");
  EXPECT_EQ(resolve_file_name(files, "other.dat"), "/work/other.dat");
  // Neither OTHER.DAT nor Other.dat exists, and other.dat could be found only by listing. The
  // refusal is passed over and the last component keeps its upper-cased spelling.
  EXPECT_EQ(resolve_file_name(files, "Other.dat"), "/work/OTHER.DAT");  // the open reports it
}

TEST(ResolveFolders, APathTheSystemFindsTooLongIsABadFileName) {
  FakeFileSystem files("/work");
  // Here "sub" matches nothing directly, so /work is listed. This refusal alone becomes "Bad file
  // name"; after another one, a folder component would raise "Path not found".
  files.fail_list("/work", SysError::name_too_long);
  try {
    resolve_file_name(files, "sub/check.dat");
    ADD_FAILURE() << "no error raised";
  } catch (const errors::FatalError& e) {
    EXPECT_EQ(e.code, errors::bad_file_name);
  }
}

}  // namespace
}  // namespace cb::output
