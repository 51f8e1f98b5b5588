// The retries, with a call refused with EINTR on demand as a signal would
// refuse a real one. A pending signal is tried in a child of its own: the
// flag belongs to the whole process.
#include "platform/posix/retry.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>

#include "platform/posix/posix.h"
#include "support/test_child.h"

namespace cb::platform::posix {
namespace {

using testing::Child;

// What a run owns for the handlers to note a signal in, here without a run.
volatile std::sig_atomic_t attention = 0;

// Drives retry_while, retry_after_signal and poll_before, checking how many attempts were made as
// well as what came back. A scripted callable fails a set number of times and counts its own
// calls, so the retry functions must work on the caller's object for the counts to show. The
// pending-signal case runs in a child process and comes back as one string for the parent to
// compare.
constexpr int answer = 7;

// Refused `refusals` times with `error`, then answers.
struct RefusedCall {
  int refusals = 0;
  int error = EINTR;
  int calls = 0;

  int operator()() {
    // Counted before the comparison: with refusals = 3, calls 1 to 3 fail and the 4th answers,
    // leaving calls at 4.
    if (++calls > refusals) return answer;
    errno = error;
    return -1;
  }
};

TEST(RetryWhile, TriesAgainAfterEintrOnlyWhileAskedTo) {
  struct Case {
    const char* what;
    RefusedCall call;
    int go_ons;  // how many times go_on() says yes before it says no
    int result;
    int calls;
  };
  const Case cases[] = {
      {"answered at once", {0, EINTR}, 0, answer, 1},
      {"answered after signals", {3, EINTR}, 99, answer, 4},
      {"given up at the first signal", {3, EINTR}, 0, -1, 1},
      {"given up at the third signal", {5, EINTR}, 2, -1, 3},
      {"another refusal is no signal", {3, EIO}, 99, -1, 1},
  };
  // A copy, since each call changes its own count and the table is const.
  for (Case c : cases) {
    int go_ons = c.go_ons;
    // With go_ons = 2 this says yes twice, then no, so the third refusal is final and calls is 3.
    const int result = retry_while([&] { return go_ons-- > 0; }, c.call);
    // Saved at once, before the assertions can change errno.
    const int error = errno;
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_EQ(c.call.calls, c.calls) << c.what;
    if (result == -1) {
      EXPECT_EQ(error, c.call.error) << c.what;
    }
  }
}

TEST(RetryAfterSignal, RetriesEveryEintrWhileNoTerminatingSignalIsPending) {
  RefusedCall plain{3};
  EXPECT_EQ(retry_after_signal(plain), answer);
  EXPECT_EQ(plain.calls, 4);

  RefusedCall watched{3};
  bool interrupted = false;
  EXPECT_EQ(retry_after_signal(watched, &interrupted), answer);
  EXPECT_EQ(watched.calls, 4);
  EXPECT_FALSE(interrupted);
}

TEST(RetryAfterSignal, APendingTerminatingSignalEndsTheRetriesOnlyWhenAskedTo) {
  Child child([](Child&) {
    make_process(0, nullptr)->install_signal_handlers(attention);
    ::raise(SIGTERM);
    RefusedCall watched{3};
    bool interrupted = false;
    const int given_up = retry_after_signal(watched, &interrupted);
    const bool said_eintr = errno == EINTR;
    RefusedCall plain{3};
    const int retried = retry_after_signal(plain);
    return std::to_string(given_up) + (said_eintr ? " EINTR" : " no EINTR") + " after " +
           std::to_string(watched.calls) + (interrupted ? ", interrupted; " : ", not interrupted; ") +
           std::to_string(retried) + " after " + std::to_string(plain.calls);
  });
  EXPECT_EQ(child.finish(), "-1 EINTR after 1, interrupted; 7 after 4");
}

TEST(PollBefore, APassedDeadlineStillSeesWhatIsReady) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const auto passed = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  // Nothing written yet: 0 is a timeout, not an error.
  EXPECT_EQ(poll_before(ends[0], POLLIN, passed), 0);
  ASSERT_EQ(::write(ends[1], "x", 1), 1);
  EXPECT_EQ(poll_before(ends[0], POLLIN, passed), 1);
  ::close(ends[0]);
  ::close(ends[1]);
}

}  // namespace
}  // namespace cb::platform::posix
