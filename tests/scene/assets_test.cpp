// The scene's constant data in its exact forms: sizes, values, layouts and the properties the
// frame code relies on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "assets/scene_assets.h"
#include "scene_test_support.h"

namespace {

// The 48 glyph characters in font order; index 0, the blank, is the space.
constexpr std::string_view kCharset = " ABCDEFGHIJKLMNOPQRSTUVWXYZ123456789?!.,`][/-+:*";
// The characters the overlay text may use, checked apart from the scroll font.
constexpr std::string_view kOverlayCharset = " 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ@.:/-";

TEST(SceneAssets, PaletteMatchesTheTable) {
  struct Run {
    int first, last, r, g, b;
  };
  // Each run gives entries first to last one colour, and no component exceeds 63.
  const Run runs[] = {
      {0, 31, 0, 0, 0},      {32, 32, 63, 63, 63}, {33, 33, 43, 43, 51}, {34, 34, 35, 43, 35},
      {35, 35, 59, 43, 47},  {36, 36, 63, 55, 55}, {37, 37, 63, 47, 47}, {38, 38, 43, 55, 43},
      {39, 39, 21, 35, 29},  {40, 41, 63, 0, 0},   {42, 43, 0, 0, 63},   {44, 44, 51, 59, 51},
      {45, 45, 29, 39, 39},  {46, 47, 63, 0, 0},   {48, 49, 0, 0, 63},   {50, 50, 63, 47, 47},
      {51, 51, 43, 25, 35},  {52, 53, 0, 63, 63},  {54, 54, 63, 47, 47}, {55, 55, 63, 44, 44},
      {56, 56, 63, 55, 55},  {57, 57, 43, 35, 43}, {58, 59, 0, 63, 63},  {60, 60, 63, 51, 51},
      {61, 61, 63, 47, 47},  {62, 62, 31, 31, 31}, {63, 63, 29, 21, 23}, {64, 64, 0, 0, 0},
      {65, 255, 63, 63, 47},
  };
  // Counting every visited entry checks that the runs together cover 256 entries of three bytes
  // each.
  int covered = 0;
  for (const Run& run : runs) {
    for (int i = run.first; i <= run.last; ++i, ++covered) {
      EXPECT_EQ(kScenePalette[i * 3], run.r) << "entry " << i;
      EXPECT_EQ(kScenePalette[i * 3 + 1], run.g) << "entry " << i;
      EXPECT_EQ(kScenePalette[i * 3 + 2], run.b) << "entry " << i;
    }
  }
  EXPECT_EQ(covered, 256);
}

TEST(SceneAssets, CharsetIsTheFortyEightGlyphCharacters) {
  EXPECT_EQ(std::string_view(kSceneCharset), kCharset);
  // 48 characters, with the terminator as the 49th byte.
  EXPECT_EQ(kSceneCharset[48], '\0');
}

TEST(SceneAssets, FontGlyphsKeepTheirInkInFiveColumns) {
  std::set<std::string> shapes;
  for (int g = 0; g < 48; ++g) {
    std::string shape;
    int ink = 0;
    for (int y = 0; y < kGlyphHeight; ++y) {
      for (int x = 0; x < kGlyphWidth; ++x) {
        // The font is one strip kFontWidth wide; glyph g starts at column g * kGlyphWidth of each
        // row.
        const std::uint8_t v = kSceneFont[y * kFontWidth + g * kGlyphWidth + x];
        ASSERT_TRUE(v == 0 || v == 32) << "glyph " << g << " (" << x << ", " << y << ")";
        // Columns 5 and up form the gap after each letter and must stay empty.
        if (x >= 5) {
          EXPECT_EQ(v, 0) << "glyph " << g << " gap column " << x << " row " << y;
        }
        ink += v != 0;
        // The raw bytes serve as a key, so the set catches two glyphs drawn alike.
        shape.push_back(static_cast<char>(v));
      }
    }
    if (g == 0) {
      EXPECT_EQ(ink, 0) << "the blank glyph";
    } else {
      EXPECT_GT(ink, 0) << "glyph " << g << " '" << kCharset[g] << "' is empty";
    }
    EXPECT_TRUE(shapes.insert(shape).second) << "glyph " << g << " repeats an earlier glyph";
  }
}

struct ScrollTextCase {
  const char* name;
  const char* text;
  std::uint32_t size;
  std::uint32_t nul_index;
};

TEST(SceneAssets, ScrollTextsHaveTheirForm) {
  const ScrollTextCase cases[] = {
      {"upper", kUpperScrollText, kUpperScrollTextSize, 635},
      {"lower", kLowerScrollText, kLowerScrollTextSize, 708},
  };
  for (const ScrollTextCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string_view text(c.text, c.size);
    EXPECT_EQ(text.find('\0'), c.nul_index);
    // The layout is 47 blanks, the message, a NUL at nul_index, then 47 more blanks, so the size
    // is nul_index + 1 + 47; for upper that is 635 + 48 = 683 bytes.
    ASSERT_EQ(c.size, c.nul_index + 48) << "47 blanks after the NUL";
    EXPECT_EQ(text.substr(0, 47), std::string(47, ' '));
    EXPECT_EQ(text.substr(c.nul_index + 1), std::string(47, ' '));
    // The message lies between the leading blanks and the NUL, and must start and end with a
    // non-blank.
    const std::string_view message = text.substr(47, c.nul_index - 47);
    EXPECT_NE(message.front(), ' ');
    EXPECT_NE(message.back(), ' ');
    for (std::size_t i = 0; i < message.size(); ++i) {
      EXPECT_NE(kCharset.find(message[i]), std::string_view::npos)
          << "character " << 47 + i << " '" << message[i] << "' has no glyph";
    }
  }
}

TEST(SceneAssets, OverlayTextHasItsForm) {
  // 530 characters with the NUL just after them and none inside: 16 leading blanks and 8 trailing,
  // at 522 to 529.
  const std::string_view text(kOverlayText, 530);
  EXPECT_EQ(kOverlayText[530], '\0');
  EXPECT_EQ(text.find('\0'), std::string_view::npos);
  EXPECT_EQ(text.substr(0, 16), std::string(16, ' '));
  EXPECT_EQ(text.substr(522), std::string(8, ' '));
  EXPECT_NE(text[16], ' ');
  EXPECT_NE(text[521], ' ');
  for (std::size_t i = 0; i < text.size(); ++i) {
    EXPECT_NE(kOverlayCharset.find(text[i]), std::string_view::npos)
        << "character " << i << " '" << text[i] << "' is not in the overlay charset";
  }
}

// What a scroller's next frame shows: its strip seen through the 320-pixel window.
std::vector<std::uint8_t> ScrollerPicture(const std::uint8_t* strip, std::int32_t sub_step) {
  std::vector<std::uint8_t> picture;
  for (int y = 0; y < kGlyphHeight; ++y) {
    // Row y of the strip, starting sub_step pixels in; only kBackBufferWidth of its kStripWidth
    // bytes are shown.
    const std::uint8_t* row = &strip[y * kStripWidth + sub_step];
    picture.insert(picture.end(), row, row + kBackBufferWidth);
  }
  return picture;
}

using ScrollerPeriod = SceneFixture;

// Seven frames a character up to the NUL: then the scroller shows its first pictures again, in
// the same order (the first frames compared take its message in from the edge).
TEST_F(ScrollerPeriod, EachScrollerShowsItsFirstPicturesAgainAfterItsPeriod) {
  struct Scroller {
    const char* name;
    const std::uint8_t* strip;
    const std::int32_t* sub_step;
    int period;
  };
  const Scroller scrollers[] = {
      {"upper", g_upper_strip, &g_scene.upper_sub_step, 4445},
      {"lower", g_lower_strip, &g_scene.lower_sub_step, 4956},
  };
  // Keeps the first 30 pictures, then compares the 30 that come one period later. At 7 frames a
  // character the periods are 635 * 7 = 4445 and 708 * 7 = 4956.
  constexpr int kCompared = 30;
  std::vector<std::vector<std::uint8_t>> first[2];
  const int last = std::max(scrollers[0].period, scrollers[1].period) + kCompared;
  for (int frame = 1; frame <= last; ++frame) {
    for (int s = 0; s < 2; ++s) {
      const Scroller& scroller = scrollers[s];
      const int again = frame - scroller.period;
      // Frames outside both windows are skipped. For upper at frame 4450, again = 5, so its
      // picture is compared with first[0][4], the fifth one kept.
      if (frame > kCompared && (again < 1 || again > kCompared)) continue;
      // Taken before RunTo(frame), so it shows the state left by the previous frame.
      const std::vector<std::uint8_t> picture = ScrollerPicture(scroller.strip, *scroller.sub_step);
      if (frame <= kCompared) {
        first[s].push_back(picture);
      } else {
        ASSERT_EQ(picture, first[s][again - 1]) << scroller.name << " frame " << frame;
      }
    }
    RunTo(frame);
  }
  for (int s = 0; s < 2; ++s) {
    // The first and thirtieth pictures must differ, so a window of blanks alone cannot pass the
    // period check.
    EXPECT_NE(first[s].front(), first[s].back()) << scrollers[s].name << ": the message entered";
  }
}

std::vector<std::uint8_t> UnpackedWheel() {
  // UnpackBits writes one byte per bit, most significant bit first, as the next test checks.
  std::vector<std::uint8_t> pixels(sizeof kWheelFrames * 8);
  UnpackBits(kWheelFrames, sizeof kWheelFrames, pixels.data());
  return pixels;
}

TEST(SceneAssets, WheelStreamUnpacksToTwentyFramesWithMidByteOddRows) {
  // 20 frames of 172x172 bits make 591680 bits, or 73960 bytes. That is 3698 bytes per frame,
  // since 29584 divides by 8.
  static_assert(sizeof kWheelFrames == 73960);
  const std::vector<std::uint8_t> pixels = UnpackedWheel();
  ASSERT_EQ(pixels.size(), 20u * 172 * 172);
  for (int k = 0; k < 20; ++k) {
    SCOPED_TRACE(k);
    // Each frame is 3698 bytes; its second row starts 172 bits in, half-way through byte 21.
    const std::size_t row1_bit = (static_cast<std::size_t>(k) * 172 + 1) * 172;
    EXPECT_EQ(row1_bit % 8, 4u);
    EXPECT_EQ((static_cast<std::size_t>(k) * 172 * 172) % 8, 0u);
    for (int x = 0; x < 172; ++x) {
      const std::size_t bit = row1_bit + x;
      const int expected = (kWheelFrames[bit / 8] >> (7 - bit % 8)) & 1;
      ASSERT_EQ(pixels[row1_bit + x], expected) << "row 1 column " << x;
    }
  }
}

TEST(SceneAssets, WheelHasTwentyFourSquareTeethAndIsCentred) {
  const std::vector<std::uint8_t> pixels = UnpackedWheel();
  for (int k = 0; k < 20; ++k) {
    SCOPED_TRACE(k);
    const std::uint8_t* frame = &pixels[static_cast<std::size_t>(k) * 172 * 172];
    // Around a circle through the teeth, count the runs of set pixels.
    constexpr int kSamples = 3600;
    auto set_at = [frame](int i) {
      const double a = 2 * std::numbers::pi * i / kSamples;
      const int x = static_cast<int>(86 + 76.5 * std::cos(a));
      const int y = static_cast<int>(86 + 76.5 * std::sin(a));
      return frame[y * 172 + x] != 0;
    };
    int runs = 0;
    // Seeding previous with the last sample counts a tooth that straddles sample 0 once, at its
    // rising edge near the end, and not again at i = 0.
    bool previous = set_at(kSamples - 1);
    for (int i = 0; i < kSamples; ++i) {
      const bool set = set_at(i);
      if (set && !previous) ++runs;
      previous = set;
    }
    EXPECT_EQ(runs, 24);
    // About 163 pixels across, centred in the square.
    int left = 172, right = -1;
    for (int y = 0; y < 172; ++y) {
      for (int x = 0; x < 172; ++x) {
        if (frame[y * 172 + x]) left = std::min(left, x), right = std::max(right, x);
      }
    }
    // The set pixels must span within 3 of 163 columns, with their middle within 1.5 of column 86.
    EXPECT_NEAR(right - left + 1, 163, 3);
    EXPECT_NEAR((left + right + 1) / 2.0, 86, 1.5);
    EXPECT_EQ(frame[86 * 172 + 86], 1) << "solid";
  }
}

TEST(SceneAssets, WheelTurnsThreeQuartersOfADegreeCounterClockwiseAndCyclesSeamlessly) {
  const std::vector<std::uint8_t> pixels = UnpackedWheel();
  std::vector<double> turn(20);
  for (int k = 0; k < 20; ++k) {
    // Orientation and TurnBetween are given 24, the tooth count.
    turn[k] = Orientation(&pixels[static_cast<std::size_t>(k) * 172 * 172], 172, 24);
  }
  // Counter-clockwise on the screen lowers the screen angle; frame 0 follows frame 19 as
  // frame 20 would.
  for (int k = 1; k <= 20; ++k) {
    // k runs to 20, and 20 % 20 is frame 0. Twenty steps of 0.75 degrees make 15, one tooth
    // spacing of 360 / 24, so frame 0 must look like a frame 20 would. The tolerance is 0.15
    // degrees.
    EXPECT_NEAR(TurnBetween(turn[0], turn[k % 20], 24), TurnBetween(0, -0.75 * k, 24), 0.15)
        << "frame " << k;
  }
}

TEST(SceneAssets, StarIsAFivePointedStarTurningClockwiseAndCyclingSeamlessly) {
  // 51 frames of 64x64 bits make 51 * 4096 = 208896 bits, or 26112 bytes.
  static_assert(sizeof kStarFrames == 26112);
  std::vector<std::uint8_t> pixels(sizeof kStarFrames * 8);
  UnpackBits(kStarFrames, sizeof kStarFrames, pixels.data());
  std::vector<double> turn(51);
  for (int s = 0; s < 51; ++s) {
    SCOPED_TRACE(s);
    const std::uint8_t* frame = &pixels[static_cast<std::size_t>(s) * 4096];
    turn[s] = Orientation(frame, 64, 5);
    double reach = 0;
    int set = 0;
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 64; ++x) {
        if (!frame[y * 64 + x]) continue;
        ++set;
        // The distance from the square's centre (32, 32) to the centre of the farthest set pixel.
        reach = std::max(reach, std::hypot(x + 0.5 - 32, y + 0.5 - 32));
      }
    }
    EXPECT_NEAR(reach, 31, 1.5);
    EXPECT_EQ(frame[32 * 64 + 32], 1) << "solid";
    EXPECT_GT(set, 600);
    EXPECT_LT(set, 1400);
  }
  // In frame 0, row 4 has columns 31 and 32 set but 29 and 34 clear: a narrow tip above the
  // centre.
  EXPECT_EQ(pixels[4 * 64 + 31] & pixels[4 * 64 + 32], 1) << "frame 0 points straight up";
  EXPECT_EQ(pixels[4 * 64 + 29] | pixels[4 * 64 + 34], 0) << "frame 0 points straight up";
  // Clockwise on the screen raises the screen angle; frame 0 follows frame 50 as frame 51 would.
  for (int s = 1; s <= 51; ++s) {
    // 51 steps of 72 / 51 degrees make 72, the spacing of the five points, so frame 0 must match
    // the step after frame 50.
    EXPECT_NEAR(TurnBetween(turn[0], turn[s % 51], 5), TurnBetween(0, 72.0 * s / 51, 5), 0.35)
        << "frame " << s;
  }
}

