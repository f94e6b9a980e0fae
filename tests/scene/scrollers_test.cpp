// The scrollers: glyph lookup, strip rendering and the two windowed copies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assets/scene_assets.h"
#include "scene_test_support.h"

namespace {

// Characters outside the charset, here '0', lowercase, the apostrophe and NUL, map to glyph 0, the
// same as a space.
TEST(Scrollers, GlyphNumberIsThePositionInTheCharsetOrBlank) {
  struct Case {
    char c;
    int glyph;
  };
  const Case cases[] = {{' ', 0},  {'A', 1},  {'Z', 26}, {'1', 27}, {'9', 35}, {'?', 36},
                        {'*', 47}, {'`', 40}, {'0', 0},  {'a', 0},  {'\'', 0}, {'\0', 0}};
  for (const Case& c : cases) EXPECT_EQ(GlyphNumber(c.c), c.glyph) << "'" << c.c << "'";
}

// Cells sit 7 pixels apart in the strip. This copies `kGlyphWidth` columns of every glyph row of
// cell n.
std::vector<std::uint8_t> Cell(const std::uint8_t* strip, int n) {
  std::vector<std::uint8_t> cell;
  for (int y = 0; y < kGlyphHeight; ++y) {
    for (int x = 0; x < kGlyphWidth; ++x) cell.push_back(strip[y * kStripWidth + 7 * n + x]);
  }
  return cell;
}

// Glyph g starts at font column 7 * g, using the same layout as a strip cell.
std::vector<std::uint8_t> Glyph(int g) {
  std::vector<std::uint8_t> glyph;
  for (int y = 0; y < kGlyphHeight; ++y) {
    for (int x = 0; x < kGlyphWidth; ++x) glyph.push_back(kSceneFont[y * kFontWidth + 7 * g + x]);
  }
  return glyph;
}

TEST(Scrollers, RenderStripReplacesAll47CellsWithTheGlyphsFromThePosition) {
  // Rendering from position 2 reads "HELLO0a'B". The NUL at index 20 ends the text 18 characters
  // in, so the remaining cells must come out blank, the same as spaces.
  std::string text = "XX" + std::string("HELLO0a'B") + std::string(60, ' ');
  text[20] = '\0';
  // Filling the strip with 99 shows that every cell is overwritten, including those past the NUL.
  std::vector<std::uint8_t> strip(kStripSize, 99);
  RenderStrip(text.c_str(), 2, strip.data());
  const char expected[] = "HELLO   B";
  for (int n = 0; n < 47; ++n) {
    const char c = n < 9 ? expected[n] : ' ';
    EXPECT_EQ(Cell(strip.data(), n), Glyph(GlyphNumber(c))) << "cell " << n;
  }
}

class ScrollerWindow : public testing::Test {
 protected:
  void SetUp() override {
    std::memset(g_upper_strip, 0, kStripSize);
    std::memset(g_lower_strip, 0, kStripSize);
    std::memset(g_back_buffer, 7, sizeof g_back_buffer);
  }
};

TEST_F(ScrollerWindow, UpperShowsStripColumnsFromTheSubStepAtRowsTwelveOn) {
  struct Case {
    int sub_step, column, row, screen_x, screen_y;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 12},     {0, 319, 14, 319, 26}, {6, 6, 0, 0, 12},
      {6, 325, 7, 319, 19}, {3, 322, 0, 319, 12},  {3, 100, 5, 97, 17},
  };
  for (const Case& c : cases) {
    SetUp();
    g_upper_strip[c.row * kStripWidth + c.column] = 32;
    DrawUpperScroller(c.sub_step);
    EXPECT_EQ(BackPixel(c.screen_x, c.screen_y), 32)
        << "strip (" << c.column << ", " << c.row << ") at sub-step " << c.sub_step;
    int changed = 0;
    // Only the single nonzero strip pixel may change the buffer; zero strip pixels leave the 7s
    // beneath untouched.
    for (int i = 0; i < kBackBufferSize; ++i) changed += g_back_buffer[i] != 7;
    EXPECT_EQ(changed, 1) << "zeros leave what lies beneath";
  }
}

TEST_F(ScrollerWindow, LowerShowsTheSameStripTurnedByHalfATurn) {
  struct Case {
    int sub_step, column, row;
  };
  const Case cases[] = {{0, 0, 0}, {0, 319, 14}, {6, 6, 0}, {6, 325, 14}, {2, 100, 5}};
  for (const Case& c : cases) {
    SetUp();
    g_lower_strip[c.row * kStripWidth + c.column] = 32;
    DrawLowerScroller(c.sub_step);
    // Strip pixel (c, r) lands on (319 - c + s, 228 - r).
    EXPECT_EQ(BackPixel(319 - c.column + c.sub_step, 228 - c.row), 32)
        << "strip (" << c.column << ", " << c.row << ") at sub-step " << c.sub_step;
    int changed = 0;
    for (int i = 0; i < kBackBufferSize; ++i) changed += g_back_buffer[i] != 7;
    EXPECT_EQ(changed, 1);
  }
}

TEST_F(ScrollerWindow, StripColumnsOutsideTheWindowNeverShow) {
  for (int y = 0; y < kGlyphHeight; ++y) {
    for (int x = 0; x < kStripWidth; ++x) {
      // Only columns past 325 get ink. With sub-steps 0..6 the window shows at most columns
      // sub_step..sub_step + 319, so column 325 is the last one reachable.
      const bool outside = x < 6 ? false : x > 325;
      g_upper_strip[y * kStripWidth + x] = outside ? 32 : 0;
      g_lower_strip[y * kStripWidth + x] = outside ? 32 : 0;
    }
  }
  // Every sub-step is tried on both scrollers, and the buffer must keep all its 7s.
  for (int s = 0; s <= 6; ++s) {
    DrawUpperScroller(s);
    DrawLowerScroller(s);
  }
  for (int i = 0; i < kBackBufferSize; ++i) ASSERT_EQ(g_back_buffer[i], 7) << "pixel " << i;
}

}  // namespace
