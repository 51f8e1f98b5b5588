// Blocking opens, reads and writes give way to a terminating signal: the
// program's own handlers, in a child that keeps signalling itself until the
// blocked call has come back.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "platform/posix/posix.h"
#include "platform/posix/signals_posix.h"
#include "support/test_child.h"

namespace cb::platform::posix {
namespace {

namespace fs = std::filesystem;

// Runs `blocking` in a child with the handlers installed while a thread
// sends SIGTERM to the blocked thread, until `blocking` returns.
std::string run_until_signalled(const std::function<std::string()>& blocking) {
  testing::Child child([&](testing::Child&) {
    SignalDispositions dispositions;
    install_signal_handlers(dispositions);
    const pthread_t blocked = ::pthread_self();
    std::atomic<bool> returned{false};
    // Again and again: one that comes just before the call blocks would not wake it.
    std::thread signaller([&] {
      while (!returned) {
        ::pthread_kill(blocked, SIGTERM);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    std::string said = blocking();
    returned = true;
    signaller.join();
    return said;
  });
  int status = 0;
  std::string said = child.finish(&status);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) said += " (child did not end well)";
  return said;
}

class InterruptedCallsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/cb-signal-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    scratch_ = name;
    fifo_ = scratch_ + "/printer.fifo";
    ASSERT_EQ(::mkfifo(fifo_.c_str(), 0600), 0);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(scratch_, ignored);
  }

  std::string scratch_;
  std::string fifo_;
};

TEST_F(InterruptedCallsTest, PrinterFifoWithoutReader) {
  const std::string said = run_until_signalled([&] {
    ::setenv("LPT1", fifo_.c_str(), 1);
    auto opened = make_printer_ports()->open(1);
    if (opened.device) return std::string("opened");
    return std::string(opened.error == SysError::interrupted ? "interrupted" : "refused");
  });
  EXPECT_EQ(said, "interrupted");
}

TEST_F(InterruptedCallsTest, PrinterWriteThatCannotGoOn) {
  const std::string said = run_until_signalled([&] {
    // A reader that never reads: the write blocks once the pipe is full.
    const int reader = ::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (reader < 0) return std::string("no reader");
    ::setenv("LPT1", fifo_.c_str(), 1);
    auto opened = make_printer_ports()->open(1);
    if (!opened.device) return std::string("not opened");
    const std::string big(1 << 20, 'x');
    const auto result = opened.device->write(
        {reinterpret_cast<const std::uint8_t*>(big.data()), big.size()});
    return std::string(result.error == SysError::interrupted ? "interrupted" : "not interrupted");
  });
  EXPECT_EQ(said, "interrupted");
}

TEST_F(InterruptedCallsTest, SpoolerThatDoesNotEndIsNotWaitedFor) {
  const std::string said = run_until_signalled([&] {
    // Its output away from the test's, and its process id noted to end it.
    const std::string command = "|echo $$ > '" + scratch_ + "/spooler.pid'; exec > /dev/null 2>&1; cat; exec sleep 30";
    ::setenv("LPT1", command.c_str(), 1);
    auto opened = make_printer_ports()->open(1);
    if (!opened.device) return std::string("not opened");
    const auto start = std::chrono::steady_clock::now();
    const SysError closed = opened.device->close();
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(20)) return std::string("waited");
    return std::string(closed == SysError::interrupted ? "interrupted" : "not interrupted");
  });
  EXPECT_EQ(said, "interrupted");
  std::ifstream pid_file(scratch_ + "/spooler.pid");
  pid_t spooler = 0;
  if (pid_file >> spooler && spooler > 0) ::kill(spooler, SIGKILL);
}

// One signal only: a terminal driver returns what it took before the signal,
// and the write must end there instead of blocking again.
TEST_F(InterruptedCallsTest, PrinterTerminalThatStopsTakingEndsAtOneSignal) {
  testing::Child child([&](testing::Child&) {
    SignalDispositions dispositions;
    install_signal_handlers(dispositions);
    testing::Pty pty;  // nobody reads the master
    ::setenv("LPT1", ::ptsname(pty.master()), 1);
    auto opened = make_printer_ports()->open(1);
    if (!opened.device) return std::string("not opened");
    const pthread_t blocked = ::pthread_self();
    std::thread signaller([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      ::pthread_kill(blocked, SIGTERM);
    });
    const std::string big(1 << 20, 'x');
    const auto result = opened.device->write(
        {reinterpret_cast<const std::uint8_t*>(big.data()), big.size()});
    signaller.join();
    return std::string(result.error == SysError::interrupted ? "interrupted" : "not interrupted");
  });
  int status = 0;
  EXPECT_EQ(child.finish(&status), "interrupted");
}

TEST_F(InterruptedCallsTest, RecordFifoWithoutWriter) {
  const std::string said = run_until_signalled([&] {
    std::unique_ptr<InputFile> file;
    const SysError error = make_file_system()->open_for_reading(fifo_, file);
    if (file) return std::string("opened");
    return std::string(error != SysError::none ? "refused" : "no error");
  });
  EXPECT_EQ(said, "refused");
}

TEST_F(InterruptedCallsTest, RecordTerminalWithNothingTyped) {
  const std::string said = run_until_signalled([&] {
    testing::Pty pty;
    std::unique_ptr<InputFile> file;
    if (make_file_system()->open_for_reading(::ptsname(pty.master()), file) != SysError::none) {
      return std::string("not opened");
    }
    std::uint8_t byte[1];
    const auto result = file->read(byte);
    if (result.error != SysError::interrupted) return std::string("not interrupted");
    return std::string(result.error != SysError::none ? "interrupted" : "interrupted, no error");
  });
  EXPECT_EQ(said, "interrupted");
}

}  // namespace
}  // namespace cb::platform::posix
