/*
 * Unit tests for the overlay's font, credits text, key handling, bar sliding, status line and
 * credits scroller, each checked by reading back the back buffer it draws into. The fixture places
 * a 320x240 one-byte-per-pixel buffer filled with a scene colour between guard bytes, describes it
 * in g_display, resets the overlay, writes the mode string and expands the font. Reset must come
 * before the mode string, because reset rewrites the status line to the version followed by
 * blanks. Helpers rebuild the expected pixels straight from the font table and decode 8-pixel
 * cells back into characters, so drawn text can be compared as strings.
 */
#include "overlay/overlay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "assets/scene_assets.h"
#include "display/display.h"

namespace {

constexpr std::uint8_t kInk = 255;
constexpr std::uint8_t kPaper = 1;
// Differs from both ink and paper, so any pixel still holding it was left untouched by the
// overlay.
constexpr std::uint8_t kScene = 7;     // what the scene left in the back buffer
// Filled around the back buffer; GuardsIntact fails if any draw writes before its start or past
// its end.
constexpr std::uint8_t kGuard = 0xEE;  // bytes around the back buffer
constexpr std::uint32_t kOffset = 16;  // the description's buffer offset
constexpr int kWidth = kBackBufferWidth;
constexpr int kHeight = kBackBufferHeight;

// Row r of glyph g from the font table, 1 bit per pixel.
std::uint8_t FontBits(int glyph, int row) {
  // The table stores one row of bytes per glyph row, kOverlayGlyphCount bytes long; bit 7 of each
  // byte is the leftmost pixel.
  return kOverlayFont[row * kOverlayGlyphCount + glyph];
}

int GlyphOf(char c) {
  const char* found = std::strchr(kOverlayCharset, c);
  // strchr also finds the terminating NUL, so '\0' is excluded explicitly; it and any character
  // missing from the charset fall back to glyph 0, the blank.
  return c != '\0' && found != nullptr ? static_cast<int>(found - kOverlayCharset) : 0;
}

std::uint8_t GlyphPixel(char c, int row, int column) {
  return (FontBits(GlyphOf(c), row) >> (7 - column)) & 1 ? kInk : kPaper;
}

// Sets up a 320x240 8-bit back buffer inside guard bytes, as display set-up describes it, and
// a fresh overlay with the 320x240x8 mode string.
class OverlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // 64 guard bytes after the buffer and kOffset before it.
    memory_.assign(kOffset + kBackBufferSize + 64, kGuard);
    std::memset(memory_.data() + kOffset, kScene, kBackBufferSize);
    g_display = DisplayState{};
    ScreenDescription& screen = g_display.screen;
    // The buffer pointer is the start of memory_ and kOffset tells where the pixels begin; ink and
    // paper here are the bytes the expanded font is built from.
    screen = {320, 240, 8, memory_.data(), kOffset, 320, 320, 240, 8, kInk, kPaper};
    g_display.bytes_per_pixel = 1;
    g_display.row_stride = 320;
    g_display.row_width = 320;
    // Only the last three of the ten digits reach the status line, so this shows as "061".
    SetRate("0000000061");
    ResetOverlay();
    WriteModeString("320X240X8 ");
    // Builds the expanded font from the ink and paper just set; calling it before the screen
    // description is filled would expand with other colours.
    ExpandOverlayFont();
  }

  // Copies exactly ten bytes, so every argument must have at least ten characters.
  static void SetRate(const char* digits) { std::memcpy(g_display.digit_buffer, digits, 10); }
  static void WriteModeString(const char* mode) {
    // Offset 6 is just past " V1.8 "; only the length is stored and no NUL is written.
    std::memcpy(g_overlay.status_line + 6, mode, std::strlen(mode));
    g_overlay.mode_string_length = static_cast<std::int32_t>(std::strlen(mode));
  }
  // The bars at height `height`, opening, without having drawn anything yet.
  static void SetOpening(int height) {
    g_overlay.enabled = 1;
    g_overlay.request = 1;
    // One DrawOverlay call from here grows the bars by one row, so SetOpening(9) gives fully open
    // 10-row bars after a single draw.
    g_overlay.height = height;
  }

  // Valid only for one byte per pixel with the row stride equal to the width, as SetUp arranges.
  std::uint8_t Pixel(int x, int y) const { return memory_[kOffset + y * kWidth + x]; }
  std::vector<std::uint8_t> Rows(int first, int count) const {
    const auto* start = memory_.data() + kOffset + first * kWidth;
    return {start, start + count * kWidth};
  }

  // Decodes the 8x`rows` cell at (x, y) showing glyph rows first_row.. as a character; '?' when
  // no glyph matches.
  char CellAt(int x, int y, int first_row, int rows) const {
    // Tries glyphs in charset order and returns the first match, so a blank cell always decodes as
    // ' ' (glyph 0), and a cell matched on only a few rows can match more than one glyph.
    for (int g = 0; g < kOverlayGlyphCount; ++g) {
      bool match = true;
      for (int r = 0; r < rows && match; ++r) {
        for (int c = 0; c < 8 && match; ++c) {
          match = Pixel(x + c, y + r) == GlyphPixel(kOverlayCharset[g], first_row + r, c);
        }
      }
      if (match) return kOverlayCharset[g];
    }
    return '?';
  }

  // The 39 status-line cells of a fully open top bar.
  std::string TopBarText() const {
    std::string text;
    // 39 cells cover pixels 0 to 311; columns 312 to 319 hold no character.
    for (int cell = 0; cell < 39; ++cell) text += CellAt(cell * 8, 0, 0, 10);
    return text;
  }

  bool GuardsIntact() const {
    for (std::size_t i = 0; i < kOffset; ++i) {
      if (memory_[i] != kGuard) return false;
    }
    for (std::size_t i = kOffset + kBackBufferSize; i < memory_.size(); ++i) {
      if (memory_[i] != kGuard) return false;
    }
    return true;
  }

  std::vector<std::uint8_t> memory_;
};

