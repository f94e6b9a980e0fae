/*
 * Drives IntroMain on the headless backend and checks the main loop. While the application is
 * active, it runs one scene frame per vertical blank. Window messages are handled before the next
 * frame. Setting g_shell.exit_state to -1 ends the loop through the exit sequence: it releases
 * DirectDraw and the surface, hides the window and exits with the wParam of the last message read.
 * A quit message ends it without that teardown. Runs that never end stop at the backend's tick
 * limit, which RunIntro reports as not exited.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/portable/backend_calls.h"
#include "support/intro_run.h"

namespace {

class MainLoop : public testing::Test {
 protected:
  void SetUp() override { ResetIntroState(); }
  // Ends the show right after scene frame `frame` is presented, as the scene does after its
  // exit fade.
  void EndAfterFrame(std::uint32_t frame) {
    // Checked after each present, so the run stops with scene_frames equal to `frame`.
    backend_.OnPresent([frame](const PresentedFrame&) {
      if (g_shell.scene_frames == frame) g_shell.exit_state = -1;
    });
  }
  HeadlessBackend backend_;
};

TEST_F(MainLoop, RunsOneFramePerVerticalBlankWhileActive) {
  std::vector<std::pair<std::uint64_t, std::uint32_t>> trace;  // tick, scene frames
  backend_.OnVerticalBlank(
      [&](std::uint64_t tick) { trace.emplace_back(tick, g_shell.scene_frames); });
  backend_.AddInput(5, HeadlessInput::kDeactivate);
  backend_.AddInput(20, HeadlessInput::kActivate);
  backend_.SetTickLimit(200);
  const IntroRun run = RunIntro(backend_, "\"intro\" -nos");
  EXPECT_FALSE(run.exited);
  ASSERT_EQ(trace.size(), 200u);
  // Deactivation at tick 5 and activation at tick 20 leave the 15 blanks from 5 to 19 without a
  // scene frame. Frames follow the tick up to 4, stay at 4 while inactive, then run at tick - 15,
  // for example 25 at tick 40.
  for (const auto& [tick, frames] : trace) {
    if (tick <= 4) {
      EXPECT_EQ(frames, tick) << "tick " << tick;
    } else if (tick <= 19) {
      EXPECT_EQ(frames, 4u) << "no frames while inactive, tick " << tick;
    } else {
      EXPECT_EQ(frames, tick - 15) << "tick " << tick;
    }
  }
  // Paced after the first measure: 60 frames per second give an interval of 1 ms.
  EXPECT_EQ(g_display.measured_rate, 60u);
  EXPECT_EQ(g_shell.frame_interval, 1u);
}

TEST_F(MainLoop, MessagesComeBeforeTheNextFrame) {
  std::vector<std::int32_t> exit_state_at_present;
  backend_.OnPresent(
      [&](const PresentedFrame&) { exit_state_at_present.push_back(g_shell.exit_state); });
  backend_.AddInput(3, HeadlessInput::kEscape);
  backend_.SetTickLimit(5);
  RunIntro(backend_, "\"intro\" -nos");
  ASSERT_GE(exit_state_at_present.size(), 3u);
  // The escape fed at tick 3 already shows as exit state 1 when the third frame is presented, not
  // one frame later.
  EXPECT_EQ(exit_state_at_present[1], 0);
  EXPECT_EQ(exit_state_at_present[2], 1);
}

TEST_F(MainLoop, AnExitRequestAloneDoesNotEndTheLoop) {
  backend_.AddInput(2, HeadlessInput::kLeftClick);
  backend_.SetTickLimit(100);
  const IntroRun run = RunIntro(backend_, "\"intro\" -nos");
  EXPECT_FALSE(run.exited);
  // A left-button release sets exit state 2, yet the loop keeps running until the tick limit,
  // because only -1 ends it.
  EXPECT_EQ(g_shell.exit_state, 2);
}

TEST_F(MainLoop, MinusOneRunsTheExitSequenceWithTheLastMessagesWParam) {
  backend_.AddInput(3, HeadlessInput::kEscape);
  EndAfterFrame(10);
  const IntroRun run = RunIntro(backend_, "\"intro\" -nos");
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(run.exit_code, VK_ESCAPE);  // the WM_KEYUP of ESC was the last message read
  EXPECT_EQ(g_shell.scene_frames, 10u);
  EXPECT_FALSE(backend_.direct_draw_alive());
  EXPECT_FALSE(backend_.surface_alive());
  EXPECT_FALSE(WindowVisible(MainWindow()));
  EXPECT_EQ(backend_.colour_fills(), 2);  // set-up and exit sequence
}

TEST_F(MainLoop, QuitEndsWithoutTheExitSequence) {
  backend_.AddInput(5, HeadlessInput::kQuit);
  const IntroRun run = RunIntro(backend_, "\"intro\" -nos");
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(run.exit_code, 0u);
  // After a quit message DirectDraw is still alive, the window is still visible and only the
  // set-up colour fill happened, so the exit sequence did not run.
  EXPECT_TRUE(backend_.direct_draw_alive());
  EXPECT_TRUE(WindowVisible(MainWindow()));
  EXPECT_EQ(backend_.colour_fills(), 1);
}

TEST_F(MainLoop, AltF4EndsAtOnceEvenWithoutKeys) {
  backend_.AddInput(5, HeadlessInput::kAltF4);
  const IntroRun run = RunIntro(backend_, "\"intro\" -nok");
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(run.exit_code, VK_F4);
  // Alt-F4 at tick 5 ends the run before a fifth scene frame, even though -nok makes the window
  // ignore other keys and the mouse.
  EXPECT_EQ(g_shell.scene_frames, 4u);
  EXPECT_FALSE(backend_.direct_draw_alive());
  EXPECT_FALSE(WindowVisible(MainWindow()));
}

TEST_F(MainLoop, WindowManagerCloseTakesTheSamePath) {
  backend_.AddInput(3, HeadlessInput::kClose);
  const IntroRun run = RunIntro(backend_, "\"intro\" -nos");
  ASSERT_TRUE(run.exited);
  EXPECT_FALSE(backend_.direct_draw_alive());
}

TEST_F(MainLoop, MenuKeysNeverOpenTheWindowMenu) {
  backend_.AddInput(2, HeadlessInput::kAltAlone);
  backend_.AddInput(3, HeadlessInput::kF10);
  backend_.AddInput(4, HeadlessInput::kAltSpace);
  backend_.SetTickLimit(10);
  RunIntro(backend_, "\"intro\" -nos");
  EXPECT_EQ(backend_.menus_opened(), 0);
  EXPECT_EQ(g_shell.exit_state, 0);
}

TEST_F(MainLoop, PauseHoldsTheSceneButKeepsPresenting) {
  backend_.AddInput(10, HeadlessInput::kPause);
  backend_.AddInput(40, HeadlessInput::kPause);
  backend_.SetTickLimit(60);
  RunIntro(backend_, "\"intro\" -nos");
  // 60 vertical blanks, 30 of them paused; the clock ran out during the 31st frame.
  EXPECT_EQ(g_shell.scene_frames, 31u);
  // Presenting goes on at every blank while paused; only the scene frame count stands still.
  EXPECT_EQ(backend_.presented_frames(), 60);
}

}  // namespace