TEST(SceneAssets, EdgeProfileFollowsTheRackRuleWithItsOneDeparture) {
  for (int k = 0; k < 20; ++k) {
    for (int x = 0; x < 320; ++x) {
      // Rows 0-19 hold the lower edge and rows 20-39 the upper, one row per k; a 0 byte marks a
      // tooth. Adding 20 before the second % keeps negative values in 0 to 19: x = 0, k = 3 gives
      // (-3 % 20 + 20) % 20 = 17, not a tooth.
      const bool bottom_tooth = ((x - k) % 20 + 20) % 20 < 10;
      bool top_tooth = ((x + k - 7) % 20 + 20) % 20 < 10;
      // Only the right ends of the last two upper rows are forced to tooth against the rule.
      if ((k == 18 && x >= 309) || (k == 19 && x >= 308)) top_tooth = true;
      EXPECT_EQ(kEdgeProfile[k * 320 + x] == 0, bottom_tooth) << "row " << k << " column " << x;
      EXPECT_EQ(kEdgeProfile[(20 + k) * 320 + x] == 0, top_tooth)
          << "row " << 20 + k << " column " << x;
    }
  }
  // The departure really departs from the rule.
  EXPECT_EQ(kEdgeProfile[38 * 320 + 319], 0);
  EXPECT_EQ(kEdgeProfile[39 * 320 + 318], 0);
}

