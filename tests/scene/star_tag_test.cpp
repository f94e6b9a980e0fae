// The star, its shadow and the caption tag: colours, overlap order and the tag's path.
#include <gtest/gtest.h>

#include "assets/scene_assets.h"
#include "scene_test_support.h"

namespace {

class StarAndTag : public testing::Test {
 protected:
  void SetUp() override {
    g_scene = SceneState{};
    PrecomputeBackground();
  }
  // Fills the shadow's square and the rows below the star with one colour.
  static void FillCorner(std::uint8_t colour) {
    for (int y = 160; y < 240; ++y) {
      for (int x = 0; x < 80; ++x) g_back_buffer[y * 320 + x] = colour;
    }
  }
  // A shadow pixel that neither the star nor the tag can cover: star pixel (x, y) with y >= 54
  // lands in rows 230..239, below the star's square.
  static bool FindLowShadowPixel(int s, int* x, int* y) {
    for (int sy = 63; sy >= 54; --sy) {
      for (int sx = 0; sx < 64; ++sx) {
        if (g_star_pixels[s][sy * 64 + sx]) {
          *x = sx;
          *y = sy;
          return true;
        }
      }
    }
    return false;
  }
};

TEST_F(StarAndTag, ShadowShiftsWhatLiesBeneathToItsDarkerShade) {
  struct Case {
    std::uint8_t beneath, shown;
  };
  const Case cases[] = {
      {32, 62},                                // background and scroller ink
      {35, 63},                                // bottom band, darkened as if it were the wheel
      {33, 63}, {34, 64}, {0, 30}, {240, 14},  // any other index c becomes c + 30, wrapping
  };
  int x = 0, y = 0;
  ASSERT_TRUE(FindLowShadowPixel(0, &x, &y));
  for (const Case& c : cases) {
    g_scene.tag_path_index = 0;
    FillCorner(c.beneath);
    DrawStarAndTag(0);
    EXPECT_EQ(BackPixel(10 + x, 176 + y), c.shown) << "over " << int(c.beneath);
  }
}

TEST_F(StarAndTag, StarCoversItsShadowAndTheTagCoversBoth) {
  FillCorner(32);
  DrawStarAndTag(25);  // a point straight down
  int star_over_shadow = 0;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      const int sx = x, sy = 166 + y;
      const bool tag = sx >= 13 && sx < 56 && sy >= 196 && sy < 209 &&
                       kCaptionTag[(sy - 196) * 43 + sx - 13] != 0;
      if (tag) {
        EXPECT_EQ(BackPixel(sx, sy), kCaptionTag[(sy - 196) * 43 + sx - 13]);
        continue;
      }
      if (!g_star_pixels[25][y * 64 + x]) continue;
      EXPECT_EQ(BackPixel(sx, sy), 54) << sx << ", " << sy;
      const int shadow_x = sx - 10, shadow_y = sy - 176;
      if (shadow_x >= 0 && shadow_y >= 0 && g_star_pixels[25][shadow_y * 64 + shadow_x]) {
        ++star_over_shadow;
      }
    }
  }
  EXPECT_GT(star_over_shadow, 0);
}

// With every star pixel set, the shadow fills exactly columns 10..73 of rows 176..239 and the
// star exactly columns 0..63 of rows 166..229.
TEST_F(StarAndTag, ShadowAndStarSquaresEndAtTheirEdges) {
  std::memset(g_star_pixels[50], 1, sizeof g_star_pixels[50]);
  std::memset(g_back_buffer, 32, sizeof g_back_buffer);
  g_scene.tag_path_index = 0;
  DrawStarAndTag(50);
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 320; ++x) {
      const bool tag =
          x >= 13 && x < 56 && y >= 196 && y < 209 && kCaptionTag[(y - 196) * 43 + x - 13] != 0;
      if (tag) continue;
      const bool star = x <= 63 && y >= 166 && y <= 229;
      const bool shadow = x >= 10 && x <= 73 && y >= 176;
      const int expected = star ? 54 : shadow ? 62 : 32;
      ASSERT_EQ(BackPixel(x, y), expected) << x << ", " << y;
    }
  }
}

TEST_F(StarAndTag, TagFollowsItsPathOneEntryPerFrameAndReportsTheIndex) {
  struct Case {
    int frame;  // 1-based
    int dx, dy;
    std::uint32_t debug_value;
  };
  const Case cases[] = {{1, 5, 3, 0},     {2, 5, 3, 4},    {17, 13, 3, 64}, {24, 11, -1, 92},
                        {48, -3, 3, 188}, {64, 4, 2, 252}, {65, 5, 3, 0}};
  int frame = 0;
  for (const Case& c : cases) {
    while (frame < c.frame) {
      FillCorner(0);
      DrawStarAndTag(0);
      ++frame;
    }
    EXPECT_EQ(g_overlay.debug_value, c.debug_value) << "frame " << c.frame;
    // The tag's light and dark pixels, and nothing of it outside its box.
    const int left = 8 + c.dx, top = 193 + c.dy;
    for (int y = 0; y < 13; ++y) {
      for (int x = 0; x < 43; ++x) {
        const std::uint8_t v = kCaptionTag[y * 43 + x];
        if (v != 0) {
          ASSERT_EQ(BackPixel(left + x, top + y), v) << "frame " << c.frame;
        }
      }
    }
  }
  EXPECT_EQ(g_scene.tag_path_index, 1);
}

}  // namespace
