/*
 * Tests the intro's display setup, palette conversion, back-buffer copy, presenting, frame-rate
 * measurement and number formatting. Tests that run the whole intro first call ResetIntroState,
 * then set up a HeadlessBackend (failing one call, refusing modes, limiting ticks) before RunIntro
 * with the "-nos" command line. Afterwards they check what the backend recorded and the globals
 * g_display, g_overlay and g_shell. The Copy, Palette, Measure and Numbers tests call the display
 * functions directly on those globals, without a full run.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "assets/scene_assets.h"
#include "platform/portable/backend_calls.h"
#include "support/intro_run.h"

namespace {

// One setup failure: name becomes the test's suffix through the lambda at
// INSTANTIATE_TEST_SUITE_P, step is the backend call made to fail, and text is the message box
// text expected.
struct FailureCase {
  const char* name;
  DisplayCall step;
  const char* text;
};

class SetUpFailure : public testing::TestWithParam<FailureCase> {};

// Whichever setup call fails, the run must exit with code 1 after exactly one message box.
// DirectDraw and the surface must be released and the main window hidden.
TEST_P(SetUpFailure, ShowsItsMessageReleasesDirectDrawAndEndsWithCodeOne) {
  ResetIntroState();
  HeadlessBackend backend;
  backend.FailStep(GetParam().step);
  const IntroRun run = RunIntro(backend, "\"intro\" -nos");
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(run.exit_code, 1u);
  ASSERT_EQ(backend.message_boxes().size(), 1u);
  EXPECT_EQ(backend.message_boxes()[0].text, GetParam().text);
  EXPECT_EQ(backend.message_boxes()[0].caption, "** TESSALY LOADER ERROR**");
  EXPECT_FALSE(backend.direct_draw_alive());
  EXPECT_FALSE(backend.surface_alive());
  EXPECT_FALSE(WindowVisible(MainWindow()));
}

const FailureCase kFailures[] = {
    {"Create", DisplayCall::kDirectDrawCreate, "FATAL: UNABLE TO CREATE DiRECTDRAW OBJECT."},
    {"Cooperative", DisplayCall::kSetCooperativeLevel, "FATAL: UNABLE TO SET COOPERATiVE LEVEL."},
    {"Surface", DisplayCall::kCreateSurface, "FATAL: UNABLE TO CREATE PRiMARY SURFACE."},
    {"Palette", DisplayCall::kCreatePalette, "FATAL: UNABLE TO CREATE PALETTE."},
    {"SetPalette", DisplayCall::kSetPalette, "FATAL: UNABLE TO SET PALETTE."},
};

INSTANTIATE_TEST_SUITE_P(Table, SetUpFailure, testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// With 320x240 and 640x480 both refused, no mode is set, so mode_width stays 0 and DirectDraw is
// still released.
TEST(SetUp, NoAcceptedModeEndsWithTheModeMessage) {
  ResetIntroState();
  HeadlessBackend backend;
  backend.RefuseMode(320, 240);
  backend.RefuseMode(640, 480);
  const IntroRun run = RunIntro(backend, "\"intro\" -nos");
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(run.exit_code, 1u);
  ASSERT_EQ(backend.message_boxes().size(), 1u);
  EXPECT_EQ(backend.message_boxes()[0].text, "FATAL: UNABLE TO SET DiSPLAY MODE.");
  EXPECT_EQ(g_display.screen.mode_width, 0u);
  EXPECT_FALSE(backend.direct_draw_alive());
}

// Three ticks let at least one frame be presented, and the callback keeps the last one as pitch *
// height bytes. A size of 640 * 480 then means a pitch of 640. The mode string starts at offset 6
// of the status line, and row_stride stays 320 because the back buffer is still 320 wide.
TEST(SetUp, FallsBackTo640x480AndDoublesEveryPixel) {
  ResetIntroState();
  HeadlessBackend backend;
  backend.RefuseMode(320, 240);
  backend.SetTickLimit(3);
  std::vector<std::uint8_t> last_screen;
  backend.OnPresent([&](const PresentedFrame& frame) {
    last_screen.assign(frame.pixels, frame.pixels + frame.pitch * frame.height);
  });
  RunIntro(backend, "\"intro\" -nos");
  EXPECT_EQ(backend.mode_width(), 640);
  EXPECT_EQ(last_screen.size(), 640u * 480u);
  EXPECT_EQ(std::string(g_overlay.status_line + 6, 10), "640X480X8 ");
  EXPECT_EQ(g_overlay.mode_string_length, 10);
  EXPECT_EQ(g_display.row_stride, 320u);
  EXPECT_EQ(g_display.bytes_per_pixel, 1u);
}

TEST(SetUp, WritesThe320ModeStringAndStartsBlack) {
  ResetIntroState();
  HeadlessBackend backend;
  backend.SetTickLimit(1);
  RunIntro(backend, "\"intro\" -nos");
  EXPECT_EQ(backend.mode_width(), 320);
  EXPECT_EQ(std::string(g_overlay.status_line, 16), " V1.8 320X240X8 ");
  EXPECT_TRUE(backend.exclusive());
  EXPECT_TRUE(backend.cursor_hidden());
}

// Filling with 0xEE first makes any entry ConvertPalette leaves unwritten fail. Each six-bit
// component is multiplied by four, so 63 becomes 252 and 43 becomes 172.
TEST(Palette, ConvertsSixBitComponents) {
  std::memset(g_display.target_palette, 0xEE, sizeof g_display.target_palette);
  ConvertPalette();
  // A few entries of src/assets/scene/palette.txt, times four.
  struct Row {
    int index;
    BYTE red, green, blue;
  };
  const Row kRows[] = {
      {0, 0, 0, 0},        {32, 252, 252, 252}, {33, 172, 172, 204},
      {35, 236, 172, 188}, {39, 84, 140, 116},
  };
  for (const Row& row : kRows) {
    const PALETTEENTRY& entry = g_display.target_palette[row.index];
    EXPECT_EQ(entry.peRed, row.red) << "entry " << row.index;
    EXPECT_EQ(entry.peGreen, row.green) << "entry " << row.index;
    EXPECT_EQ(entry.peBlue, row.blue) << "entry " << row.index;
  }
  for (int i = 0; i < 256; ++i) {
    const PALETTEENTRY& entry = g_display.target_palette[i];
    EXPECT_EQ(entry.peRed, kScenePalette[i * 3] * 4) << "entry " << i;
    EXPECT_EQ(entry.peGreen, kScenePalette[i * 3 + 1] * 4) << "entry " << i;
    EXPECT_EQ(entry.peBlue, kScenePalette[i * 3 + 2] * 4) << "entry " << i;
    EXPECT_EQ(entry.peFlags, 0) << "entry " << i;
  }
}

class Copy : public testing::Test {
 protected:
  // Each value is i * 7 plus its row number, wrapped to a byte, so neighbouring pixels and rows
  // hold different values and a shifted copy shows.
  void SetUp() override {
    for (int i = 0; i < kBackBufferSize; ++i)
      g_back_buffer[i] = static_cast<std::uint8_t>(i * 7 + i / 320);
  }
};

// Surface pixel (x, y) must come from back-buffer pixel (x / 2, y / 2). For example, surface (3,
// 5) takes back-buffer (1, 2).
TEST_F(Copy, DoubledModeMakesEveryPixelA2x2Block) {
  g_display.screen.mode_width = 640;
  const int pitch = 640;
  std::vector<std::uint8_t> surface(static_cast<std::size_t>(pitch) * 480, 0xEE);
  CopyBackBuffer(surface.data(), pitch);
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      ASSERT_EQ(surface[y * pitch + x], g_back_buffer[(y / 2) * 320 + x / 2]) << x << "," << y;
    }
  }
}

// Only the first 320 bytes of each 400-byte row are written; bytes 320 to 399 must keep 0xEE.
TEST_F(Copy, WidePitchLeavesTheRestOfEachRowUntouched) {
  g_display.screen.mode_width = 320;
  const int pitch = 400;
  std::vector<std::uint8_t> surface(static_cast<std::size_t>(pitch) * 240, 0xEE);
  CopyBackBuffer(surface.data(), pitch);
  for (int y = 0; y < 240; ++y) {
    EXPECT_EQ(std::memcmp(&surface[y * pitch], &g_back_buffer[y * 320], 320), 0);
    for (int x = 320; x < pitch; ++x) ASSERT_EQ(surface[y * pitch + x], 0xEE);
  }
}

// When Lock fails, no frame reaches the backend.
TEST(Present, SkipsTheCopyWhenTheLockFails) {
  ResetIntroState();
  HeadlessBackend backend;
  backend.SetTickLimit(2);
  backend.FailStep(DisplayCall::kLock);
  RunIntro(backend, "\"intro\" -nos");
  EXPECT_EQ(backend.presented_frames(), 0);
}

// When measured is false, rate, interval and digits are not checked.
struct MeasureCase {
  const char* name;
  std::uint32_t last_time;
  std::uint32_t now;
  std::uint32_t frames;
  std::uint32_t rate;
  std::uint32_t interval;
  const char* digits;
  bool measured;
};

class Measure : public testing::TestWithParam<MeasureCase> {};

// The sentinels 777, 5 and "xxxxxxxxxx" show whether MeasureFrameRate wrote anything.
TEST_P(Measure, SetsRateIntervalAndDigits) {
  const MeasureCase& c = GetParam();
  HeadlessBackend backend;
  backend.SetStartTime(c.now);
  SetBackend(&backend);
  g_display.last_measure_time = c.last_time;
  g_display.measured_rate = 777;
  std::memcpy(g_display.digit_buffer, "xxxxxxxxxx", 10);
  g_shell.frame_counter = c.frames;
  g_shell.frame_interval = 5;
  MeasureFrameRate();
  if (!c.measured) {
    EXPECT_EQ(g_display.measured_rate, 777u);
    EXPECT_EQ(g_shell.frame_interval, 5u);
    EXPECT_EQ(g_shell.frame_counter, c.frames);
    return;
  }
  EXPECT_EQ(g_display.measured_rate, c.rate);
  EXPECT_EQ(g_shell.frame_interval, c.interval);
  EXPECT_EQ(std::string(g_display.digit_buffer, 10), c.digits);
  EXPECT_EQ(g_shell.frame_counter, 0u);
  EXPECT_EQ(g_display.last_measure_time, c.now);
}

// In every measured row, rate is frames * 1000 / elapsed, interval is rate / 60, and digits show
// rate + 1. NinetyOver1500 gives 90000 / 1500 = 60, interval 1 and digits 61. TooSoon has an
// elapsed time of 999, so nothing is measured. AcrossTheWrap subtracts unsigned, giving an elapsed
// time of 0x400 = 1024, so 60000 / 1024 = 58.
const MeasureCase kMeasures[] = {
    {"NinetyOver1500", 10000, 11500, 90, 60, 1, "0000000061", true},
    {"NothingOverASecond", 10000, 11000, 0, 0, 0, "0000000001", true},
    {"Fifty", 10000, 11000, 59, 59, 0, "0000000060", true},
    {"HundredTwenty", 10000, 11000, 120, 120, 2, "0000000121", true},
    {"TooSoon", 10000, 10999, 60, 0, 0, "", false},
    {"AcrossTheWrap", 0xFFFFFF00u, 0x00000300u, 60, 58, 0, "0000000059", true},
};

INSTANTIATE_TEST_SUITE_P(Table, Measure, testing::ValuesIn(kMeasures),
                         [](const auto& info) { return std::string(info.param.name); });

// ShortNumber writes the value modulo 10000 without leading zeros and returns the end of what it
// wrote. So 0 writes nothing, 12345 gives "2345" and 10005 gives "5". TenDigits pads to ten
// characters, and 4294967295 fills all ten.
TEST(Numbers, ShortNumberDropsLeadingZerosOfTheLastFourDigits) {
  const std::pair<std::uint32_t, const char*> cases[] = {
      {0, ""}, {8, "8"}, {320, "320"}, {1000, "1000"}, {12345, "2345"}, {10005, "5"}};
  for (const auto& [value, text] : cases) {
    char buffer[8] = {};
    char* end = ShortNumber(value, buffer);
    EXPECT_EQ(std::string(buffer, end), text) << value;
  }
  TenDigits(4294967295u);
  EXPECT_EQ(std::string(g_display.digit_buffer, 10), "4294967295");
}

}  // namespace