TEST(SceneAssets, LogoUsesTintStepsAndKeepsItsLastTwoColumnsClear) {
  std::set<int> tints;
  for (int y = 0; y < 84; ++y) {
    for (int x = 0; x < 320; ++x) {
      const int t = kLogo[y * 320 + x];
      // 84 rows of 320, where each byte is 0 or a multiple of 6 up to 24.
      ASSERT_TRUE(t == 0 || t == 6 || t == 12 || t == 18 || t == 24) << x << ", " << y;
      if (x >= 318) {
        EXPECT_EQ(t, 0) << "row " << y << " column " << x;
      }
      tints.insert(t);
    }
  }
  EXPECT_EQ(tints, (std::set<int>{0, 18, 24})) << "a word-mark in two tints";
}

TEST(SceneAssets, SmallPicturesUseOnlyTheirIndices) {
  struct Picture {
    const char* name;
    const std::uint8_t* pixels;
    std::size_t size;
    std::set<int> allowed;
  };
  const Picture pictures[] = {
      {"emblem", kEmblem, sizeof kEmblem, {36, 37}},
      {"caption tag", kCaptionTag, sizeof kCaptionTag, {0, 32, 64}},
      {"window icon",
       kWindowIcon,
       sizeof kWindowIcon,
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
  };
  // The emblem and the caption tag must have these exact byte counts.
  EXPECT_EQ(sizeof kEmblem, 27u * 23);
  EXPECT_EQ(sizeof kCaptionTag, 43u * 13);
  for (const Picture& p : pictures) {
    std::set<int> used;
    for (std::size_t i = 0; i < p.size; ++i) {
      // Every byte must be in the picture's allowed set, and at least two distinct values must
      // appear.
      ASSERT_EQ(p.allowed.count(p.pixels[i]), 1u) << p.name << " byte " << i;
      used.insert(p.pixels[i]);
    }
    EXPECT_GE(used.size(), 2u) << p.name;
  }
}

TEST(SceneAssets, TagPathIsTheClosedFigureOfEight) {
  const int expected[64][2] = {
      {5, 3},  {5, 3},  {6, 4},  {7, 5},   {8, 5},   {8, 6},   {9, 6},  {10, 7}, {10, 7}, {11, 7},
      {11, 6}, {12, 6}, {12, 5}, {12, 5},  {12, 4},  {13, 3},  {13, 3}, {13, 2}, {12, 1}, {12, 0},
      {12, 0}, {12, 0}, {11, 0}, {11, -1}, {10, -1}, {10, -1}, {9, 0},  {8, 0},  {8, 0},  {7, 0},
      {6, 1},  {5, 2},  {5, 3},  {4, 3},   {3, 4},   {2, 5},   {2, 5},  {1, 6},  {0, 6},  {0, 7},
      {0, 7},  {-1, 7}, {-1, 6}, {-2, 6},  {-2, 5},  {-2, 5},  {-2, 4}, {-3, 3}, {-3, 3}, {-3, 2},
      {-2, 1}, {-2, 0}, {-2, 0}, {-2, 0},  {-1, 0},  {-1, -1}, {0, -1}, {0, -1}, {0, 0},  {1, 0},
      {2, 0},  {2, 0},  {3, 1},  {4, 2},
  };
  for (int i = 0; i < 64; ++i) {
    // Each entry is an offset y * 320 + x, so points with y -1 are negative. The last point, (4,
    // 2), leads back to the first, (5, 3), closing the loop.
    EXPECT_EQ(kTagPath[i], expected[i][1] * 320 + expected[i][0]) << "entry " << i;
  }
}

}  // namespace
