/*
 * Runs the file system from make_file_system against the real kernel, through the FileSystem and
 * InputFile interfaces alone. A test builds what it needs in a fresh scratch folder, be it files,
 * folders, links, a FIFO or a socket, then checks the SysError, the bytes or the terminal modes
 * that come back. Several tests change the working directory, which belongs to the whole process,
 * so the fixture must restore it before the next test runs. Terminal behaviour is checked on a
 * pseudo-terminal, and the descriptor limit in a forked child.
 */
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/posix/posix.h"
#include "support/test_child.h"

namespace cb::platform::posix {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps "\r\n" and high bytes as given; the stream closes on return, so the bytes are
// in the file before the caller opens it.
void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// A scratch folder of the test's own, and the working directory given back.
class FileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/cb-files-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    // getcwd answers with symbolic links resolved, so the scratch path must be resolved too, or
    // the comparisons would fail wherever /tmp is a link.
    scratch_ = fs::canonical(name).string();
    // Held as a descriptor, not a path: fchdir then needs no name lookup on the way back.
    cwd_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(cwd_, 0);
  }
  void TearDown() override {
    // Back out first: a test may have left the process inside the folder that is about to be
    // removed.
    EXPECT_EQ(::fchdir(cwd_), 0);
    ::close(cwd_);
    // The overload taking an error code does not throw on a failed removal, so cleanup cannot fail
    // a test.
    std::error_code ignored;
    fs::remove_all(scratch_, ignored);
  }
  std::string at(const std::string& name) const { return scratch_ + "/" + name; }

  std::unique_ptr<FileSystem> files_ = make_file_system();
  std::string scratch_;
  int cwd_ = -1;
};

TEST_F(FileSystemTest, CurrentDirectoryIsTheWorkingDirectory) {
  ASSERT_EQ(::chdir(scratch_.c_str()), 0);
  EXPECT_EQ(files_->current_directory(std::nullopt), scratch_);
}

TEST_F(FileSystemTest, NoDriveIsThere) {
  ASSERT_EQ(::chdir(scratch_.c_str()), 0);
  // The working directory is readable here, so nullopt can only come from the drive letter.
  for (const char drive : {'A', 'C', 'Z'}) EXPECT_EQ(files_->current_directory(drive), std::nullopt) << drive;
  EXPECT_FALSE(files_->finds_names_without_case());
}

TEST_F(FileSystemTest, DeepWorkingDirectoryIsNoError) {
  ASSERT_EQ(::chdir(scratch_.c_str()), 0);
  const std::string level(200, 'd');
  std::string expected = scratch_;
  const int levels = 30;  // about 6000 bytes, past the system call's own page
  for (int i = 0; i < levels; ++i) {
    // One level at a time by relative name: the full path grows to 30 * 201 = 6030 bytes plus the
    // scratch path, more than Linux takes in a single path argument.
    ASSERT_EQ(::mkdir(level.c_str(), 0755), 0);
    ASSERT_EQ(::chdir(level.c_str()), 0);
    expected += "/" + level;
  }
  EXPECT_EQ(files_->current_directory(std::nullopt), expected);
  // Climbs back the same way, removing each level once it has been left, and ends in the scratch
  // folder.
  for (int i = 0; i < levels; ++i) {
    ASSERT_EQ(::chdir(".."), 0);
    ASSERT_EQ(::rmdir(level.c_str()), 0);
  }
}

TEST_F(FileSystemTest, RemovedWorkingDirectoryCannotBeRead) {
  const std::string gone = at("gone");
  ASSERT_EQ(::mkdir(gone.c_str(), 0755), 0);
  ASSERT_EQ(::chdir(gone.c_str()), 0);
  ASSERT_EQ(::rmdir(gone.c_str()), 0);
  EXPECT_EQ(files_->current_directory(std::nullopt), std::nullopt);
}

TEST_F(FileSystemTest, ExistsTellsWhatIsThere) {
  write_file(at("CHECK.DAT"), "1,2\r\n");
  ASSERT_EQ(::mkdir(at("SUB").c_str(), 0755), 0);
  EXPECT_TRUE(files_->exists(at("CHECK.DAT")));
  // A folder counts as existing: lstat only has to succeed, whatever the type.
  EXPECT_TRUE(files_->exists(at("SUB")));
  EXPECT_FALSE(files_->exists(at("check.dat")));
  EXPECT_FALSE(files_->exists(at("NONE/CHECK.DAT")));
  EXPECT_FALSE(files_->exists(""));
  // Cut at the NUL it would name the file that does exist.
  EXPECT_FALSE(files_->exists(at("CHECK.DAT") + std::string(1, '\0') + "x"));
}

