/*
 * Drives the printer ports against real destinations (files, FIFOs, pseudo-terminals, device files
 * and shell commands) and checks both the reported result and the bytes that arrived. A test
 * usually sets an LPTn variable, opens the port, writes, closes, and only then reads the
 * destination back, since a spooler's output is complete only once close has waited for it. The
 * variables, the working directory and the umask belong to the whole process, so the fixture or
 * the test puts them back, and the tests cannot share a process in parallel. Tests that need a
 * /dev of their own run their body in a forked child and get its verdict as an exit status. Two
 * tests need no port: they check the line-splitting and terminal-mode helpers on values in memory.
 */
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/descriptor.h"
#include "platform/posix/posix.h"
#include "support/test_child.h"

namespace cb::platform::posix {
namespace {

namespace fs = std::filesystem;

std::string read_file(const std::string& path) {
  // A file that cannot be opened reads as an empty string, so a caller that must tell the two
  // apart has to check for itself.
  std::ifstream in(path, std::ios::binary);
  // Stream-buffer iterators skip no white space, so line ends and zero bytes come through as they
  // are.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// A view, not a copy: the text must outlive the span. A temporary, as in bytes_of("x") passed
// straight to write, lives until that call has returned.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Every byte value once, the line end and the end-of-file byte among them.
std::string all_byte_values() {
  std::string bytes;
  // Built byte by byte because a string literal taken as a C string would end at the zero byte.
  // With the four bytes added below, the result is 260 bytes long.
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  return bytes + "\r\n\n\x1A";
}

// A scratch folder, the LPTn variables cleared and given back, SIGPIPE
// ignored as the programs ignore it.
// Runs `body` in a child with a private mount namespace over a scratch
// /dev; its result is the child's exit status, no_scratch_dev where the
// system allows no such namespace, -1 when the child did not exit.
constexpr int no_scratch_dev = 77;

// The body runs in a copy of the process, so its setenv and chdir do not reach the parent, and
// neither would a gtest failure recorded there. That is why bodies return a number: 0 for success,
// otherwise a small code for the step that failed, kept within 0 to 255 because an exit status
// holds no more, and distinct from 77.
template <typename Body>
int in_scratch_dev(Body body) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    // Needs a privilege that ordinary users lack, so a refusal counts as a reason to skip, not as
    // a failure.
    if (::unshare(CLONE_NEWNS) != 0) ::_exit(no_scratch_dev);
    // Must come before the mount below: where mounts are shared between namespaces, the scratch
    // /dev would otherwise spread to the rest of the system.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(no_scratch_dev);
    // The new /dev starts empty, without even /dev/null, and goes away with the child's namespace.
    // _exit then leaves without running the parent's exit handlers or flushing its copied stdio
    // buffers a second time.
    if (::mount("none", "/dev", "tmpfs", 0, nullptr) != 0) ::_exit(no_scratch_dev);
    ::_exit(body());
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

class PrinterPortsTest : public ::testing::Test {
 protected:
  // With SIGPIPE ignored, a write to a pipe nobody reads fails with an error the test can check;
  // the default action would kill the test program.
  static void SetUpTestSuite() { ::signal(SIGPIPE, SIG_IGN); }
  static void TearDownTestSuite() { ::signal(SIGPIPE, SIG_DFL); }

  void SetUp() override {
    // A spooler that never sees the end of its input would hang the test:
    // better that it dies.
    ::alarm(60);
    char name[] = "/tmp/cb-printer-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    // /tmp may itself be a link. With the canonical path, the links met below the scratch folder
    // are just the ones a test makes.
    scratch_ = fs::canonical(name).string();
    for (int port = 0; port < 3; ++port) {
      const char* value = std::getenv(variable(port + 1).c_str());
      // Copied before the variable is removed, as the pointer from getenv may not outlive that. An
      // empty optional records a variable that was not set, which differs from one set to an empty
      // value.
      if (value != nullptr) saved_[port] = value;
      ::unsetenv(variable(port + 1).c_str());
    }
  }
  void TearDown() override {
    for (int port = 0; port < 3; ++port) {
      if (saved_[port]) {
        ::setenv(variable(port + 1).c_str(), saved_[port]->c_str(), 1);
      } else {
        ::unsetenv(variable(port + 1).c_str());
      }
    }
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    std::error_code ignored;
    fs::remove_all(scratch_, ignored);
    ::alarm(0);
  }

  static std::string variable(int port) { return "LPT" + std::to_string(port); }
  std::string at(const std::string& name) const { return scratch_ + "/" + name; }

  // The variable stays set after the call, until another open_as for the same port or TearDown
  // changes it.
  PrinterPorts::OpenResult open_as(int port, const std::string& destination) {
    ::setenv(variable(port).c_str(), destination.c_str(), 1);
    return ports_->open(port);
  }

  // Prints `bytes` to `destination` on LPT1 and closes it.
  void print(const std::string& destination, const std::string& bytes) {
    auto opened = open_as(1, destination);
    // A failed ASSERT leaves only this helper, not the test that called it; the test goes on and
    // its later comparison of the contents fails as well.
    ASSERT_NE(opened.device, nullptr) << destination;
    EXPECT_EQ(opened.device->write(bytes_of(bytes)).error, SysError::none);
    EXPECT_EQ(opened.device->close(), SysError::none);
  }

  std::unique_ptr<PrinterPorts> ports_ = make_printer_ports();
  std::string scratch_;
  std::optional<std::string> saved_[3];
};

TEST_F(PrinterPortsTest, FileIsCreatedThenAppendedToAndNeverTruncated) {
  const std::string out = at("listing.prn");
  // A fixed umask makes the mode checked below predictable: 0666 with 022 taken away is 0644. It
  // can be given back right after the open, because the file is created there.
  const mode_t old_mask = ::umask(022);
  auto opened = open_as(1, out);
  ::umask(old_mask);
  ASSERT_NE(opened.device, nullptr);
  EXPECT_EQ(opened.device->kind(), PrinterKind::file);
  EXPECT_EQ(opened.device->close(), SysError::none);

  struct stat st {};
  ASSERT_EQ(::stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);  // 0666 less the umask
  EXPECT_EQ(st.st_size, 0);             // nothing on open or close

  // The file exists by now, so both prints go through the path that opens a found file, not the
  // one that creates it; each must append.
  print(out, "first\r\n");
  print(out, "second\r\n");
  EXPECT_EQ(read_file(out), "first\r\nsecond\r\n");
}

TEST_F(PrinterPortsTest, FileWritesGoAfterWhatIsAlreadyThere) {
  const std::string out = at("LISTING.PRN");
  // Made beforehand so that the port finds the file. It is opened with O_APPEND, which places each
  // write at the end the file has at that moment, not at the end seen when it was opened.
  write_file(out, "an earlier listing\r\n");
  auto opened = open_as(1, out);
  ASSERT_NE(opened.device, nullptr);
  // Someone else adding in between is not overwritten either.
  std::ofstream(out, std::ios::binary | std::ios::app) << "more\r\n";
  EXPECT_EQ(opened.device->write(bytes_of(all_byte_values())).error, SysError::none);
  EXPECT_EQ(opened.device->close(), SysError::none);
  EXPECT_EQ(read_file(out), "an earlier listing\r\nmore\r\n" + all_byte_values());
}

TEST_F(PrinterPortsTest, EachPortReadsItsOwnVariable) {
  for (int port = 1; port <= 3; ++port) {
    ::setenv(variable(port).c_str(), at("port" + std::to_string(port)).c_str(), 1);
  }
  // All three variables are set before the first open, so a port that read another's variable
  // would put its text in the wrong file.
  for (int port = 1; port <= 3; ++port) {
    auto opened = ports_->open(port);
    ASSERT_NE(opened.device, nullptr) << port;
    const std::string text = "to port " + std::to_string(port);
    EXPECT_EQ(opened.device->write(bytes_of(text)).error, SysError::none);
    EXPECT_EQ(opened.device->close(), SysError::none);
  }
  for (int port = 1; port <= 3; ++port) {
    EXPECT_EQ(read_file(at("port" + std::to_string(port))), "to port " + std::to_string(port));
  }
}

TEST(WholeLinePiece, EndsAtTheLastLineEndWithinTheLimit) {
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t limit;
    std::size_t expected;
  };
  // A limit of 0 means no limit. With limit 9, "ab\r\ncd\r\nef" is cut after its second line end,
  // at 8. Where the first `limit` bytes hold no line end, the piece is the full limit: "abcde\r\n"
  // with limit 6 gives 6, even though that parts CR from LF. Bytes that fit go whole, line end or
  // not.
  const Case cases[] = {
      {"no limit", std::string(9000, 'x'), 0, 9000},
      {"shorter than the limit", "ab\r\ncd", 16, 6},
      {"exactly the limit", "abc\r\n", 5, 5},
      {"cut back to a line end", "ab\r\ncd\r\nef", 9, 8},
      {"a line end as the limit's last byte", "abcd\r\nefgh", 6, 6},
      {"a line end just past the limit", "abcde\r\n", 6, 6},
      {"one line longer than the limit", std::string(10, 'x') + "\r\n", 4, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(whole_line_piece(bytes_of(c.bytes), c.limit), c.expected) << c.name;
  }
}

// A spooler that stalls after a signal: what it holds when the run gives
// up ends at a line end, though the run had more lines than it takes.
TEST_F(PrinterPortsTest, ASpoolerThatStallsAfterASignalHoldsWholeLines) {
  std::string lines;
  // A line is 9 + 4 + 2 = 15 bytes while its number has four digits. 200000 bytes is well above
  // the 65536 that a Linux pipe holds by default, so a stalled reader cannot have it all.
  for (int i = 0; lines.size() < 200000; ++i) lines += " CHECK # " + std::to_string(1000 + i) + "\r\n";
  // Reads the start, then stalls, keeping its input open, until it is killed.
  auto opened = open_as(1, "|echo $$ > " + at("pid") + "; head -c 1000 > /dev/null; exec sleep 60 > /dev/null 2>&1");
  ASSERT_NE(opened.device, nullptr);
  // An ordinary write would block for as long as the spooler keeps its full pipe open; this one
  // gives up and returns the count that went out.
  const std::size_t written = opened.device->write_within_patience(bytes_of(lines));
  EXPECT_LT(written, lines.size());
  // More than the 1000 bytes that head takes, so part of the text was left in the pipe, where a
  // cut in mid-line would show.
  EXPECT_GT(written, 1000u);
  EXPECT_TRUE(lines.compare(written - 2, 2, "\r\n") == 0) << "cut after " << written << " bytes";
  const std::string pid = read_file(at("pid"));
  // The shell wrote its own process id, and exec keeps that id, so this ends the sleep itself. It
  // is done before the device is dropped, so that the spooler need not run out its 60 seconds.
  if (!pid.empty()) ::kill(std::stoi(pid), SIGKILL);
  opened.device.reset();
}

TEST_F(PrinterPortsTest, FifoDeliversEverythingToItsReader) {
  const std::string fifo = at("printer.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] {
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    char buffer[4096];
    ssize_t n = 0;
    // Read returns 0 only once the writing end is closed, so the device must be closed before this
    // thread is joined.
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
      received.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
  });
  std::string bytes;
  // 1000 times 260 is 260000 bytes, so the write has to carry on while the reader empties the
  // pipe.
  for (int i = 0; i < 1000; ++i) bytes += all_byte_values();  // several pipe buffers
  auto opened = open_as(1, fifo);  // waits for the reader
  if (!opened.device) {
    ::close(::open(fifo.c_str(), O_WRONLY | O_CLOEXEC));  // lets the reader go
    // FAIL returns from the test, and destroying a thread that is still joinable would terminate
    // the program.
    reader.join();
    FAIL() << "FIFO not opened";
  }
  EXPECT_EQ(opened.device->kind(), PrinterKind::file);
  EXPECT_EQ(opened.device->write(bytes_of(bytes)).error, SysError::none);
  EXPECT_EQ(opened.device->close(), SysError::none);
  // `received` has no lock; the join is what makes it ready to be read here.
  reader.join();
  EXPECT_EQ(received, bytes);
}

TEST_F(PrinterPortsTest, TerminalGetsEveryByteUnchangedAndItsModesBack) {
  testing::Pty pty;
  const std::string slave = ::ptsname(pty.master());
  const termios before = testing::modes_of(pty.slave());
  // A precondition: on a terminal that did not process its output, unchanged bytes would prove
  // nothing.
  ASSERT_NE(before.c_oflag & OPOST, 0u);  // a cooked terminal would turn LF into CR LF

  auto opened = open_as(1, slave);
  ASSERT_NE(opened.device, nullptr);
  EXPECT_EQ(opened.device->kind(), PrinterKind::device);
  // Modes belong to the terminal, not to a descriptor, so what the port set through its own
  // descriptor shows through this one.
  const termios during = testing::modes_of(pty.slave());
  EXPECT_EQ(during.c_oflag & OPOST, 0u);
  EXPECT_EQ(during.c_lflag & ECHO, 0u);

  const std::string bytes = all_byte_values();
  EXPECT_EQ(opened.device->write(bytes_of(bytes)).error, SysError::none);
  EXPECT_TRUE(pty.wait_for_output(bytes));
  EXPECT_EQ(opened.device->close(), SysError::none);
  EXPECT_TRUE(testing::same_modes(testing::modes_of(pty.slave()), before));
  pty.drain_output(100);
  // Compared as a whole, so that an extra byte, such as a CR put before a lone LF, would fail the
  // test.
  EXPECT_EQ(pty.output(), bytes);  // nothing on open or close, nothing changed
}

// A serial printer's line: what stty set stays, or the printer's XOFF is
// ignored and its character frame is wrong. (A pseudo-terminal always
// keeps 8 bits without parity; set_binary_output is checked for those.)
TEST_F(PrinterPortsTest, SerialLineKeepsItsSpeedAndFlowControl) {
  testing::Pty pty;
  termios serial = testing::modes_of(pty.slave());
  serial.c_iflag |= IXON | IXOFF;
  serial.c_cflag |= CRTSCTS;
  ::cfsetispeed(&serial, B9600);
  ::cfsetospeed(&serial, B9600);
  ASSERT_EQ(::tcsetattr(pty.slave(), TCSANOW, &serial), 0);
  // Read back instead of reusing `serial`, because tcsetattr reports success when it could make
  // only some of the changes.
  const termios before = testing::modes_of(pty.slave());

  auto opened = open_as(1, ::ptsname(pty.master()));
  ASSERT_NE(opened.device, nullptr);
  const termios during = testing::modes_of(pty.slave());
  EXPECT_EQ(during.c_oflag & OPOST, 0u);
  EXPECT_EQ(during.c_iflag, before.c_iflag);
  EXPECT_EQ(during.c_cflag, before.c_cflag);
  EXPECT_EQ(::cfgetospeed(&during), B9600);
  EXPECT_EQ(::cfgetispeed(&during), B9600);
  EXPECT_EQ(opened.device->close(), SysError::none);
  EXPECT_TRUE(testing::same_modes(testing::modes_of(pty.slave()), before));
}

TEST(BinaryOutput, ChangesNothingButOutputProcessingAndEcho) {
  // Modes in memory, never given to a terminal, so the character size and parity flags that a
  // pseudo-terminal would not keep can be checked too.
  termios modes{};
  modes.c_iflag = IXON | IXOFF | IXANY | ISTRIP | INPCK;
  modes.c_oflag = OPOST | ONLCR | XTABS;
  modes.c_cflag = CS7 | PARENB | CSTOPB | CRTSCTS | CREAD | B4800;
  modes.c_lflag = ICANON | ECHO | ECHONL | ISIG;
  termios expected = modes;
  expected.c_oflag = ONLCR | XTABS;  // without OPOST they do nothing
  // ECHO and ECHONL go; ICANON and ISIG, which concern input, must stay.
  expected.c_lflag = ICANON | ISIG;
  set_binary_output(modes);
  EXPECT_EQ(modes.c_iflag, expected.c_iflag);
  EXPECT_EQ(modes.c_oflag, expected.c_oflag);
  EXPECT_EQ(modes.c_cflag, expected.c_cflag);
  EXPECT_EQ(modes.c_lflag, expected.c_lflag);
}

TEST_F(PrinterPortsTest, DroppedTerminalGetsItsModesBack) {
  testing::Pty pty;
  const termios before = testing::modes_of(pty.slave());
  {
    auto opened = open_as(1, ::ptsname(pty.master()));
    ASSERT_NE(opened.device, nullptr);
  }  // destroyed without close
  // Covers a device given up without close, where only its destruction can put the modes back.
  EXPECT_TRUE(testing::same_modes(testing::modes_of(pty.slave()), before));
  pty.drain_output(100);
  EXPECT_EQ(pty.output(), "");
}

TEST_F(PrinterPortsTest, FullDeviceIsOutOfPaper) {
  auto opened = open_as(1, "/dev/full");
  ASSERT_NE(opened.device, nullptr);
  EXPECT_EQ(opened.device->kind(), PrinterKind::device);
  // /dev/full opens normally and fails writes with ENOSPC. Only EIO makes the port ask for a
  // parallel port's status lines, so this error is translated from errno alone.
  const auto result = opened.device->write(bytes_of("x"));
  EXPECT_EQ(result.error, SysError::no_space);
  EXPECT_NE(result.error, SysError::interrupted);
  EXPECT_EQ(opened.device->close(), SysError::none);
}

TEST_F(PrinterPortsTest, SpoolerGetsTheBytesAndIsWaitedFor) {
  const std::string out = at("spooled");
  // The pause makes a close that does not wait show: the file would be empty.
  auto opened = open_as(1, "|sleep 0.2; cat > '" + out + "'");
  ASSERT_NE(opened.device, nullptr);
  EXPECT_EQ(opened.device->kind(), PrinterKind::pipe);
  const std::string bytes = all_byte_values();
  EXPECT_EQ(opened.device->write(bytes_of(bytes)).error, SysError::none);
  EXPECT_EQ(opened.device->close(), SysError::none);
  // Read straight after close, with no wait of the test's own, so the whole text is there only if
  // close waited.
  EXPECT_EQ(read_file(out), bytes);
}

TEST_F(PrinterPortsTest, SpoolerThatFailsHasLostThePrint) {
  const struct {
    const char* command;
    // The first three commands read all their input before they end, so close alone decides their
    // result. A non-zero exit, a death by signal and a command the shell cannot find must all
    // count as a lost print.
    SysError expected;
  } cases[] = {
      {"|cat > /dev/null", SysError::none},
      {"|cat > /dev/null; exit 3", SysError::printer_error},
      {"|cat > /dev/null; kill -9 $$", SysError::printer_error},
      {"|no-such-spooler-command 2>/dev/null", SysError::printer_error},
  };
  for (const auto& c : cases) {
    auto opened = open_as(1, c.command);
    ASSERT_NE(opened.device, nullptr) << c.command;
    // The result is left unchecked because the last command's shell may end before or after the
    // line reaches the pipe, so the write may succeed or fail. Close has to report the loss either
    // way.
    opened.device->write(bytes_of("a line\r\n"));
    EXPECT_EQ(opened.device->close(), c.expected) << c.command;
  }
}

TEST_F(PrinterPortsTest, SpoolerThatLeftEarlyIsABrokenPipe) {
  auto opened = open_as(1, "|exit 0");
  ASSERT_NE(opened.device, nullptr);
  // A short text could fit into the pipe before the shell ends and seem to be written. 1048576
  // bytes cannot, so the write is sure to meet the closed end.
  const std::string big(1 << 20, 'x');  // far more than a pipe holds
  const auto result = opened.device->write(bytes_of(big));
  EXPECT_EQ(result.error, SysError::broken_pipe);
  EXPECT_NE(result.error, SysError::interrupted);
  // The shell ended with status 0, so close has no failure to add; the write has already told of
  // the loss.
  EXPECT_EQ(opened.device->close(), SysError::none);
}

// The spooler's shell lists its own descriptors.
std::string descriptors_seen_by_a_spooler(PrinterPorts& ports, const std::string& list) {
  ::setenv("LPT3", ("|ls /proc/$$/fd > '" + list + "'").c_str(), 1);
  auto opened = ports.open(3);
  // Close waits for the spooler, so the list is complete before it is read. LPT3 is used so that
  // destinations open on the other two ports are left alone.
  if (!opened.device || opened.device->close() != SysError::none) return "failed";
  return read_file(list);
}

TEST_F(PrinterPortsTest, OpenDestinationsAreNotInheritedByCommands) {
  // Taken while no destination is open. A descriptor that leaked into the spooler later would add
  // a number to the list.
  const std::string baseline = descriptors_seen_by_a_spooler(*ports_, at("fds"));
  ASSERT_NE(baseline, "failed");
  auto file = open_as(1, at("listing.prn"));
  auto spooler = open_as(2, "|cat > /dev/null");
  ASSERT_NE(file.device, nullptr);
  ASSERT_NE(spooler.device, nullptr);
  EXPECT_EQ(descriptors_seen_by_a_spooler(*ports_, at("fds")), baseline);
  // Had the second spooler kept the first one's pipe, this close would hang.
  EXPECT_EQ(spooler.device->close(), SysError::none);
  EXPECT_EQ(file.device->close(), SysError::none);
}

TEST_F(PrinterPortsTest, DestinationsThatCannotBePrintedToAreRefused) {
  ASSERT_EQ(::mkdir(at("folder").c_str(), 0755), 0);
  const std::string socket_path = at("socket");
  const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The structure starts zeroed and the copy leaves its last byte alone, so the path stays
  // terminated.
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

  // After a file's name, a slash (or "/." or "/..") asks for a folder.
  write_file(at("listing.prn"), "");
  ASSERT_EQ(::symlink("listing.prn/", at("slashed-link").c_str()), 0);
  // The walk turns "listing.prn/" into "listing.prn" followed by ".", so the name is no longer
  // last and must be a folder; it is a regular file, hence the refusal. The same holds for
  // "listing.prn/../listing.prn", which shortening the text alone would turn into a good name. A
  // missing name that is not last, as in "new.prn/", is an error and is not created.
  const std::string cases[] = {
      at("no-folder/listing.prn"), at("folder"), at("folder/"), socket_path, "|", "|   ",
      at("listing.prn/"), at("listing.prn/."), at("listing.prn/.."), at("listing.prn/../listing.prn"),
      at("new.prn/"), at("slashed-link"),
  };
  for (const auto& destination : cases) {
    auto opened = open_as(1, destination);
    EXPECT_EQ(opened.device, nullptr) << destination;
    EXPECT_NE(opened.error, SysError::none) << destination;
    EXPECT_NE(opened.error, SysError::interrupted) << destination;
  }
  EXPECT_FALSE(fs::exists(at("no-folder")));
  EXPECT_FALSE(fs::exists(at("new.prn")));
  ::close(sock);
}

TEST_F(PrinterPortsTest, LinksAreFollowedButNeverCreateTheirTarget) {
  write_file(at("target.prn"), "earlier\r\n");
  ASSERT_EQ(::symlink("target.prn", at("link").c_str()), 0);
  ASSERT_EQ(::symlink(at("link").c_str(), at("link-to-link").c_str()), 0);
  ASSERT_EQ(::mkdir(at("folder").c_str(), 0755), 0);
  // A relative target starts from the link's own folder: from "folder", ".." leads back to the
  // scratch folder, where target.prn lies.
  ASSERT_EQ(::symlink("../target.prn", at("folder/up").c_str()), 0);
  print(at("link"), "one\r\n");
  print(at("link-to-link"), "two\r\n");
  print(at("folder/up"), "three\r\n");
  print(at("folder/../folder/./up"), "four\r\n");
  EXPECT_EQ(read_file(at("target.prn")), "earlier\r\none\r\ntwo\r\nthree\r\nfour\r\n");

  ASSERT_EQ(::symlink(at("missing.prn").c_str(), at("dangling").c_str()), 0);
  ASSERT_EQ(::symlink("dangling", at("to-dangling").c_str()), 0);
  // A link to itself: the walk gives up at the 41st link, one more than it allows.
  ASSERT_EQ(::symlink("loop", at("loop").c_str()), 0);
  // Dangling, though the way to its target passes a link that is not.
  ASSERT_EQ(::symlink("folder", at("folder-link").c_str()), 0);
  ASSERT_EQ(::symlink("folder-link/missing.prn", at("dangling-via-folder").c_str()), 0);
  for (const std::string& destination : {at("dangling"), at("to-dangling"), at("loop"), at("dangling-via-folder")}) {
    auto opened = open_as(1, destination);
    EXPECT_EQ(opened.device, nullptr) << destination;
    EXPECT_NE(opened.error, SysError::none) << destination;
  }
  EXPECT_FALSE(fs::exists(at("missing.prn")));
  // Following both links would end at this name. The walk remembers that the named file itself was
  // a link, even after passing folder-link, and so refuses to create it.
  EXPECT_FALSE(fs::exists(at("folder/missing.prn")));
}

TEST_F(PrinterPortsTest, ARelativePathIsTakenFromTheWorkingDirectory) {
  const fs::path before = fs::current_path();
  fs::current_path(scratch_);
  // The second path below goes through "sub", which must exist: the walk looks at each folder,
  // even one that ".." leaves again at once.
  fs::create_directory("sub");
  print("listing.prn", "one\r\n");
  print("./sub/../listing.prn", "two\r\n");
  // Put back before TearDown removes the folder. A failed check in print returns only from print,
  // so this line is still reached.
  fs::current_path(before);
  EXPECT_EQ(read_file(at("listing.prn")), "one\r\ntwo\r\n");
}

// A process's own descriptor (/dev/stdout, /proc/self/fd/N) names a pipe
// that no path leads to: the kernel follows it.
TEST_F(PrinterPortsTest, AnOpenDescriptorOfThisProcessIsADestination) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  // The walk finds the link on /proc and leaves it to the kernel, opening without O_NOFOLLOW. The
  // 16 bytes fit into the pipe, so no reader needs to run meanwhile.
  print("/proc/self/fd/" + std::to_string(ends[1]), "through a pipe\r\n");
  ::close(ends[1]);
  char buffer[64] = {};
  // The test's own writing end is closed first; otherwise, had nothing been printed, this read
  // would block instead of returning 0.
  const ssize_t n = ::read(ends[0], buffer, sizeof buffer);
  ::close(ends[0]);
  // A failed read gives -1, which as a size would be enormous; it is taken as 0.
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(std::max<ssize_t>(n, 0))), "through a pipe\r\n");
}

