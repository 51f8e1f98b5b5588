// The saved terminal modes and the cursor, on pseudo-terminals.
#include "platform/posix/terminal_state.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/test_child.h"

namespace cb::platform::posix {
namespace {

using testing::Child;
using testing::modes_of;
using testing::Pty;
using testing::same_modes;

// A terminal whose modes the program has changed, as the printer does.
class TakenTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    found_ = modes_of(pty_.slave());
    ASSERT_TRUE(remember_modes(pty_.slave()));
    termios raw = found_;
    cfmakeraw(&raw);
    ASSERT_EQ(::tcsetattr(pty_.slave(), TCSANOW, &raw), 0);
    changed_ = modes_of(pty_.slave());
    ASSERT_FALSE(same_modes(found_, changed_));
  }
  void TearDown() override { restore_modes(pty_.slave()); }

  bool has_found_modes() { return same_modes(found_, modes_of(pty_.slave())); }
  bool has_changed_modes() { return same_modes(changed_, modes_of(pty_.slave())); }

  Pty pty_;
  termios found_{};
  termios changed_{};
};

TEST_F(TakenTerminal, GiveBackAndRetakeRoundTrip) {
  give_back_all();
  EXPECT_TRUE(has_found_modes());
  retake_all();
  EXPECT_TRUE(has_changed_modes());
  give_back_all();
  EXPECT_TRUE(has_found_modes());
  retake_all();
  EXPECT_TRUE(has_changed_modes());
}

TEST_F(TakenTerminal, GivingBackTwiceKeepsTheChangedModes) {
  give_back_all();
  give_back_all();
  retake_all();
  EXPECT_TRUE(has_changed_modes());
}

TEST_F(TakenTerminal, RetakeTakesTheModesSetLast) {
  // Changed again after remember_modes: the give-back saves what is set then.
  termios other = changed_;
  other.c_cc[VMIN] = 4;
  ASSERT_EQ(::tcsetattr(pty_.slave(), TCSANOW, &other), 0);
  give_back_all();
  retake_all();
  EXPECT_TRUE(same_modes(other, modes_of(pty_.slave())));
}

TEST_F(TakenTerminal, RestoreGivesTheFoundModesBackAndFreesTheSlot) {
  restore_modes(pty_.slave());
  EXPECT_TRUE(has_found_modes());
  // Nothing left to give back or take again.
  retake_all();
  EXPECT_TRUE(has_found_modes());
  // Remembered anew, the modes found now are the ones given back.
  termios other = found_;
  other.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  ASSERT_EQ(::tcsetattr(pty_.slave(), TCSANOW, &other), 0);
  ASSERT_TRUE(remember_modes(pty_.slave()));
  testing::set_key_modes(pty_.slave());
  restore_modes(pty_.slave());
  EXPECT_TRUE(same_modes(other, modes_of(pty_.slave())));
}

TEST_F(TakenTerminal, RestoreWhileGivenBackLeavesTheFoundModes) {
  give_back_all();
  restore_modes(pty_.slave());
  retake_all();
  EXPECT_TRUE(has_found_modes());
}

TEST_F(TakenTerminal, RememberedAgainWhileGivenBackIsGivenBackAgain) {
  give_back_all();
  ASSERT_TRUE(remember_modes(pty_.slave()));
  testing::set_key_modes(pty_.slave());
  give_back_all();
  EXPECT_TRUE(has_found_modes());
}

TEST_F(TakenTerminal, AStopTakesAgainOnlyWhatItGaveBack) {
  give_back_for_stop();
  EXPECT_TRUE(has_found_modes());
  retake_after_stop();
  EXPECT_TRUE(has_changed_modes());

  // Given back by the program itself: a stop and a continue leave it so.
  give_back_all();
  give_back_for_stop();
  retake_after_stop();
  EXPECT_TRUE(has_found_modes());
  retake_all();
  EXPECT_TRUE(has_changed_modes());
}

TEST(TerminalState, OnlyTerminalsAreRemembered) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  EXPECT_FALSE(remember_modes(pipe_fds[0]));
  EXPECT_FALSE(remember_modes(-1));
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
}

TEST(TerminalState, SlotsRunOutAndComeBack) {
  std::vector<std::unique_ptr<Pty>> ptys;
  std::size_t remembered = 0;
  for (int i = 0; i < 16; ++i) {
    ptys.push_back(std::make_unique<Pty>());
    if (remember_modes(ptys.back()->slave())) ++remembered;
  }
  // Standard input and three printer ports at least, but not without end.
  EXPECT_GE(remembered, 4u);
  EXPECT_LT(remembered, ptys.size());
  // Remembering one already remembered takes no new slot.
  EXPECT_TRUE(remember_modes(ptys.front()->slave()));
  restore_modes(ptys.front()->slave());
  EXPECT_TRUE(remember_modes(ptys.back()->slave()));
  for (const auto& pty : ptys) restore_modes(pty->slave());
}

TEST(TerminalState, TheCursorIsShownOnceAndHiddenAgain) {
  Pty pty;
  Child child(
      [](Child&) {
        give_back_all();  // never hidden: nothing to show
        note_cursor_hidden(true);
        give_back_all();
        give_back_all();
        retake_all();
        retake_all();
        give_back_for_stop();
        retake_after_stop();
        give_back_all();
        give_back_for_stop();  // already shown by the program
        retake_after_stop();
        note_cursor_hidden(false);
        give_back_all();
        retake_all();
        return std::string();
      },
      -1, pty.slave());
  child.finish();
  pty.drain_output(50);
  const std::string show = "\0337\033[r\0338\033[?25h";
  const std::string hide = "\033[?25l";
  EXPECT_EQ(testing::printable(pty.output()), testing::printable(show + hide + show + hide + show));
}

}  // namespace
}  // namespace cb::platform::posix