TEST_F(FileSystemTest, ListsEveryNameButTheDotEntries) {
  const std::set<std::string> expected = {"check.dat", "CHECK.DAT", "Check Dat", "\xC4\x80.DAT",
                                          "SUB"};
  for (const auto& name : expected) {
    if (name == "SUB") {
      ASSERT_EQ(::mkdir(at(name).c_str(), 0755), 0);
    } else {
      write_file(at(name), "x");
    }
  }
  // The stale entry must vanish: list_directory clears the vector before it adds anything.
  std::vector<std::string> names = {"left over"};
  ASSERT_EQ(files_->list_directory(scratch_, names), SysError::none);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected);
  // The set above would hide a name listed twice; the count does not.
  EXPECT_EQ(names.size(), expected.size());

  // The vector still holds the five names of the first listing, so an empty result proves the
  // clearing again, now with nothing to add.
  ASSERT_EQ(files_->list_directory(at("SUB"), names), SysError::none);
  EXPECT_TRUE(names.empty());
}

TEST_F(FileSystemTest, ListingSomethingThatIsNoFolderIsRefused) {
  write_file(at("FILE"), "x");
  std::vector<std::string> names;
  EXPECT_EQ(files_->list_directory(at("NONE"), names), SysError::path_not_found);
  // Here opendir fails with ENOTDIR, not ENOENT, so the answer comes from the errno mapping and
  // not from list_directory's own case.
  EXPECT_EQ(files_->list_directory(at("FILE"), names), SysError::path_not_found);
  EXPECT_EQ(files_->list_directory(at("NONE/DEEPER"), names), SysError::path_not_found);
  EXPECT_TRUE(names.empty());
}

TEST_F(FileSystemTest, OpenRefusalsCarryTheSystemsReason) {
  write_file(at("FILE"), "x");
  ASSERT_EQ(::mkdir(at("SUB").c_str(), 0755), 0);
  // The answers come from different stages. For a missing name the folder is looked up: SUB is
  // there, so not_found; NONE is not, so path_not_found. A file used as a folder gives ENOTDIR.
  // SUB itself opens and is refused after fstat. 300 bytes exceed the usual 255-byte limit on a
  // name. The last two are turned away before any system call.
  const struct {
    std::string path;
    SysError expected;
  } cases[] = {
      {at("MISSING.DAT"), SysError::not_found},
      {at("SUB/MISSING.DAT"), SysError::not_found},
      {at("NONE/CHECK.DAT"), SysError::path_not_found},
      {at("FILE/CHECK.DAT"), SysError::path_not_found},
      {at("SUB"), SysError::access},
      {at(std::string(300, 'N')), SysError::name_too_long},
      {at("FILE") + std::string(1, '\0'), SysError::not_found},
      {"", SysError::not_found},
  };
  for (const auto& c : cases) {
    std::unique_ptr<InputFile> file;
    EXPECT_EQ(files_->open_for_reading(c.path, file), c.expected) << c.path;
    EXPECT_EQ(file, nullptr) << c.path;
  }
}

