// PrecomputeBackground: the 20 composed frames, the moving band teeth and the logo's tints.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <utility>
#include <vector>

#include "assets/scene_assets.h"
#include "scene_test_support.h"

namespace {

class Background : public testing::Test {
 protected:
  // Runs once before any test in the suite, so every test reads the same precomputed frames and
  // the same unpacked wheel. `wheel_` must be sized before `UnpackBits` writes into it.
  static void SetUpTestSuite() {
    PrecomputeBackground();
    // `UnpackBits` writes one byte per source bit, so the unpacked wheel needs eight bytes per
    // packed byte.
    wheel_.resize(sizeof kWheelFrames * 8);
    UnpackBits(kWheelFrames, sizeof kWheelFrames, wheel_.data());
  }
  // Frame k is stored row by row, `kBackBufferWidth` bytes per row.
  static std::uint8_t At(int k, int x, int y) {
    return g_background_frames[k][y * kBackBufferWidth + x];
  }
  // The wheel frames are 172 by 172 and stored one after another, so frame k starts at k * 29584.
  // For example, (k 1, x 3, y 2) reads index 29584 + 344 + 3.
  static bool Wheel(int k, int x, int y) {
    return wheel_[(static_cast<std::size_t>(k) * 172 + y) * 172 + x] != 0;
  }
  // The 172-pixel wheel picture placed with its top-left corner at (74, 35) covers columns 74..245
  // and rows 35..206.
  static bool InWheelSquare(int x, int y) { return x >= 74 && x <= 245 && y >= 35 && y <= 206; }
  // These are the nine rows at the inner edge of each band, where the moving teeth are drawn.
  static bool InEdgeStrip(int y) { return (y >= 39 && y <= 47) || (y >= 192 && y <= 200); }

