// The Windows file system object against the real system calls (under
// Wine in the tests): drives, names, the refusals of an open.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/windows/win32.h"

namespace cb::platform::windows {
namespace {

// Each test runs inside its own scratch folder, which SetUp makes the current directory and
// TearDown removes, so a test may create only the names TearDown deletes.
class WindowsFileSystemTest : public testing::Test {
 protected:
  void SetUp() override {
    char temp[MAX_PATH];
    ASSERT_NE(::GetTempPathA(MAX_PATH, temp), 0U);
    // GetTempPathA returns a path ending in a backslash, so the name is appended directly; process
    // 1234 gets a folder ending in "cbfs1234", which keeps simultaneous runs apart.
    folder_ = std::string(temp) + "cbfs" + std::to_string(::GetCurrentProcessId());
    ASSERT_NE(::CreateDirectoryA(folder_.c_str(), nullptr), 0);
    // Saved before the switch, because TearDown has to return here.
    ASSERT_NE(::GetCurrentDirectoryA(MAX_PATH, previous_), 0U);
    ASSERT_NE(::SetCurrentDirectoryA(folder_.c_str()), 0);
  }
  // The order matters: Windows does not remove a directory that is a process's current one, nor
  // one that still holds entries. The results are ignored, since a test may have made neither
  // CHECK.DAT nor SUB.
  void TearDown() override {
    ::SetCurrentDirectoryA(previous_);
    ::DeleteFileA((folder_ + "\\CHECK.DAT").c_str());
    ::RemoveDirectoryA((folder_ + "\\SUB").c_str());
    ::RemoveDirectoryA(folder_.c_str());
  }
  static std::string slashed(std::string path) {
    for (char& c : path) {
      if (c == '\\') c = '/';
    }
    return path;
  }
  // Binary mode keeps "\r\n" as the two bytes given.
  void write(const std::string& name, const std::string& bytes) {
    std::FILE* f = std::fopen((folder_ + "\\" + name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }

  std::unique_ptr<FileSystem> files_ = make_file_system();
  std::string folder_;
  char previous_[MAX_PATH] = "";
};

TEST_F(WindowsFileSystemTest, CurrentDirectoryOfTheCurrentDriveAndOfAnother) {
  EXPECT_EQ(files_->current_directory(std::nullopt), slashed(folder_));
  const char drive = folder_[0];
  EXPECT_EQ(files_->current_directory(drive), slashed(folder_));
  EXPECT_TRUE(files_->finds_names_without_case());
}

TEST_F(WindowsFileSystemTest, ADriveThatIsNotThereHasNoDirectory) {
  for (char drive = 'A'; drive <= 'Z'; ++drive) {
    const char root[] = {drive, ':', '\\', '\0'};
    // The first letter without a drive is enough, so the loop ends there.
    if (::GetDriveTypeA(root) == DRIVE_NO_ROOT_DIR) {
      EXPECT_EQ(files_->current_directory(drive), std::nullopt) << drive;
      return;
    }
  }
  GTEST_SKIP() << "every drive letter is taken here";
}

TEST_F(WindowsFileSystemTest, NamesAreFoundWithoutRegardToCase) {
  write("CHECK.DAT", "1,2\r\n");
  std::unique_ptr<InputFile> file;
  ASSERT_EQ(files_->open_for_reading(slashed(folder_) + "/check.dat", file), SysError::none);
  std::uint8_t bytes[8] = {};
  const InputFile::ReadResult read = file->read(bytes);
  // Three characters and the two line-end bytes make 5, fewer than the 8 the buffer could take.
  EXPECT_EQ(read.count, 5U);
  EXPECT_TRUE(file->is_regular_file());
  EXPECT_TRUE(file->identity().has_value());
  EXPECT_EQ(file->close(), SysError::none);
}

TEST_F(WindowsFileSystemTest, OpenRefusals) {
  ASSERT_NE(::CreateDirectoryA((folder_ + "\\SUB").c_str(), nullptr), 0);
  const std::string root = slashed(folder_);
  // The first two cases differ in what is missing: only the last name, or a folder on the way to
  // it.
  const struct {
    std::string path;
    SysError refusal;
  } cases[] = {
      {root + "/MISSING.DAT", SysError::not_found},
      {root + "/NOWHERE/CHECK.DAT", SysError::path_not_found},
      {root + "/SUB", SysError::access},
  };
  for (const auto& c : cases) {
    std::unique_ptr<InputFile> file;
    EXPECT_EQ(files_->open_for_reading(c.path, file), c.refusal) << c.path;
    EXPECT_EQ(file, nullptr);
  }
}

TEST_F(WindowsFileSystemTest, AProgramFileMustBeARegularFile) {
  ASSERT_NE(::CreateDirectoryA((folder_ + "\\SUB").c_str(), nullptr), 0);
  std::unique_ptr<InputFile> file;
  EXPECT_EQ(files_->open_program(slashed(folder_) + "/SUB", file), SysError::access);
  // NUL does open on Windows, but as a device, so existing is not enough to be accepted.
  EXPECT_EQ(files_->open_program("NUL", file), SysError::access);
}

}  // namespace
}  // namespace cb::platform::windows
