// The palette fades: black to the scene's colours, and on an exit request white, then black,
// then the end of the scene. Every step that runs pushes all 256 entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "scene_test_support.h"

namespace {

using Fades = SceneFixture;

// Whether every live entry matches f(target component) and keeps flags 0.
::testing::AssertionResult LiveIs(const std::function<int(int)>& f) {
  for (int i = 0; i < 256; ++i) {
    const PALETTEENTRY& live = g_display.live_palette[i];
    const PALETTEENTRY& target = g_display.target_palette[i];
    const int want[3] = {f(target.peRed), f(target.peGreen), f(target.peBlue)};
    const int have[3] = {live.peRed, live.peGreen, live.peBlue};
    for (int c = 0; c < 3; ++c) {
      if (have[c] != want[c]) {
        return ::testing::AssertionFailure() << "entry " << i << " component " << c << ": expected "
                                             << want[c] << ", got " << have[c];
      }
    }
    if (live.peFlags != 0) return ::testing::AssertionFailure() << "entry " << i << " flags";
  }
  return ::testing::AssertionSuccess();
}

TEST_F(Fades, FadeInClimbsOneStepPerFrameAndEndsInFrame253WithoutFurtherPushes) {
  const int checkpoints[] = {1, 2, 63, 200, 251, 252};
  for (int frame : checkpoints) {
    RunTo(frame);
    EXPECT_TRUE(LiveIs([frame](int t) { return std::min(t, frame); })) << "frame " << frame;
    EXPECT_EQ(palette_.pushes, frame);
    EXPECT_EQ(g_scene.fade_in_done, 0) << "frame " << frame;
  }
  RunTo(253);
  EXPECT_EQ(g_scene.fade_in_done, 1);
  EXPECT_EQ(palette_.pushes, 253) << "the unchanged last step still pushes";
  EXPECT_TRUE(LiveIs([](int t) { return t; }));
  RunTo(400);
  EXPECT_EQ(palette_.pushes, 253) << "no push once the fade-in is done";
}

// ESC in frame 100: the fade-in runs on undisturbed; the white fade starts in frame 253 right
// after the fade-in's last step, reaches white, the black fade follows, and the scene ends with
// frame 764, the 512th frame of the exit fade.
TEST_F(Fades, ExitDuringTheFadeInWaitsForItThenFadesToWhiteAndBlack) {
  RunTo(99);
  g_shell.exit_state = 1;
  RunTo(252);
  EXPECT_TRUE(LiveIs([](int t) { return t; }));
  EXPECT_EQ(palette_.pushes, 252);

  RunTo(253);
  EXPECT_EQ(palette_.pushes, 254) << "fade-in's last push and the first white step";
  EXPECT_TRUE(LiveIs([](int t) { return t + 1; }));

  RunTo(400);
  EXPECT_TRUE(LiveIs([](int t) { return std::min(t + 148, 255); })) << "white caps at 255";
  RunTo(507);
  EXPECT_TRUE(LiveIs([](int) { return 255; }));
  EXPECT_EQ(g_scene.exit_fade_phase, 0);
  RunTo(508);
  EXPECT_EQ(g_scene.exit_fade_phase, 1) << "a white step that changed nothing";
  EXPECT_TRUE(LiveIs([](int) { return 255; }));

  RunTo(600);
  EXPECT_TRUE(LiveIs([](int) { return 255 - 92; })) << "one grey for every entry";
  RunTo(763);
  EXPECT_TRUE(LiveIs([](int) { return 0; }));
  EXPECT_EQ(g_shell.exit_state, 1);
  EXPECT_EQ(g_scene.exit_fade_phase, 1);
  RunTo(764);
  EXPECT_EQ(g_scene.exit_fade_phase, 2);
  EXPECT_EQ(g_shell.exit_state, -1);
  EXPECT_EQ(palette_.pushes, 253 + 512);
  EXPECT_TRUE(palette_.last_call_ok);
}

TEST_F(Fades, ExitAfterTheFadeInStartsWhiteInTheNextFrame) {
  RunTo(299);
  g_shell.exit_state = 2;
  RunTo(300);
  EXPECT_TRUE(LiveIs([](int t) { return t + 1; }));
  EXPECT_EQ(palette_.pushes, 254);
  RunTo(300 + 510);
  EXPECT_EQ(g_shell.exit_state, 2);
  RunTo(300 + 511);
  EXPECT_EQ(g_shell.exit_state, -1);
}

TEST_F(Fades, FurtherRequestsDuringTheExitFadeChangeNothing) {
  g_shell.exit_state = 1;
  RunTo(400);
  g_shell.exit_state = 3;
  RunTo(600);
  g_shell.exit_state = 2;
  RunTo(763);
  EXPECT_EQ(g_shell.exit_state, 2);
  RunTo(764);
  EXPECT_EQ(g_shell.exit_state, -1);
}

TEST_F(Fades, OtherExitStatesDoNotStartTheExitFade) {
  RunTo(260);
  for (std::int32_t state : {0, 4, -2}) {
    g_shell.exit_state = state;
    const int pushes = palette_.pushes;
    SceneFrame();
    EXPECT_EQ(palette_.pushes, pushes) << "exit state " << state;
    EXPECT_TRUE(LiveIs([](int t) { return t; })) << "exit state " << state;
  }
}

TEST_F(Fades, StepsWithoutAPaletteObjectStillMoveTheLivePalette) {
  g_display.palette = nullptr;
  RunTo(10);
  EXPECT_TRUE(LiveIs([](int t) { return std::min(t, 10); }));
}

}  // namespace