TEST_F(PrinterPortsTest, AFileOrDeviceSaysWhichFileItIs) {
  write_file(at("listing.prn"), "");
  struct stat st {};
  ASSERT_EQ(::stat(at("listing.prn").c_str(), &st), 0);
  auto file = open_as(1, at("listing.prn"));
  ASSERT_NE(file.device, nullptr);
  ASSERT_TRUE(file.device->identity().has_value());
  // The identity is the device and inode pair, so it does not depend on the path used to reach the
  // file. A spooler has no such file, hence no identity.
  EXPECT_EQ(*file.device->identity(),
            (FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)}));
  EXPECT_EQ(file.device->close(), SysError::none);
  auto spooler = open_as(2, "|cat > /dev/null");
  ASSERT_NE(spooler.device, nullptr);
  EXPECT_FALSE(spooler.device->identity().has_value());
  EXPECT_EQ(spooler.device->close(), SysError::none);
}

TEST_F(PrinterPortsTest, PortsOutsideOneToThreeAreRefused) {
  // The number just below the range, the one just above it, and a negative one.
  for (const int port : {0, 4, -1}) {
    auto opened = ports_->open(port);
    EXPECT_EQ(opened.device, nullptr) << port;
    EXPECT_NE(opened.error, SysError::none) << port;
  }
}