// The scroller's expected row `glyph_row`: the text circle from `position` laid out as glyph
// strips, shifted left by `phase` pixels.
std::vector<std::uint8_t> ExpectedScrollerRow(const char* text, int position, int phase,
                                              int glyph_row) {
  std::string circle;
  // A position on the NUL starts from the beginning, as the overlay does. 41 characters are
  // collected because a phase of up to 7 pushes the 320-pixel window into a 41st cell: with phase
  // 7, x = 319 reads strip 326, cell 40.
  for (int i = text[position] == '\0' ? 0 : position; circle.size() < 41;) {
    circle += text[i];
    ++i;
    // Wraps at the NUL, so for "AB" from position 1 the circle reads "BABAB...".
    if (text[i] == '\0') i = 0;
  }
  std::vector<std::uint8_t> row(kWidth);
  for (int x = 0; x < kWidth; ++x) {
    const int strip = x + phase;
    // For phase 3, screen x = 0 shows column 3 of the first cell and x = 5 shows column 0 of the
    // second.
    row[x] = GlyphPixel(circle[strip / 8], glyph_row, strip % 8);
  }
  return row;
}

TEST(OverlayFontTest, MatchesTheGlyphTable) {
  struct Case {
    char c;
    std::uint8_t rows[8];
  };
  const Case cases[] = {
      {' ', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {'0', {0x3C, 0x66, 0x6E, 0x76, 0xE6, 0xE6, 0xFE, 0x7C}},
      {'9', {0x7C, 0xC6, 0x7E, 0x06, 0x0E, 0xCE, 0xFE, 0x7C}},
      {'A', {0x3C, 0x66, 0x7E, 0x66, 0xE6, 0xE6, 0xE6, 0xE6}},
      {'W', {0x66, 0x66, 0x66, 0x66, 0xE6, 0xFE, 0xFE, 0x64}},
      {'Z', {0x7C, 0x06, 0x3C, 0x60, 0xE6, 0xE6, 0xFE, 0x7C}},
      {'@', {0x7C, 0xC6, 0xC6, 0xCE, 0xEC, 0xE0, 0xF8, 0x78}},
      {'/', {0x02, 0x06, 0x0C, 0x18, 0x30, 0x60, 0xC0, 0x80}},
      {'-', {0x00, 0x00, 0x00, 0x00, 0xFE, 0x00, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    // Glyph bitmaps sit in rows 1 to 8; rows 0 and 9 are the blank margins checked below.
    for (int row = 1; row <= 8; ++row) {
      EXPECT_EQ(FontBits(GlyphOf(c.c), row), c.rows[row - 1]) << "'" << c.c << "' row " << row;
    }
  }
  for (int g = 0; g < kOverlayGlyphCount; ++g) {
    EXPECT_EQ(FontBits(g, 0), 0) << "glyph " << g;
    EXPECT_EQ(FontBits(g, 9), 0) << "glyph " << g;
    // Bit 0 is clear in every row, which leaves a blank column between neighbouring glyphs.
    for (int row = 0; row < 10; ++row) EXPECT_EQ(FontBits(g, row) & 1, 0) << "glyph " << g;
    // The reverse table must map each charset byte back to its own glyph index.
    EXPECT_EQ(kOverlayGlyphOf[static_cast<unsigned char>(kOverlayCharset[g])], g);
  }
  // 42 characters; with 8 bytes per glyph this gives the 336-byte rows of the expanded font.
  EXPECT_EQ(std::string(kOverlayCharset), " 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ@.:/-");
}

// The shipped credits: 530 characters of the charset, 16 blanks before and 8 after the words.
TEST(OverlayTextTest, ShippedTextHasItsFixedForm) {
  const std::string text(kOverlayText);
  ASSERT_EQ(text.size(), 530u);
  EXPECT_EQ(text.find_first_not_of(kOverlayCharset), std::string::npos);
  // 16 leading blanks and, with 530 - 8 - 1 = 521, 8 trailing blanks.
  EXPECT_EQ(text.find_first_not_of(' '), 16u);
  EXPECT_EQ(text.find_last_not_of(' '), 530u - 8 - 1);
}

TEST_F(OverlayTest, ExpandedFontUsesLowBytesOfInkAndPaper) {
  g_display.screen.ink_colour = 0x1234;
  g_display.screen.paper_colour = 0xAB07;
  ExpandOverlayFont();
  for (int g = 0; g < kOverlayGlyphCount; ++g) {
    for (int r = 0; r < 10; ++r) {
      for (int c = 0; c < 8; ++c) {
        // The low byte of 0x1234 is 0x34 and of 0xAB07 is 0x07; the upper bytes are dropped.
        const std::uint8_t expected = (FontBits(g, r) >> (7 - c)) & 1 ? 0x34 : 0x07;
        // One row of 336 bytes for each glyph row, 8 bytes per glyph within it, one byte per
        // pixel.
        ASSERT_EQ(g_overlay.expanded_font[r * 336 + g * 8 + c], expected)
            << "glyph " << g << " row " << r << " column " << c;
      }
    }
  }
}

TEST(OverlayStateTest, ResetRestoresTheInitialState) {
  g_overlay.enabled = 1;
  g_overlay.request = -1;
  g_overlay.height = 7;
  g_overlay.scroll_position = 9;
  g_overlay.status_line[3] = 'X';
  ResetOverlay();
  EXPECT_EQ(g_overlay.enabled, 0);
  // request starts at 1, so the first SPACE only has to set enabled.
  EXPECT_EQ(g_overlay.request, 1);
  EXPECT_EQ(g_overlay.height, 0);
  EXPECT_EQ(g_overlay.scroll_position, 0);
  EXPECT_EQ(g_overlay.scroll_phase, 0);
  EXPECT_EQ(g_overlay.text, kOverlayText);
  EXPECT_EQ(std::string(g_overlay.status_line, kStatusLineSize),
            " V1.8" + std::string(kStatusLineSize - 5, ' '));
}

// One press of SPACE or one exit request from a given overlay state.
struct KeyCase {
  const char* name;
  // request encodes the bars' direction: 1 opening or open, -1 closing after SPACE, 0 closing
  // after an exit request.
  bool space;  // false: RequestOverlayClose
  std::int32_t enabled, request, height;
  std::int32_t want_enabled, want_request, want_height;
};

class OverlayKeyTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(OverlayKeyTest, ChangesState) {
  const KeyCase& k = GetParam();
  // Reset first so fields this case does not set start at their initial values.
  ResetOverlay();
  g_overlay.enabled = k.enabled;
  g_overlay.request = k.request;
  g_overlay.height = k.height;
  if (k.space) {
    OverlaySpace();
  } else {
    RequestOverlayClose();
  }
  EXPECT_EQ(g_overlay.enabled, k.want_enabled);
  EXPECT_EQ(g_overlay.request, k.want_request);
  EXPECT_EQ(g_overlay.height, k.want_height);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OverlayKeyTest,
    ::testing::Values(KeyCase{"FirstSpaceEnables", true, 0, 1, 0, 1, 1, 0},
                      KeyCase{"SpaceBeforeFirstDrawDisablesAgain", true, 1, 1, 0, 0, 1, 0},
                      KeyCase{"SpaceWhileOpenCloses", true, 1, 1, 10, 1, -1, 10},
                      KeyCase{"SpaceWhileOpeningIgnored", true, 1, 1, 5, 1, 1, 5},
                      KeyCase{"SpaceWhileClosingIgnored", true, 1, -1, 5, 1, -1, 5},
                      KeyCase{"SpaceWhileClosingFromExitIgnored", true, 1, 0, 9, 1, 0, 9},
                      KeyCase{"SpaceWhenClosedReopens", true, 1, -1, 0, 1, 1, 0},
                      KeyCase{"CloseWhileOpen", false, 1, 1, 10, 1, 0, 10},
                      KeyCase{"CloseWhileOpening", false, 1, 1, 4, 1, 0, 4},
                      KeyCase{"CloseWhileDisabledKeepsRequest", false, 0, 1, 0, 0, 1, 0}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

// Presses and frames as the shell delivers them: the bars' height after each drawn frame.
TEST_F(OverlayTest, BarsSlideOneRowPerFrame) {
  std::vector<int> heights;
  auto frames = [&](int n) {
    for (int i = 0; i < n; ++i) {
      // Draws only while enabled; after closing, enabled stays 1, so the closed bars are still
      // drawn (at height 0) and a later SPACE reopens them.
      if (g_overlay.enabled == 1) DrawOverlay();
      heights.push_back(g_overlay.height);
    }
  };
  OverlaySpace();  // opens
  frames(3);
  OverlaySpace();  // ignored while opening
  frames(9);
  OverlaySpace();  // closes
  frames(4);
  OverlaySpace();  // ignored while closing
  frames(7);
  // Three frames give 1 to 3; nine more reach 10 and hold there; four after the closing press give
  // 9 to 6; seven more reach 0 and stay.
  EXPECT_EQ(heights, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 10,  //
                                       9, 8, 7, 6, 5, 4, 3, 2, 1, 0,  0}));
  EXPECT_EQ(g_overlay.enabled, 1);
  EXPECT_TRUE(GuardsIntact());
}

TEST_F(OverlayTest, ExitRequestSlidesOpenBarsOut) {
  OverlaySpace();
  for (int i = 0; i < 10; ++i) DrawOverlay();
  ASSERT_EQ(g_overlay.height, 10);
  RequestOverlayClose();
  for (int expected = 9; expected >= 0; --expected) {
    // The overlay only paints over the buffer, so the scene is refilled before each draw to show
    // which rows the bars still cover.
    std::memset(memory_.data() + kOffset, kScene, kBackBufferSize);  // the scene's next frame
    DrawOverlay();
    ASSERT_EQ(g_overlay.height, expected);
    for (int y = 0; y < kHeight; ++y) {
      const bool in_bar = y < expected || y >= kHeight - expected;
      // The last column is paper in the top bar and ink or paper in the bottom bar, never kScene,
      // so this marks exactly the covered rows.
      ASSERT_EQ(Pixel(kWidth - 1, y) != kScene, in_bar) << "height " << expected << " row " << y;
    }
  }
  std::memset(memory_.data() + kOffset, kScene, kBackBufferSize);
  const auto scene = Rows(0, kHeight);
  const int position = g_overlay.scroll_position, phase = g_overlay.scroll_phase;
  DrawOverlay();
  EXPECT_EQ(Rows(0, kHeight), scene) << "closed bars draw nothing";
  EXPECT_EQ(g_overlay.scroll_position, position);
  EXPECT_EQ(g_overlay.scroll_phase, phase) << "the scroll rests while closed";
  EXPECT_TRUE(GuardsIntact());
}

TEST_F(OverlayTest, PartialBarsShowLowerStatusRowsAndUpperScrollerRows) {
  static const char kText[] = "HELLO 0123456789 WORLD/-:.@ ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  SetOverlayText(kText);
  SetOpening(2);
  DrawOverlay();
  // SetOpening(2) plus one draw gives height 3.
  ASSERT_EQ(g_overlay.height, 3);
  // Top bar: glyph rows 7..9 of the status line on screen rows 0..2.
  const std::string status(g_overlay.status_line);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 39 * 8; ++x) {
      // The top bar slides down from above, so its visible rows are the bottom rows of the glyphs.
      ASSERT_EQ(Pixel(x, y), GlyphPixel(status[x / 8], 7 + y, x % 8)) << "x " << x << " y " << y;
    }
  }
  // Bottom bar: glyph rows 0..2 of the text on screen rows 237..239.
  for (int y = 0; y < 3; ++y) {
    // The bottom bar rises from below and shows the top glyph rows; position 0 and phase 0 are the
    // values before this draw advances the scroll.
    EXPECT_EQ(Rows(237 + y, 1), ExpectedScrollerRow(kText, 0, 0, y)) << "row " << 237 + y;
  }
  EXPECT_EQ(Pixel(0, 3), kScene);
  EXPECT_EQ(Pixel(0, 236), kScene);
}

struct StatusCase {
  const char* name;
  const char* digits;  // the display's digit buffer
  const char* mode;
  std::uint32_t debug_value;
  const char* expected;
};

class OverlayStatusTest : public OverlayTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(OverlayStatusTest, ShowsVersionModeRateAndDebugValue) {
  const StatusCase& s = GetParam();
  SetRate(s.digits);
  WriteModeString(s.mode);
  g_overlay.debug_value = s.debug_value;
  SetOpening(9);
  DrawOverlay();
  // Layout: version 0 to 5, mode 6 to 15, rate 16 to 18, " FPS" and blanks 19 to 28, and the debug
  // value as ten zero-padded digits 29 to 38.
  EXPECT_EQ(std::string(g_overlay.status_line), s.expected);
  EXPECT_EQ(TopBarText(), s.expected);
  for (int y = 0; y < 10; ++y) {
    for (int x = 312; x < 320; ++x) ASSERT_EQ(Pixel(x, y), kPaper) << "last column, row " << y;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, OverlayStatusTest,
    ::testing::Values(StatusCase{"Rate60", "0000000061", "320X240X8 ", 252,
                                 " V1.8 320X240X8 061 FPS      0000000252"},
                      StatusCase{"Rate999Wraps", "0000001000", "320X240X8 ", 0,
                                 " V1.8 320X240X8 000 FPS      0000000000"},
                      StatusCase{"DoubledMode", "0000000051", "640X480X8 ", 4,
                                 " V1.8 640X480X8 051 FPS      0000000004"},
                      StatusCase{"LargestDebugValue", "0000000001", "320X240X8 ", 4294967295u,
                                 " V1.8 320X240X8 001 FPS      4294967295"}),
    [](const ::testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.name); });

TEST_F(OverlayTest, StatusLineRefreshedWhileClosed) {
  g_overlay.enabled = 1;
  // request 0 with height 0 from reset: closed after an exit request, yet the draw still rewrites
  // the status line.
  g_overlay.request = 0;
  g_overlay.debug_value = 132;
  const auto scene = Rows(0, kHeight);
  DrawOverlay();
  EXPECT_EQ(std::string(g_overlay.status_line), " V1.8 320X240X8 061 FPS      0000000132");
  EXPECT_EQ(Rows(0, kHeight), scene);
}

TEST_F(OverlayTest, NoBufferOrNoBytesPerPixelDrawsNothing) {
  for (const char* missing : {"buffer", "bytes per pixel"}) {
    // Called again so that each iteration starts from a fresh buffer and overlay.
    SetUp();
    if (missing == std::string("buffer")) g_display.screen.buffer = nullptr;
    if (missing == std::string("bytes per pixel")) g_display.bytes_per_pixel = 0;
    SetOpening(4);
    const std::string line(g_overlay.status_line, kStatusLineSize);
    const auto scene = Rows(0, kHeight);
    DrawOverlay();
    // Neither the height, the status line nor the buffer changes when there is no buffer or no
    // pixel size.
    EXPECT_EQ(g_overlay.height, 4) << "no " << missing;
    EXPECT_EQ(std::string(g_overlay.status_line, kStatusLineSize), line) << "no " << missing;
    EXPECT_EQ(Rows(0, kHeight), scene) << "no " << missing;
  }
}

TEST_F(OverlayTest, CharactersWithoutGlyphDrawBlank) {
  static const char kText[] = "abc#\x80\x7F~ A";
  SetOverlayText(kText);
  g_overlay.status_line[24] = 'q';
  g_overlay.status_line[25] = '\xFF';
  SetOpening(9);
  DrawOverlay();
  const std::string top = TopBarText();
  // Cells 24 and 25 hold the two characters without a glyph; 23 and 26 to 28 were blanks already.
  EXPECT_EQ(top.substr(23, 6), "      ") << top;
  const auto row = Rows(kHeight - 5, 1);
  // The seven characters outside the charset and the real blank make eight blank cells, then 'A',
  // followed by the wrap back to the start.
  EXPECT_EQ(row, ExpectedScrollerRow("        A", 0, 0, 5));
  for (int cell = 0; cell < 8; ++cell) EXPECT_EQ(CellAt(cell * 8, 230, 0, 10), ' ') << cell;
  EXPECT_EQ(CellAt(8 * 8, 230, 0, 10), 'A');
}

struct ScrollCase {
  const char* name;
  int position, phase;
};

class OverlayScrollTest : public OverlayTest, public ::testing::WithParamInterface<ScrollCase> {};

// The bottom bar is a 320-pixel window onto the text circle laid out as glyph strips.
TEST_P(OverlayScrollTest, BottomBarShowsTheTextCircle) {
  static const char kText[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ@.:/- START";  // 47 characters
  const ScrollCase& s = GetParam();
  SetOverlayText(kText);
  // Set before the draw, which paints this position and phase and only then advances.
  g_overlay.scroll_position = s.position;
  g_overlay.scroll_phase = s.phase;
  SetOpening(9);
  DrawOverlay();
  for (int r = 0; r < 10; ++r) {
    ASSERT_EQ(Rows(230 + r, 1), ExpectedScrollerRow(kText, s.position, s.phase, r)) << "row " << r;
  }
  if (s.phase == 0) {
    for (int cell = 0; cell < 40; ++cell) {
      // A position of 47 is on the NUL and so shows from index 0; position 20 wraps after its 27th
      // cell.
      EXPECT_EQ(CellAt(cell * 8, 230, 0, 10), kText[(s.position % 47 + cell) % 47]) << cell;
    }
  }
  EXPECT_TRUE(GuardsIntact());
}

INSTANTIATE_TEST_SUITE_P(Table, OverlayScrollTest,
                         ::testing::Values(ScrollCase{"Start", 0, 0}, ScrollCase{"Phase1", 0, 1},
                                           ScrollCase{"Phase7", 3, 7},
                                           ScrollCase{"WholeCellsPastTheEnd", 20, 0},
                                           ScrollCase{"PartialCellsPastTheEnd", 40, 5},
                                           ScrollCase{"AtTheNulShowsTheStart", 47, 0},
                                           ScrollCase{"LastCharacter", 46, 3}),
                         [](const ::testing::TestParamInfo<ScrollCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(OverlayTest, ScrollMovesOnePixelPerFrameAndWrapsAtTheNul) {
  static const char kText[] = "AB";
  SetOverlayText(kText);
  SetOpening(10);
  std::vector<std::pair<int, int>> states;
  for (int i = 0; i < 18; ++i) {
    DrawOverlay();
    states.emplace_back(g_overlay.scroll_position, g_overlay.scroll_phase);
  }
  EXPECT_EQ(states[0], std::make_pair(0, 1));
  EXPECT_EQ(states[6], std::make_pair(0, 7));
  // Eight frames per character: the phase counts 1 to 7, then rolls into the next position with
  // phase 0.
  EXPECT_EQ(states[7], std::make_pair(1, 0));
  // Position 2 of "AB" is the NUL; the next step continues as if from position 0, so one turn
  // takes 16 frames.
  EXPECT_EQ(states[15], std::make_pair(2, 0));  // at the NUL: shows the same as position 0
  EXPECT_EQ(states[16], std::make_pair(0, 1));
}

// A 530-character text: 4240 drawn frames take the scroller once round the circle.
TEST_F(OverlayTest, FullTurnReturnsToTheFirstPicture) {
  std::string text = std::string(16, ' ');
  // Indices 1 to 41 skip the blank at index 0, so every character between the 16 leading and 8
  // trailing blanks is visible.
  for (int i = 0; text.size() < 522; ++i) text += kOverlayCharset[1 + (i * 7) % 41];
  text += std::string(8, ' ');
  ASSERT_EQ(text.size(), 530u);
  SetOverlayText(text.c_str());
  SetOpening(9);
  DrawOverlay();
  const auto first = Rows(230, 10);
  // 530 characters times 8 pixels = 4240 frames per turn; after them the state is (530, 0), on the
  // NUL.
  for (int frame = 1; frame < 4240; ++frame) {
    DrawOverlay();
    // Every eighth frame draws a whole-cell position, which must not repeat the first picture
    // before the turn is complete.
    if (frame % 8 == 0) {
      ASSERT_NE(Rows(230, 10), first) << "frame " << frame;
    }
  }
  // Draws from the NUL, which shows position 0 again, and advances to (0, 1).
  DrawOverlay();
  EXPECT_EQ(Rows(230, 10), first);
  EXPECT_EQ(g_overlay.scroll_position, 0);
  EXPECT_EQ(g_overlay.scroll_phase, 1);
}

}  // namespace
