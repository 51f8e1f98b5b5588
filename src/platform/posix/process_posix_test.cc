// The real process object: arguments, exec, exit and ending by a signal,
// each tried in a child.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/posix/posix.h"
#include "support/test_child.h"

namespace cb::platform::posix {
namespace {

using testing::Child;

// What a run owns for the handlers to note a signal in, here without a run.
volatile std::sig_atomic_t attention = 0;

// The constructor skips argv[0] and copies the rest byte for byte. In the third case four of five
// entries remain: the empty one is kept, "*.dat" is not expanded, and the lone \xe9 bytes, which
// are not valid UTF-8, pass through.
TEST(ProcessPosix, ArgumentsAreTheProgramsOwnUnchanged) {
  struct Case {
    std::vector<std::string> argv;
    std::vector<std::string> expected;
  };
  for (const Case& c : {
           Case{{"KORVAT"}, {}},
           Case{{"KORVAT", "a"}, {"a"}},
           Case{{"/bin/KORVAT", "", "two words", "*.dat", "\xe9t\xe9"},
                {"", "two words", "*.dat", "\xe9t\xe9"}},
       }) {
    std::vector<char*> argv;
    for (const std::string& a : c.argv) argv.push_back(const_cast<char*>(a.c_str()));
    // The closing null is not counted in argc: {"KORVAT", "a"} gives argc 2 and an array of three
    // pointers, as main would receive it.
    argv.push_back(nullptr);
    const auto process = make_process(static_cast<int>(c.argv.size()), argv.data());
    EXPECT_EQ(process->arguments(), c.expected);
  }
}

// Gives each test a fresh folder of its own, removed with its contents afterwards, so fixed names
// such as CHECK.EXE cannot collide between tests.
class ScratchFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "cb-process-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so it needs a mutable buffer, and
    // folder_ is taken from the pattern only after it succeeded.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string make_file(const std::string& name, const std::string& content, mode_t mode) {
    const std::string path = (folder_ / name).string();
    // The temporary stream closes the file at the end of this statement. That has to come before
    // any execve, which Linux refuses with ETXTBSY while a file is open for writing.
    std::ofstream(path, std::ios::binary) << content;
    ::chmod(path.c_str(), mode);
    return path;
  }

  std::string read_file(const std::string& name) {
    std::ifstream in(folder_ / name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::filesystem::path folder_;
};

// Records who it runs as: pid, environment, ignored signals and argv.
const char* const recorder_script =
    "#!/bin/sh\n"
    "{\n"
    "  echo \"$$\"\n"
    "  echo \"${CB_PROBE-unset}\"\n"
    "  sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status\n"
    "  for a in \"$0\" \"$@\"; do echo \"[$a]\"; done\n"
    "} > \"$(dirname \"$0\")/out\"\n";

TEST_F(ScratchFolder, ExecuteReplacesTheProcessWithItsArgumentsAndEnvironment) {
  const std::string script = make_file("CHECK.EXE", recorder_script, 0755);
  // A successful execve never comes back to the lambda, so the text from finish() stays empty; a
  // refusal would show up as "returned" and the error number.
  Child child([&](Child&) {
    ::setenv("CB_PROBE", "seen", 1);
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGHUP, SIG_IGN);  // started under nohup
    auto process = make_process(0, nullptr);
    // Comes after the two signal() calls, because the dispositions in force at this point are the
    // ones execute has to hand on to the new program.
    process->install_signal_handlers(attention);
    const SysError error = process->execute(script, {script, "a b", "", "*", "\xe9t\xe9"});
    return "returned " + std::to_string(static_cast<int>(error));
  });
  int status = 0;
  EXPECT_EQ(child.finish(&status), "");
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  std::istringstream out(read_file("out"));
  std::string pid, probe, ignored;
  std::getline(out, pid);
  std::getline(out, probe);
  std::getline(out, ignored);
  // execve keeps the pid, so the script's $$ must equal the child's; running the script in a
  // further process would give another number.
  EXPECT_EQ(pid, std::to_string(child.pid()));
  EXPECT_EQ(probe, "seen");
  // SigIgn is a hexadecimal mask in which signal n has bit n - 1: an ignored SIGHUP (1) sets 0x1,
  // an ignored SIGPIPE (13) would set 0x1000.
  const unsigned long long mask = std::stoull(ignored, nullptr, 16);
  EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u) << "SIGPIPE still ignored";
  EXPECT_NE(mask & (1ull << (SIGHUP - 1)), 0u) << "SIGHUP no longer ignored";
  std::vector<std::string> argv;
  // The brackets make the empty argument visible as "[]", and show that "a b" arrived as one
  // argument and "*" unexpanded.
  for (std::string line; std::getline(out, line);) argv.push_back(line);
  EXPECT_EQ(argv, (std::vector<std::string>{"[" + script + "]", "[a b]", "[]", "[*]", "[\xe9t\xe9]"}));
}

