// The frame driver: what the first frames show, the periods of the moving parts and the order
// of the twelve steps.
#include <gtest/gtest.h>

#include <vector>

#include "assets/scene_assets.h"
#include "scene_test_support.h"

namespace {

using SceneFrameTest = SceneFixture;

// The star's square, the shadow's and the tag's reach lie left of column 74; the scrollers'
// rows lie outside the wheel square.
bool InCornerLayers(int x, int y) {
  return x < 74 && y >= 166;
}
bool InScrollerRows(int y) {
  return (y >= 12 && y <= 26) || (y >= 214 && y <= 228);
}

TEST_F(SceneFrameTest, FirstFrameShowsBackgroundZeroEmptyScrollersStarZeroAndTheTag) {
  RunTo(1);
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 320; ++x) {
      if (InCornerLayers(x, y)) continue;
      ASSERT_EQ(BackPixel(x, y), g_background_frames[0][y * 320 + x]) << x << ", " << y;
    }
  }
  // Star frame 0 in colour 54 wherever the tag does not cover it.
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      const int sx = x, sy = 166 + y;
      const bool under_tag = sx >= 13 && sx < 13 + 43 && sy >= 196 && sy < 196 + 13 &&
                             kCaptionTag[(sy - 196) * 43 + sx - 13] != 0;
      if (g_star_pixels[0][y * 64 + x] && !under_tag) {
        ASSERT_EQ(BackPixel(sx, sy), 54) << sx << ", " << sy;
      }
    }
  }
  // The tag at path entry 0, (5, 3): its top-left pixel at (13, 196).
  for (int y = 0; y < 13; ++y) {
    for (int x = 0; x < 43; ++x) {
      const std::uint8_t v = kCaptionTag[y * 43 + x];
      if (v != 0) {
        ASSERT_EQ(BackPixel(13 + x, 196 + y), v) << x << ", " << y;
      }
    }
  }
  EXPECT_EQ(g_overlay.debug_value, 0u);
  // One step above black: 1 where the target is not 0.
  for (int i = 0; i < 256; ++i) {
    const PALETTEENTRY& live = g_display.live_palette[i];
    const PALETTEENTRY& target = g_display.target_palette[i];
    ASSERT_EQ(live.peRed, target.peRed != 0 ? 1 : 0) << "entry " << i;
    ASSERT_EQ(live.peGreen, target.peGreen != 0 ? 1 : 0) << "entry " << i;
    ASSERT_EQ(live.peBlue, target.peBlue != 0 ? 1 : 0) << "entry " << i;
    ASSERT_EQ(live.peFlags, 0) << "entry " << i;
  }
  EXPECT_EQ(palette_.pushes, 1);
  EXPECT_TRUE(palette_.last_call_ok);
}

TEST_F(SceneFrameTest, BackgroundRepeatsEveryTwentyFramesAndStarEveryFiftyOne) {
  std::vector<std::vector<std::uint8_t>> wheel_area;
  std::vector<std::vector<std::uint8_t>> star_shown;
  for (int frame = 1; frame <= 52; ++frame) {
    RunTo(frame);
    std::vector<std::uint8_t> area, star;
    for (int y = 30; y < 210; ++y) {
      if (InScrollerRows(y)) continue;
      for (int x = 74; x < 320; ++x) area.push_back(BackPixel(x, y));
    }
    for (int y = 166; y < 230; ++y) {
      for (int x = 0; x < 64; ++x) star.push_back(BackPixel(x, y) == 54);
    }
    wheel_area.push_back(area);
    star_shown.push_back(star);
  }
  EXPECT_EQ(wheel_area[20], wheel_area[0]) << "frame 21 shows background frame 0";
  EXPECT_EQ(wheel_area[40], wheel_area[0]) << "frame 41 shows background frame 0";
  for (int f = 1; f < 20; ++f) EXPECT_NE(wheel_area[f], wheel_area[0]) << "frame " << f + 1;
  // The tag moves on its own period, so compare star pixels away from its reach.
  auto without_tag = [](std::vector<std::uint8_t> star) {
    for (int y = 192 - 166; y <= 212 - 166; ++y) {
      for (int x = 5; x <= 63; ++x) star[y * 64 + x] = 0;
    }
    return star;
  };
  EXPECT_EQ(without_tag(star_shown[51]), without_tag(star_shown[0])) << "frame 52 shows star 0";
  EXPECT_NE(without_tag(star_shown[1]), without_tag(star_shown[0]));
  EXPECT_EQ(g_scene.star_frame, 52 % 51);
  EXPECT_EQ(g_scene.background_frame, 52 % 20);
}