TEST_F(PrinterPortsTest, NoVariableAndNoDeviceFileIsNoDestination) {
  for (int port = 1; port <= 3; ++port) {
    const std::string device = "/dev/lp" + std::to_string(port - 1);
    if (::access(device.c_str(), F_OK) == 0) continue;  // a real port is installed
    auto opened = ports_->open(port);
    EXPECT_EQ(opened.device, nullptr) << port;
    EXPECT_NE(opened.error, SysError::none) << port;
    ::setenv(variable(port).c_str(), "", 1);
    // Unset and empty must be treated alike: both lead to the port's device file, which is absent
    // here.
    opened = ports_->open(port);
    EXPECT_EQ(opened.device, nullptr) << port;
    EXPECT_NE(opened.error, SysError::none) << port;
    EXPECT_NE(::access(device.c_str(), F_OK), 0) << device << " must not be made";
  }
}

// An empty variable means the port's device file. Shown in a private mount
// namespace whose /dev/lp0 is a device that is always full; skipped where the
// system does not allow one.
TEST_F(PrinterPortsTest, EmptyVariableFallsBackToTheDeviceFile) {
  const int status = in_scratch_dev([&] {
    // Device 1,7 is Linux's /dev/full. Being refused the node counts as a system without the
    // needed rights, so the test is skipped.
    if (::mknod("/dev/lp0", S_IFCHR | 0600, makedev(1, 7)) != 0) return no_scratch_dev;
    ::setenv("LPT1", "", 1);
    auto opened = ports_->open(1);
    if (!opened.device) return 10;
    if (opened.device->kind() != PrinterKind::device) return 11;
    // The no-space answer shows that the byte reached this /dev/lp0 and not some other
    // destination.
    if (opened.device->write(bytes_of("x")).error != SysError::no_space) return 12;
    if (opened.device->close() != SysError::none) return 13;
    return 0;
  });
  if (status == no_scratch_dev) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(status, 0);
}