  static std::vector<std::uint8_t> wheel_;
};
std::vector<std::uint8_t> Background::wheel_;

TEST_F(Background, UnpackBitsWritesOneBytePerBitHighBitFirst) {
  // Traced: 0xA5 is 10100101, 0x01 gives seven zeros then a 1, and 0x80 gives a 1 then seven
  // zeros. This matches `expected`.
  const std::uint8_t source[] = {0xA5, 0x01, 0x80};
  std::uint8_t out[25];
  // This sentinel byte past the 24 written bytes shows that nothing is written beyond three times
  // eight bytes.
  out[24] = 9;
  UnpackBits(source, 3, out);
  const std::vector<std::uint8_t> expected = {1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 0, 0,
                                              0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::vector<std::uint8_t>(out, out + 24), expected);
  EXPECT_EQ(out[24], 9) << "writes exactly eight bytes per source byte";
}

// Outside the wheel square and the two tooth strips, each frame 1..19 must equal frame 0 pixel for
// pixel.
TEST_F(Background, FramesDifferOnlyInTheWheelSquareAndTheEdgeStrips) {
  for (int k = 1; k < 20; ++k) {
    for (int y = 0; y < 240; ++y) {
      for (int x = 0; x < 320; ++x) {
        if (InWheelSquare(x, y) || InEdgeStrip(y)) continue;
        ASSERT_EQ(At(k, x, y), At(0, x, y)) << "frame " << k << " at (" << x << ", " << y << ")";
      }
    }
  }
}

// The probes are checked in all 20 frames, so these layers never move.
TEST_F(Background, StaticLayersSitWhereTheyBelong) {
  struct Probe {
    const char* what;
    int x, y;
    std::uint8_t colour;
  };
  // The emblem is 27 wide and starts at (260, 155). Row 177 is therefore emblem row 22, and its
  // last pixel is 22 * 27 + 26 = 620.
  const Probe probes[] = {
      {"top band", 0, 0, 34},
      {"top band, last full row", 319, 38, 34},
      {"bottom band", 0, 239, 35},
      {"bottom band, first full row", 319, 201, 35},
      {"background", 30, 60, 32},
      {"background below the logo", 30, 170, 32},
      {"stripe", 260, 60, 36},
      {"stripe", 286, 190, 36},
      {"beside the stripe", 287, 60, 32},
      {"emblem, last row", 260, 177, kEmblem[22 * 27]},
      {"emblem, last pixel", 286, 177, kEmblem[620]},
  };
  for (int k = 0; k < 20; ++k) {
    for (const Probe& p : probes) {
      EXPECT_EQ(At(k, p.x, p.y), p.colour) << p.what << " in frame " << k;
    }
  }
}

TEST_F(Background, BandTeethMoveOnePixelPerFrameInOppositeDirections) {
  for (int k = 0; k < 20; ++k) {
    for (int x = 0; x < 320; ++x) {
      // The top rack reads profile row 20 + k and the bottom rack reads row k. A zero entry means
      // a tooth in that column.
      const bool top_tooth = kEdgeProfile[(20 + k) * 320 + x] == 0;
      const bool bottom_tooth = kEdgeProfile[k * 320 + x] == 0;
      // Every row of the strip shows the band colour exactly where the profile has a tooth, and
      // nowhere else.
      for (int y = 39; y <= 47; ++y) {
        ASSERT_EQ(At(k, x, y) == 34, top_tooth) << "frame " << k << " (" << x << ", " << y << ")";
      }
      for (int y = 192; y <= 200; ++y) {
        ASSERT_EQ(At(k, x, y) == 35, bottom_tooth)
            << "frame " << k << " (" << x << ", " << y << ")";
      }
    }
    // The bottom rack's teeth start at k, k + 20, ...; the top rack's at 7 - k (mod 20).
    EXPECT_EQ(At(k, k, 200), 35);
    // The column just before the tooth start has no tooth; for k 0 this is column 19.
    EXPECT_NE(At(k, (k + 19) % 20, 200), 35);
    // For k 3 the top tooth starts at column 4. The next line checks the column before it, (7 - 3
    // + 39) % 20 = 3.
    EXPECT_EQ(At(k, (7 - k + 20) % 20, 39), 34);
    EXPECT_NE(At(k, (7 - k + 39) % 20, 39), 34);
  }
}

TEST_F(Background, WheelShowsOverTheInnerBandRowsAndUnderTheBandTeeth) {
  int over_top = 0, over_bottom = 0, covered = 0;
  for (int k = 0; k < 20; ++k) {
    for (int x = 0; x < 172; ++x) {
      // Wheel row y lies on screen row 35 + y, and wheel column x on screen column 74 + x.
      for (int y = 0; y < 4; ++y) {  // screen rows 35..38
        if (!Wheel(k, x, y)) continue;
        ++over_top;
        EXPECT_EQ(At(k, 74 + x, 35 + y), 33);
      }
      for (int y = 166; y < 172; ++y) {  // screen rows 201..206
        if (!Wheel(k, x, y)) continue;
        ++over_bottom;
        EXPECT_EQ(At(k, 74 + x, 35 + y), 33);
      }
      for (int y = 4; y < 13; ++y) {  // screen rows 39..47
        // This only counts the overlaps. The tooth test above already requires colour 34 there, so
        // band teeth are drawn over the wheel.
        if (Wheel(k, x, y) && kEdgeProfile[(20 + k) * 320 + 74 + x] == 0) ++covered;
      }
    }
  }
  // This wheel's top teeth end in row 39; its bottom teeth reach into the bottom band.
  EXPECT_EQ(over_top, 0);
  EXPECT_GT(over_bottom, 0);
  EXPECT_GT(covered, 0) << "some wheel teeth meet band teeth";
}

TEST_F(Background, CutOutMakesARingToothedOnBothRims) {
  for (int k = 0; k < 20; ++k) {
    // The logo is placed at (2, 78), so screen (160, 120) reads logo pixel (158, 42). Removing its
    // tint must leave 32.
    EXPECT_EQ(At(k, 160, 120) - kLogo[42 * 320 + 158], 32) << "the centre is open, frame " << k;
    for (int y = 0; y < 86; ++y) {
      for (int x = 0; x < 86; ++x) {
        const int sx = 117 + x, sy = 77 + y;
        // Logo-covered pixels carry a tint on top of 32, so they are skipped here and checked by
        // the tint test.
        if (sy >= 78 && sy <= 161 && kLogo[(sy - 78) * 320 + sx - 2] != 0) continue;
        // The cut-out samples the wheel at every second pixel: an 86 by 86 half-size copy placed
        // at (117, 77).
        if (Wheel(k, 2 * x, 2 * y)) {
          ASSERT_EQ(At(k, sx, sy), 32) << k << ": " << sx << ", " << sy;
        }
      }
    }
  }
}

// Every logo pixel adds its tint to what lies beneath it: the background or cut-out (32), the
// ring (33), the stripe or the emblem's light pixels (36), the emblem's dark pixels (37).
TEST_F(Background, LogoTintsTheLayerBeneath) {
  // This map records which (base, tint) pairs actually occur.
  std::map<std::pair<int, int>, int> seen;  // (base, tint) -> count
  for (int k = 0; k < 20; ++k) {
    for (int ly = 0; ly < 84; ++ly) {
      for (int lx = 0; lx < 318; ++lx) {
        const int x = lx + 2, y = ly + 78;
        int base = 32;
        // Columns 260..286 are the stripe, with the emblem in rows 155..177. The stripe takes
        // precedence over the wheel.
        if (x >= 260 && x <= 286) {
          base = (y >= 155 && y <= 177) ? kEmblem[(y - 155) * 27 + x - 260] : 36;
        } else if (InWheelSquare(x, y) && Wheel(k, x - 74, y - 35)) {
          const int cx = x - 117, cy = y - 77;
          const bool cut = cx >= 0 && cx < 86 && cy >= 0 && cy < 86 && Wheel(k, 2 * cx, 2 * cy);
          base = cut ? 32 : 33;
        }
        const int tint = kLogo[ly * 320 + lx];
        // A tint is added to the index beneath it, so a pixel with tint 18 over 33 must read 51.
        ASSERT_EQ(At(k, x, y), base + tint) << "frame " << k << " (" << x << ", " << y << ")";
        if (tint != 0) ++seen[{base, tint}];
      }
    }
  }
  // Tints 18 and 24 must each appear over the background, the ring and the stripe.
  for (int base : {32, 33, 36}) {
    for (int tint : {18, 24}) {
      EXPECT_GT((seen[{base, tint}]), 0) << "tint " << tint << " over " << base;
    }
  }
}

// The bands stay clear of the logo, and no pixel of any frame uses a palette entry that the
// palette table puts in brackets.
TEST_F(Background, NoFrameShowsABracketedPaletteEntry) {
  // These are the only indices allowed in any frame. They include each base plus tint 18 or 24,
  // such as 32 + 24 = 56.
  const std::set<int> shown = {32, 33, 34, 35, 36, 37, 38, 39, 44,
                               45, 50, 51, 54, 55, 56, 57, 60, 61};
  for (int k = 0; k < 20; ++k) {
    for (int i = 0; i < kBackBufferSize; ++i) {
      const int v = g_background_frames[k][i];
      ASSERT_EQ(shown.count(v), 1u) << "frame " << k << " pixel " << i << " is " << v;
    }
  }
}

}  // namespace