TEST_F(FileSystemTest, AProgramFileIsARegularFileAndNeverWaitedFor) {
  write_file(at("CHECK.EXE"), "#!/bin/sh\n");
  ASSERT_EQ(::mkfifo(at("FIFO.EXE").c_str(), 0644), 0);  // no writer: a plain open would hang
  ASSERT_EQ(::mkdir(at("DIR.EXE").c_str(), 0755), 0);
  // The type check follows links, so this one is judged as the character device it leads to.
  ASSERT_EQ(::symlink("/dev/null", at("NULL.EXE").c_str()), 0);
  // A socket cannot be opened at all.
  const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = at("SOCK.EXE");
  // sun_path is a short fixed array; the strict comparison leaves room for the closing NUL, which
  // the zeroed address supplies after the copy.
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  // Binding alone creates the socket's name in the folder; nobody has to listen.
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::symlink("SOCK.EXE", at("TOSOCK.EXE").c_str()), 0);
  for (const char* name : {"FIFO.EXE", "DIR.EXE", "NULL.EXE", "SOCK.EXE", "TOSOCK.EXE"}) {
    std::unique_ptr<InputFile> file;
    EXPECT_EQ(files_->open_program(at(name), file), SysError::access) << name;
    EXPECT_EQ(file, nullptr) << name;
  }
  std::unique_ptr<InputFile> file;
  // With nothing there the type check is passed over, and open itself reports ENOENT.
  EXPECT_EQ(files_->open_program(at("MISSING.EXE"), file), SysError::not_found);
  ASSERT_EQ(files_->open_program(at("CHECK.EXE"), file), SysError::none);
  std::uint8_t buffer[16];
  EXPECT_EQ(file->read(buffer).count, 10u);
  EXPECT_EQ(file->close(), SysError::none);
  ::close(sock);
}

TEST_F(FileSystemTest, AnOpenFileSaysWhichFileItIs) {
  write_file(at("CHECK.DAT"), "1\r\n");
  // A hard link is a second name for the same inode, so device and inode number must match under
  // both names.
  ASSERT_EQ(::link(at("CHECK.DAT").c_str(), at("OTHER.DAT").c_str()), 0);
  struct stat st {};
  ASSERT_EQ(::stat(at("CHECK.DAT").c_str(), &st), 0);
  const FileIdentity expected{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  for (const char* name : {"CHECK.DAT", "OTHER.DAT"}) {
    std::unique_ptr<InputFile> file;
    ASSERT_EQ(files_->open_for_reading(at(name), file), SysError::none);
    EXPECT_EQ(file->identity(), expected) << name;
    EXPECT_EQ(file->close(), SysError::none);
  }
}

TEST_F(FileSystemTest, OpenRefusedByPermissions) {
  // Root passes the permission check, so the open would succeed and prove nothing.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  write_file(at("LOCKED.DAT"), "x");
  ASSERT_EQ(::chmod(at("LOCKED.DAT").c_str(), 0), 0);
  std::unique_ptr<InputFile> file;
  EXPECT_EQ(files_->open_for_reading(at("LOCKED.DAT"), file), SysError::access);
}

TEST_F(FileSystemTest, NoFreeHandleIsTooManyFiles) {
  write_file(at("CHECK.DAT"), "x");
  // In a child, so that the lowered limit cannot disturb anything else.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Keeps the opened files alive; dropped at the end of each round, they would free their
    // descriptors and the limit would never be reached.
    std::vector<std::unique_ptr<InputFile>> held;
    const rlimit limit{16, 16};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(100);
    // With descriptors limited to numbers below 16, at most 16 opens can succeed, so 32 tries are
    // sure to hit the limit.
    for (int i = 0; i < 32; ++i) {
      std::unique_ptr<InputFile> file;
      const SysError error = files_->open_for_reading(at("CHECK.DAT"), file);
      // The exit status carries the SysError to the parent; 100 means the limit could not be set,
      // 101 that no open failed. _exit skips the exit handlers and stream flushing inherited from
      // the parent.
      if (error != SysError::none) ::_exit(static_cast<int>(error));
      held.push_back(std::move(file));
    }
    ::_exit(101);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(SysError::too_many_files));
}