TEST_F(SceneFrameTest, TextPositionsAdvanceOnceEverySevenFrames) {
  struct Expect {
    int frame;  // after this frame
    int position;
    int sub_step;
  };
  const Expect expects[] = {
      {1, 0, 1}, {6, 0, 6}, {7, 1, 0}, {8, 1, 1}, {13, 1, 6}, {14, 2, 0}, {70, 10, 0},
  };
  for (const Expect& e : expects) {
    RunTo(e.frame);
    EXPECT_EQ(g_scene.upper_text_position, e.position) << "after frame " << e.frame;
    EXPECT_EQ(g_scene.upper_sub_step, e.sub_step) << "after frame " << e.frame;
    EXPECT_EQ(g_scene.lower_text_position, e.position) << "after frame " << e.frame;
    EXPECT_EQ(g_scene.lower_sub_step, e.sub_step) << "after frame " << e.frame;
  }
}

// Screen columns that show scroller ink (32) in rows first..last.
std::vector<int> InkColumns(int first, int last) {
  std::vector<int> columns;
  for (int x = 0; x < 320; ++x) {
    for (int y = first; y <= last; ++y) {
      if (BackPixel(x, y) == 32) {
        columns.push_back(x);
        break;
      }
    }
  }
  return columns;
}

// The first message character enters cell 46 after frame 7 and shows at the right edge of the
// upper scroller (the left edge of the lower one) from sub-step 3 on: frame 11.
TEST_F(SceneFrameTest, MessageEntersAtTheEdgeOnceTheSubStepReachesThree) {
  for (const char* text : {kUpperScrollText, kLowerScrollText}) {
    const int glyph = GlyphNumber(text[47]);
    int ink = 0;
    for (int y = 0; y < kGlyphHeight; ++y) ink += kSceneFont[y * kFontWidth + glyph * 7] != 0;
    ASSERT_GT(ink, 0) << "the first message character has ink in its first column";
  }
  RunTo(10);
  EXPECT_TRUE(InkColumns(12, 26).empty());
  EXPECT_TRUE(InkColumns(214, 228).empty());
  RunTo(11);
  EXPECT_EQ(InkColumns(12, 26), std::vector<int>{319});
  EXPECT_EQ(InkColumns(214, 228), std::vector<int>{0});
}

TEST_F(SceneFrameTest, TextWrapsFromItsNulBackToTheStartWithoutABlankGapOrARepeat) {
  // Jump to the end of the upper text: one frame before the position reaches the NUL.
  g_scene.upper_text_position = 634;
  g_scene.upper_sub_step = 6;
  RenderStrip(kUpperScrollText, 634, g_upper_strip);
  RunTo(1);
  EXPECT_EQ(g_scene.upper_text_position, 0) << "the NUL sends the position back to 0";
  EXPECT_EQ(g_scene.upper_sub_step, 0);
  for (int i = 0; i < kStripSize; ++i) ASSERT_EQ(g_upper_strip[i], 0) << "rendered from the NUL";
  RunTo(7);
  EXPECT_EQ(g_scene.upper_sub_step, 6);
  EXPECT_EQ(g_scene.upper_text_position, 0);
  RunTo(8);
  EXPECT_EQ(g_scene.upper_text_position, 1);
  std::vector<std::uint8_t> from_one(kStripSize);
  RenderStrip(kUpperScrollText, 1, from_one.data());
  EXPECT_EQ(std::vector<std::uint8_t>(g_upper_strip, g_upper_strip + kStripSize), from_one);
}

TEST_F(SceneFrameTest, FramesDoNotEndTheSceneWithoutAnExitRequest) {
  RunTo(600);
  EXPECT_EQ(g_shell.exit_state, 0);
  EXPECT_EQ(g_scene.exit_fade_phase, 0);
  EXPECT_EQ(g_scene.fade_in_done, 1);
}

}  // namespace
