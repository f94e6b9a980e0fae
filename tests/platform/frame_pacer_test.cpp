// The Windows build's frame pacing on simulated displays: whatever the display's blanks do,
// frames come at 60 per second at most, and a display that refreshes at about 60 Hz gets one
// frame per blank.
#include "platform/windows/frame_pacer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

constexpr std::int64_t kSecond = 1'000'000;

struct Display {
  const char* name;
  std::int64_t blank_period_us;  // 0: the wait returns at once (Wine)
};

// The next blank at or after `t` (or `t` itself without blanks).
std::int64_t NextBlank(const Display& display, std::int64_t t) {
  if (display.blank_period_us == 0) return t;
  return (t + display.blank_period_us - 1) / display.blank_period_us * display.blank_period_us;
}

// Runs frames for `duration` the way the display code does (work, then the paced wait) and
// returns when each frame was shown. `work_us(n)` is the time frame n takes to draw.
template <typename Work>
std::vector<std::int64_t> ShowFrames(const Display& display, std::int64_t duration, Work work_us) {
  FramePacer pacer;
  std::vector<std::int64_t> shown;
  std::int64_t t = 0;
  for (int n = 0; t < duration; ++n) {
    t = NextBlank(display, t);
    if (const std::int64_t hold = pacer.AfterBlank(t); hold != 0) {
      t = NextBlank(display, hold);
      pacer.Held();
    }
    shown.push_back(t);
    t += work_us(n);
  }
  return shown;
}

std::int64_t ShortestGap(const std::vector<std::int64_t>& shown) {
  std::int64_t shortest = kSecond;
  for (std::size_t i = 1; i < shown.size(); ++i) {
    shortest = std::min(shortest, shown[i] - shown[i - 1]);
  }
  return shortest;
}

TEST(FramePacer, SixtyPerSecondWhateverTheDisplay) {
  const Display displays[] = {
      {"no blanks (Wine)", 0},   {"75 Hz", kSecond / 75},   {"120 Hz", kSecond / 120},
      {"144 Hz", kSecond / 144}, {"240 Hz", kSecond / 240}, {"85 Hz", kSecond / 85},
  };
  for (const Display& display : displays) {
    const auto shown = ShowFrames(display, 10 * kSecond, [](int) { return 3'000; });
    EXPECT_NEAR(static_cast<double>(shown.size()), 600.0, 12.0) << display.name;
    // Never faster than 60 per second over any stretch of 60 frames.
    std::int64_t shortest_stretch = 10 * kSecond;
    for (std::size_t i = 60; i < shown.size(); ++i) {
      shortest_stretch = std::min(shortest_stretch, shown[i] - shown[i - 60]);
    }
    EXPECT_GE(shortest_stretch, kSecond - 60 * FramePacer::kOnTimeUs) << display.name;
  }
}

TEST(FramePacer, DisplaysAtAboutSixtyHertzGetAFrameEveryBlank) {
  const Display displays[] = {
      {"60 Hz", kSecond / 60}, {"59.94 Hz", 16'683}, {"60.05 Hz", 16'653}, {"50 Hz", kSecond / 50}};
  for (const Display& display : displays) {
    const auto shown = ShowFrames(display, 30 * kSecond, [](int) { return 5'000; });
    for (std::size_t i = 1; i < shown.size(); ++i) {
      ASSERT_EQ(shown[i] - shown[i - 1], display.blank_period_us)
          << display.name << ": frame " << i << " skipped a blank";
    }
  }
}

TEST(FramePacer, SlowFramesAreNotMadeUpForWithABurst) {
  // Frame 100 takes a fifth of a second; the frames after it keep their distance.
  const auto shown = ShowFrames(Display{"no blanks", 0}, 5 * kSecond,
                                [](int n) { return n == 100 ? kSecond / 5 : std::int64_t{3'000}; });
  EXPECT_GE(ShortestGap(shown), FramePacer::kPeriodUs - FramePacer::kOnTimeUs);
  // Frames slower than 60 per second go as fast as they can, unheld.
  const auto slow = ShowFrames(Display{"no blanks", 0}, 5 * kSecond, [](int) { return 25'000; });
  EXPECT_EQ(ShortestGap(slow), 25'000);
}

}  // namespace
