// The scene inside whole runs of the intro on the headless backend: what the screen showed.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "scene_test_support.h"
#include "support/intro_run.h"

namespace {

// One grey value if every entry of the palette is (v, v, v, 0), else -1.
int UniformGrey(const PALETTEENTRY* palette) {
  const int v = palette[0].peRed;
  for (int i = 0; i < 256; ++i) {
    const PALETTEENTRY& e = palette[i];
    if (e.peRed != v || e.peGreen != v || e.peBlue != v || e.peFlags != 0) return -1;
  }
  return v;
}

TEST(SceneRun, EscapeInFrame100FadesToWhiteThenBlackAndEndsAfterFrame764) {
  ResetIntroState();
  HeadlessBackend backend;
  std::vector<int> grey_shown;  // per presented scene frame
  std::vector<int> pushes_before;
  backend.OnPresent([&](const PresentedFrame& frame) {
    grey_shown.push_back(UniformGrey(frame.palette));
    pushes_before.push_back(backend.palette_pushes());
  });
  backend.AddInput(100, HeadlessInput::kEscape);
  backend.SetTickLimit(2000);
  const IntroRun run = RunIntro(backend, "\"intro\" -nos");

  EXPECT_TRUE(run.exited);
  ASSERT_EQ(g_shell.scene_frames, 764u);
  ASSERT_EQ(grey_shown.size(), 764u);
  EXPECT_EQ(grey_shown[251], -1) << "frame 252 shows the scene's colours";
  EXPECT_EQ(grey_shown[507], 255) << "frame 508 ends the white fade";
  EXPECT_EQ(grey_shown[600], 255 - 93) << "the black fade dims every entry alike";
  EXPECT_EQ(grey_shown[763], 0) << "the last frame is black";
  // One push per fade step: 253 for the fade-in, 512 for the exit fade.
  EXPECT_EQ(pushes_before[252], 254);
  EXPECT_EQ(backend.palette_pushes(), 253 + 512);
}

TEST(SceneRun, WithoutAnExitTheFadeInStopsPushingAfterFrame253) {
  ResetIntroState();
  HeadlessBackend backend;
  backend.SetTickLimit(400);
  const IntroRun run = RunIntro(backend, "\"intro\" -nos");
  EXPECT_FALSE(run.exited);
  EXPECT_EQ(g_shell.exit_state, 0);
  EXPECT_EQ(backend.palette_pushes(), 253);
  EXPECT_EQ(g_scene.fade_in_done, 1);
}

}  // namespace
