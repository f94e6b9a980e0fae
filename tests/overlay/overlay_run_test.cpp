// The overlay inside whole runs of the intro on the headless backend: what reaches the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "assets/scene_assets.h"
#include "support/intro_run.h"

namespace {

// What one presented frame showed of the overlay.
struct ShownFrame {
  int height;  // g_overlay.height while the frame was shown
  std::int32_t exit_state;
  std::string status;  // the status line up to its NUL
  bool enabled;
  bool bars_plain;  // bar rows hold only ink and paper, the last status column only paper
  std::vector<std::uint8_t> scroller_row;  // glyph row 5 of the bottom bar, 320 pixels
};

class OverlayRun : public testing::Test {
 protected:
  void SetUp() override {
    ResetIntroState();
    backend_.OnPresent([this](const PresentedFrame& frame) { Record(frame); });
  }

  void Record(const PresentedFrame& frame) {
    const int scale = frame.width / kBackBufferWidth;
    const int h = g_overlay.height;
    auto pixel = [&](int x, int y) { return frame.pixels[y * frame.pitch + x]; };
    ShownFrame shown{h, g_shell.exit_state, g_overlay.status_line, g_overlay.enabled == 1, true,
                     {}};
    for (int y = 0; y < h * scale; ++y) {
      for (int x = 0; x < frame.width; ++x) {
        const std::uint8_t top = pixel(x, y);
        const std::uint8_t bottom = pixel(x, frame.height - 1 - y);
        if ((top != 1 && top != 255) || (bottom != 1 && bottom != 255)) shown.bars_plain = false;
        if (x >= 312 * scale && top != 1) shown.bars_plain = false;
      }
    }
    if (h == kOverlayMaxHeight) {
      for (int x = 0; x < kBackBufferWidth; ++x) {
        shown.scroller_row.push_back(pixel(x * scale, (kBackBufferHeight - 5) * scale));
      }
    }
    shown_.push_back(shown);
  }

  std::vector<int> Heights() const {
    std::vector<int> heights;
    for (const ShownFrame& f : shown_) heights.push_back(f.height);
    return heights;
  }

  // Index of the first shown frame with the given height, from `from` on.
  std::size_t FirstWithHeight(int height, std::size_t from = 0) const {
    for (std::size_t i = from; i < shown_.size(); ++i) {
      if (shown_[i].height == height) return i;
    }
    return shown_.size();
  }

  // Alt-F4 before display frame `frame` ends the run through the exit sequence, which
  // releases the display; the clock limit only guards against a run that never ends.
  void EndAt(std::uint64_t frame) {
    backend_.AddInput(frame, HeadlessInput::kAltF4);
    backend_.SetTickLimit(frame + 100);
  }

  HeadlessBackend backend_;
  std::vector<ShownFrame> shown_;
};

TEST_F(OverlayRun, SpaceSlidesTheBarsInAndOutOfTheShownPicture) {
  backend_.AddInput(20, HeadlessInput::kSpace);
  backend_.AddInput(25, HeadlessInput::kSpace);  // still opening: ignored
  backend_.AddInput(120, HeadlessInput::kSpace);
  EndAt(150);
  ASSERT_TRUE(RunIntro(backend_, "\"intro\" -nos").exited);

  const std::size_t opened = FirstWithHeight(1);
  ASSERT_LT(opened, shown_.size());
  const std::size_t closing = FirstWithHeight(9, opened + 10);
  ASSERT_LT(closing + 9, shown_.size());
  std::vector<int> expected(shown_.size(), 0);
  for (std::size_t i = opened; i < closing; ++i) {
    expected[i] = std::min<int>(static_cast<int>(i - opened) + 1, 10);
  }
  for (int k = 0; k < 9; ++k) expected[closing + k] = 9 - k;
  EXPECT_EQ(Heights(), expected);

  for (std::size_t i = 0; i < shown_.size(); ++i) {
    EXPECT_TRUE(shown_[i].bars_plain) << "frame " << i;
  }
  // The credits line moves one pixel to the left per shown frame while the bars are open.
  int moving = 0;
  for (std::size_t i = opened + 10; i + 1 < closing; ++i) {
    const auto& now = shown_[i].scroller_row;
    const auto& next = shown_[i + 1].scroller_row;
    ASSERT_TRUE(std::equal(now.begin() + 1, now.end(), next.begin())) << "frame " << i;
    moving += now != next;
  }
  EXPECT_GT(moving, 0);
}

TEST_F(OverlayRun, StatusLineShowsModeRateAndTheSceneDebugValue) {
  backend_.AddInput(2, HeadlessInput::kSpace);
  EndAt(200);
  ASSERT_TRUE(RunIntro(backend_, "\"intro\" -nos").exited);

  std::vector<std::uint32_t> debug_values;
  for (const ShownFrame& f : shown_) {
    if (!f.enabled) continue;
    ASSERT_EQ(f.status.size(), 39u) << f.status;
    EXPECT_EQ(f.status.substr(0, 16), " V1.8 320X240X8 ");
    EXPECT_EQ(f.status.substr(19, 10), " FPS      ");
    debug_values.push_back(static_cast<std::uint32_t>(std::stoul(f.status.substr(29))));
  }
  ASSERT_GE(debug_values.size(), 130u);
  // The scene stores four times its tag path index: 0, 4, ... 252, then 0 again.
  for (std::size_t i = 1; i < debug_values.size(); ++i) {
    ASSERT_EQ(debug_values[i], (debug_values[i - 1] + 4) % 256) << "frame " << i;
  }
  // The rate shown is the display's last three digits (the measured rate plus one).
  EXPECT_EQ(shown_.back().status.substr(16, 3), std::string(g_display.digit_buffer + 7, 3));
  EXPECT_NE(shown_.back().status.substr(16, 3), "000");
}

TEST_F(OverlayRun, ExitRequestSlidesOpenBarsOutDuringTheFade) {
  backend_.AddInput(10, HeadlessInput::kSpace);
  backend_.AddInput(40, HeadlessInput::kEscape);
  backend_.AddInput(60, HeadlessInput::kSpace);  // during the exit: ignored
  EndAt(120);
  ASSERT_TRUE(RunIntro(backend_, "\"intro\" -nos").exited);

  const std::size_t open = FirstWithHeight(10);
  const std::size_t closing = FirstWithHeight(9, open);
  ASSERT_LT(closing + 9, shown_.size());
  for (int k = 0; k < 9; ++k) {
    EXPECT_EQ(shown_[closing + k].height, 9 - k);
    EXPECT_EQ(shown_[closing + k].exit_state, 1) << "closes because of the exit request";
  }
  for (std::size_t i = closing + 9; i < shown_.size(); ++i) {
    ASSERT_EQ(shown_[i].height, 0) << "frame " << i;
  }
}

TEST_F(OverlayRun, DoubledModeShowsTheBarsTwiceAsHigh) {
  backend_.RefuseMode(320, 240);
  backend_.AddInput(2, HeadlessInput::kSpace);
  EndAt(40);
  ASSERT_TRUE(RunIntro(backend_, "\"intro\" -nos").exited);
  ASSERT_EQ(backend_.mode_width(), 640);
  ASSERT_EQ(shown_.back().height, 10);
  EXPECT_EQ(shown_.back().status.substr(0, 16), " V1.8 640X480X8 ");
  for (const ShownFrame& f : shown_) EXPECT_TRUE(f.bars_plain);
}

}  // namespace