// The port's own device file is a device or nothing: never made, never a file.
TEST_F(PrinterPortsTest, DeviceFileThatIsNoDeviceIsNoDestination) {
  const int status = in_scratch_dev([&] {
    // Port n uses /dev/lp(n-1), so this ordinary file stands where port 2 looks, while port 1
    // finds nothing. SetUp cleared the variables, so both ports go to their device files.
    const int made = ::open("/dev/lp1", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (made < 0) return no_scratch_dev;
    ::close(made);
    if (ports_->open(1).device) return 10;  // absent
    if (::access("/dev/lp0", F_OK) == 0) return 11;
    if (ports_->open(2).device) return 12;  // a regular file
    return 0;
  });
  if (status == no_scratch_dev) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(status, 0);
}

// A missing path under /dev/ is a printer that is not there, however it is
// spelt: shown on a scratch /dev in a private mount namespace.
TEST_F(PrinterPortsTest, AMissingDeviceIsNeverCreated) {
  const int status = in_scratch_dev([&] {
    if (::mkdir("/dev/usb", 0755) != 0) return no_scratch_dev;
    // Lies outside /dev, so the path through it does not begin with "/dev" as text. The port must
    // judge the folder that the walk arrives at.
    if (::symlink("/dev/usb", (scratch_ + "/usb").c_str()) != 0) return no_scratch_dev;
    int failures = 0;
    // After the walk, each of these lies in /dev or /dev/usb. The last climbs more levels than the
    // scratch folder is deep, which is harmless because ".." at the root stays there.
    const std::vector<std::string> destinations = {"/dev/lp0", "/dev/usb/lp0", "//dev/./usb/../lp0",
                                                   scratch_ + "/usb/lp0", "../../../../../../dev/lp0"};
    for (const std::string& destination : destinations) {
      // The last destination is relative, so the working directory must be known; the change ends
      // with the child. 78 keeps this failure apart from the 77 that means skip.
      if (::chdir(scratch_.c_str()) != 0) return 78;
      ::setenv("LPT1", destination.c_str(), 1);
      if (ports_->open(1).device) ++failures;
    }
    // Checked besides the refusals, since an open could be refused and still leave a new file
    // behind.
    if (::access("/dev/lp0", F_OK) == 0 || ::access("/dev/usb/lp0", F_OK) == 0) return 11;
    return failures == 0 ? 0 : 10;
  });
  if (status == no_scratch_dev) GTEST_SKIP() << "no private mount namespace here (needs root)";
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace cb::platform::posix