TEST_F(FileSystemTest, ReadsSeeksAndSizesARealFile) {
  std::string bytes;
  // Neighbouring bytes differ and the pattern repeats only after 256, so most misplaced reads show
  // up.
  for (int i = 0; i < 1300; ++i) bytes.push_back(static_cast<char>(i * 7));
  write_file(at("CHECK.DAT"), bytes);
  std::unique_ptr<InputFile> file;
  ASSERT_EQ(files_->open_for_reading(at("CHECK.DAT"), file), SysError::none);
  EXPECT_FALSE(file->is_character_device());
  EXPECT_EQ(file->set_raw_mode(), SysError::none);  // no terminal: nothing to do

  std::uint64_t size = 0;
  ASSERT_EQ(file->size(size), SysError::none);
  EXPECT_EQ(size, 1300u);

  std::string read_back;
  std::uint8_t buffer[512];
  // 1300 bytes arrive as 512, 512 and 276, served from one read-ahead block, then 0 for the end.
  for (;;) {
    const auto result = file->read(buffer);
    ASSERT_EQ(result.error, SysError::none);
    if (result.count == 0) break;
    EXPECT_LE(result.count, sizeof buffer);
    read_back.append(reinterpret_cast<const char*>(buffer), result.count);
  }
  EXPECT_EQ(read_back, bytes);
  EXPECT_EQ(file->read(buffer).count, 0u);  // the end stays the end

  ASSERT_EQ(file->seek(700), SysError::none);
  std::uint8_t four[4];
  const auto result = file->read(four);
  ASSERT_EQ(result.count, 4u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(four), 4), bytes.substr(700, 4));

  // The four-byte read left 596 bytes of its block unread. Seek must drop them, or the next read
  // would hand out old data instead of the end of the file.
  ASSERT_EQ(file->seek(5000), SysError::none);
  EXPECT_EQ(file->read(buffer).count, 0u);
  ASSERT_EQ(file->size(size), SysError::none);
  EXPECT_EQ(size, 1300u);  // asking for the size does not move the offset
  EXPECT_EQ(file->close(), SysError::none);
}

TEST_F(FileSystemTest, NullDeviceIsACharacterDevice) {
  std::unique_ptr<InputFile> file;
  ASSERT_EQ(files_->open_for_reading("/dev/null", file), SysError::none);
  EXPECT_TRUE(file->is_character_device());
  // A character device but no terminal: the request reaches the descriptor, which leaves it alone
  // and reports success.
  EXPECT_EQ(file->set_raw_mode(), SysError::none);
  std::uint8_t byte[1];
  const auto result = file->read(byte);
  EXPECT_EQ(result.count, 0u);
  EXPECT_EQ(result.error, SysError::none);
  EXPECT_EQ(file->close(), SysError::none);
}

// A pseudo-terminal read as a record file: raw while open, its modes given back.
TEST_F(FileSystemTest, TerminalIsReadRawAndGivenBack) {
  testing::Pty pty;
  const termios before = testing::modes_of(pty.slave());
  // The terminal must start in line mode, or finding its modes unchanged at the end would show
  // nothing.
  ASSERT_NE(before.c_lflag & ICANON, 0u);

  std::unique_ptr<InputFile> file;
  // Opens the slave side a second time. Modes belong to the terminal, not to a descriptor, so
  // pty.slave() sees what this file changes.
  ASSERT_EQ(files_->open_for_reading(::ptsname(pty.master()), file), SysError::none);
  EXPECT_TRUE(file->is_character_device());
  ASSERT_EQ(file->set_raw_mode(), SysError::none);
  const termios during = testing::modes_of(pty.slave());
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(during.c_iflag & ICRNL, 0u);

  // No line discipline in the way: CR stays CR, ^Z and ^C are plain bytes.
  const std::string typed = "1,\r\x03\x1A\xFF";
  pty.type(typed);
  std::string got;
  // A terminal may hand over the bytes in several pieces; the check on the count keeps an early
  // end from looping forever.
  while (got.size() < typed.size()) {
    std::uint8_t buffer[16];
    const auto result = file->read(buffer);
    ASSERT_EQ(result.error, SysError::none);
    ASSERT_GT(result.count, 0u);
    got.append(reinterpret_cast<const char*>(buffer), result.count);
  }
  EXPECT_EQ(got, typed);

  EXPECT_EQ(file->close(), SysError::none);
  // Read through the pty's own descriptor, since the file's is closed by now.
  EXPECT_TRUE(testing::same_modes(testing::modes_of(pty.slave()), before));
}

TEST_F(FileSystemTest, DroppedTerminalGetsItsModesBack) {
  testing::Pty pty;
  const termios before = testing::modes_of(pty.slave());
  {
    // The inner scope destroys the file while the terminal is still open; the descriptor's
    // destructor has to restore the modes.
    std::unique_ptr<InputFile> file;
    ASSERT_EQ(files_->open_for_reading(::ptsname(pty.master()), file), SysError::none);
    ASSERT_EQ(file->set_raw_mode(), SysError::none);
  }  // destroyed without close
  EXPECT_TRUE(testing::same_modes(testing::modes_of(pty.slave()), before));
}

}  // namespace
}  // namespace cb::platform::posix