// After a refused execve the process must carry on as before: execute returns the mapped error and
// puts the handlers back. Were SIGINT at its default action, the raise would kill the child and
// both the text and WIFEXITED would fail.
TEST_F(ScratchFolder, RefusalsAreReportedAndTheHandlersComeBack) {
  const std::string runnable = make_file("RUN.EXE", "#!/bin/sh\nexit 0\n", 0755);
  struct Case {
    const char* what;
    std::string path;
    std::vector<std::string> argv;
    SysError expected;
  };
  const std::string huge(200'000, 'x');  // more than one argument may hold
  // The last path, cut at its NUL, names the runnable RUN.EXE, so without the check in execute the
  // child would run that and exit with 0 and no text. The empty file would likewise succeed if a
  // shell were tried after the refusal.
  const std::vector<Case> cases = {
      {"no execute permission", make_file("PLAIN.EXE", "#!/bin/sh\nexit 0\n", 0644), {"x"},
       SysError::access},
      {"an MZ image", make_file("CHECK.EXE", std::string("MZ\x90\0\3\0\0\0", 8) + std::string(40, '\0'), 0755),
       {"x"}, SysError::bad_format},
      {"an empty file", make_file("EMPTY.EXE", "", 0755), {"x"}, SysError::bad_format},
      {"a missing file", (folder_ / "MISSING.EXE").string(), {"x"}, SysError::not_found},
      {"a folder", folder_.string(), {"x"}, SysError::access},
      {"arguments too long", runnable, {runnable, huge}, SysError::too_big},
      {"a name with a NUL in it", runnable + std::string(1, '\0') + "x", {"x"}, SysError::not_found},
  };
  for (const Case& c : cases) {
    Child child([&](Child&) {
      auto process = make_process(0, nullptr);
      process->install_signal_handlers(attention);
      const SysError error = process->execute(c.path, c.argv);
      ::raise(SIGINT);  // caught again, not the default
      return std::to_string(static_cast<int>(error)) + " pending=" +
             std::to_string(process->pending_signal());
    });
    int status = 0;
    EXPECT_EQ(child.finish(&status),
              std::to_string(static_cast<int>(c.expected)) + " pending=" + std::to_string(SIGINT))
        << c.what;
    EXPECT_TRUE(WIFEXITED(status)) << c.what;
  }
}

// The parent must see a death by the signal itself, not an exit status that imitates one. As the
// signal is blocked beforehand, merely raising it would leave it pending and the child would go on
// to return "still here".
TEST(ProcessPosix, EndBySignalEndsTheProcessByThatSignal) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    Child child([signal](Child&) {
      // The default action of SIGQUIT dumps core; a limit of zero keeps the test from leaving a
      // core file behind.
      const rlimit no_core{0, 0};
      ::setrlimit(RLIMIT_CORE, &no_core);
      auto process = make_process(0, nullptr);
      process->install_signal_handlers(attention);
      // Blocked, as it may be when the run ends.
      sigset_t blocked;
      sigemptyset(&blocked);
      sigaddset(&blocked, signal);
      ::sigprocmask(SIG_BLOCK, &blocked, nullptr);
      process->end_by_signal(signal);
      return std::string("still here");
    });
    int status = 0;
    EXPECT_EQ(child.finish(&status), "");
    EXPECT_TRUE(WIFSIGNALED(status)) << strsignal(signal);
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), signal);
    }
  }
}

// The default action of SIGWINCH is to do nothing, so the process survives its own signal and must
// fall back to an exit status, by the shell's convention of 128 plus the number.
TEST(ProcessPosix, EndBySignalThatDoesNotEndExitsWithItsNumber) {
  Child child([](Child&) {
    make_process(0, nullptr)->end_by_signal(SIGWINCH);
    return std::string("still here");
  });
  int status = 0;
  child.finish(&status);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGWINCH);
}

TEST(ProcessPosix, ExitEndsWithTheStatusAndRunsNothingAfter) {
  // 255 is the largest status that comes through whole, since the parent sees only the low eight
  // bits.
  for (const int code : {0, 7, 255}) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    Child child(
        [code](Child&) {
          // Left in a stdio buffer: a program that ends must not flush it late.
          std::fputs("buffered", stdout);
          // std::exit would flush the eight bytes of "buffered" into the pipe; _exit discards them
          // with the process.
          make_process(0, nullptr)->exit(code);
          return std::string("still here");
        },
        -1, pipe_fds[1]);
    ::close(pipe_fds[1]);
    int status = 0;
    child.finish(&status);
    std::string got;
    // Reads until the pipe has ended. The parent's own write end had to be closed first, because a
    // pipe reports its end only once no writer is left.
    while (testing::read_some(pipe_fds[0], got, 1000)) {
    }
    ::close(pipe_fds[0]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), code);
    EXPECT_EQ(got, "");
  }
}

}  // namespace
}  // namespace cb::platform::posix
