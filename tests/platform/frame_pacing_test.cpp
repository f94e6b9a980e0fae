// Frame pacing on simulated displays: whatever the display's refresh rate, the intro advances
// 60 frames a second, every frame reaches the screen on a refresh (never between two, where it
// would tear), and each stays for at least as many refreshes as the rate allows. A display
// whose vsync lies hands the frames to the 60 Hz clock.
#include "platform/portable/frame_pacing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/windows/blank_wait.h"

namespace {

constexpr std::int64_t kSecond = 1'000'000;
constexpr std::int64_t kRun = 10 * kSecond;

// A display refreshing at `actual_hz` (0: its waits return at once). A present with vsync, or a
// refresh wait, lasts until the next refresh; time otherwise passes only by drawing and sleeping.
class SimulatedDisplay final : public PacedScreen {
 public:
  explicit SimulatedDisplay(double actual_hz) : hz_(actual_hz) {}

  std::int64_t Now() override { return now_; }
  std::int64_t WaitRefresh() override { return now_ = NextRefresh(now_); }
  void SleepUntil(std::int64_t time) override {
    ++sleeps_;
    now_ = std::max(now_, time);
  }
  std::int64_t Present(bool vsync) { return vsync ? WaitRefresh() : now_; }
  void Draw(std::int64_t us) { now_ += us; }

  // The number of the refresh at `time`, or -1 when no refresh comes then.
  std::int64_t RefreshAt(std::int64_t time) const {
    if (hz_ == 0) return -1;
    const std::int64_t k = std::llround(time * hz_ / 1e6);
    return RefreshTime(k) == time ? k : -1;
  }
  int sleeps() const { return sleeps_; }

 private:
  std::int64_t RefreshTime(std::int64_t k) const { return std::llround(k * 1e6 / hz_); }
  std::int64_t NextRefresh(std::int64_t t) const {
    if (hz_ == 0) return t;
    std::int64_t k = static_cast<std::int64_t>(t * hz_ / 1e6);
    while (RefreshTime(k) <= t) ++k;
    return RefreshTime(k);
  }

  double hz_;
  std::int64_t now_ = 0;
  int sleeps_ = 0;
};

// The held picture presented again, as the SDL backend's refresh wait does.
class Represent final : public PacedScreen {
 public:
  Represent(SimulatedDisplay& display, const bool& vsync) : display_(display), vsync_(vsync) {}
  std::int64_t Now() override { return display_.Now(); }
  std::int64_t WaitRefresh() override { return display_.Present(vsync_); }
  void SleepUntil(std::int64_t time) override { display_.SleepUntil(time); }

 private:
  SimulatedDisplay& display_;
  const bool& vsync_;
};

struct Frames {
  std::vector<std::int64_t> landed;  // when each new frame reached the screen
  std::string description;           // the pacing in use at the end
};

// The SDL backend's loop: draw, hold, present the new frame; vsync off once pacing says so.
Frames RunWithPresents(SimulatedDisplay& display, int reported_hz,
                       std::int64_t (*draw_us)(int frame)) {
  PresentPacing pacing;
  bool vsync = pacing.Start(reported_hz, true);
  Represent screen(display, vsync);
  Frames run;
  for (int frame = 0; display.Now() < kRun; ++frame) {
    display.Draw(draw_us(frame));
    if (pacing.Hold(screen)) vsync = false;
    const std::int64_t called = display.Now();
    run.landed.push_back(display.Present(vsync));
    if (pacing.Presented(called, run.landed.back())) vsync = false;
  }
  run.description = pacing.Description();
  return run;
}

// The Windows build's system calls on a simulated display: a performance counter at the ACPI
// timer's odd frequency, Sleep waking on the 1 ms timer tick after the time asked for, a yield
// taking 20 us. Every sleep and yield counts as one of the display's sleeps.
class SimulatedSystem final : public BlankWaitSystem {
 public:
  static constexpr std::int64_t kFrequency = 3'579'545;

  explicit SimulatedSystem(SimulatedDisplay& display) : display_(display) {}
  std::int64_t Counter() override { return display_.Now() * kFrequency / kSecond; }
  std::int64_t Frequency() override { return kFrequency; }
  void Sleep(std::uint32_t ms) override {
    const std::int64_t now = display_.Now();
    display_.SleepUntil(ms == 0 ? now + 20 : (now / 1'000 + ms + 1) * 1'000);
  }
  std::int32_t WaitForVerticalBlank() override {
    display_.WaitRefresh();
    return 0;
  }

 private:
  SimulatedDisplay& display_;
};

// The Windows build's loop: draw, hold on the system's blank wait, copy right after it.
Frames RunWithBlankWaits(SimulatedDisplay& display, std::int64_t (*draw_us)(int frame)) {
  BlankWaitPacing pacing;
  SimulatedSystem system(display);
  Frames run;
  for (int frame = 0; display.Now() < kRun; ++frame) {
    display.Draw(draw_us(frame));
    EXPECT_EQ(pacing.Hold(system), 0);
    run.landed.push_back(display.Now());
  }
  return run;
}

std::int64_t Quick(int) {
  return 3'000;
}
std::int64_t SlowerThanARefresh(int) {
  return 5'000;
}
std::int64_t OneSlowFrame(int frame) {
  return frame == 100 ? kSecond / 5 : 2'000;
}

struct Display {
  const char* name;
  double hz;
  std::int64_t (*draw_us)(int frame);
  int late_slots = 0;   // 60 Hz slots that one late frame takes from the run
  int late_frame = -1;  // that frame, held on the screen as long as it takes
};

const Display kDisplays[] = {
    {"59.94 Hz", 59.94, Quick},
    {"60 Hz", 60, Quick},
    {"75 Hz", 75, Quick},
    {"120 Hz", 120, Quick},
    {"144 Hz", 144, Quick},
    {"165 Hz", 165, Quick},
    {"240 Hz", 240, Quick},
    {"240 Hz, frames drawn slower than a refresh", 240, SlowerThanARefresh},
    {"144 Hz, one frame a fifth of a second late", 144, OneSlowFrame, 11, 100},
};

// Checks a run on an honest display: the frame count, every frame on a refresh, and each frame
// held for the rate's cadence (CadenceAt), but the late one, held at most until the frame after
// it is drawn. Returns the least and most refreshes a frame stayed.
Cadence CheckOnRefreshes(const Display& display, const SimulatedDisplay& screen,
                         const Frames& run) {
  EXPECT_NEAR(static_cast<double>(run.landed.size()), 600.0 - display.late_slots, 1.0)
      << display.name;
  EXPECT_EQ(screen.sleeps(), 0) << display.name << ": the clock stood in for the display";
  Cadence cadence{INT_MAX, 0};
  std::int64_t previous = -1;
  for (std::size_t i = 0; i < run.landed.size(); ++i) {
    const std::int64_t refresh = screen.RefreshAt(run.landed[i]);
    EXPECT_GE(refresh, 0) << display.name << ": frame " << i << " landed between refreshes at "
                          << run.landed[i] << " us";
    if (refresh < 0) break;
    const int stayed = static_cast<int>(refresh - previous);
    if (static_cast<int>(i) == display.late_frame) {
      const double late_refreshes = display.draw_us(display.late_frame) * display.hz / kSecond;
      EXPECT_LE(stayed, static_cast<int>(std::ceil(late_refreshes)) + 1)
          << display.name << ": the late frame " << i;
    } else if (previous >= 0 && i > 1) {
      cadence.least = std::min(cadence.least, stayed);
      cadence.most = std::max(cadence.most, stayed);
    }
    previous = refresh;
  }
  const Cadence expected = CadenceAt(display.hz);
  EXPECT_EQ(cadence.least, expected.least) << display.name << ": fewest refreshes a frame";
  EXPECT_EQ(cadence.most, expected.most) << display.name << ": most refreshes a frame";
  return cadence;
}

TEST(FramePacing, SixtyFramesASecondOnEveryRefreshRateWithVsync) {
  std::printf("display: refreshes per frame, frames in 10 s (vsync'd presents)\n");
  for (const Display& display : kDisplays) {
    SimulatedDisplay screen(display.hz);
    const Frames run =
        RunWithPresents(screen, static_cast<int>(std::lround(display.hz)), display.draw_us);
    EXPECT_EQ(run.description.rfind("vsync at ", 0), 0u) << display.name << ": " << run.description;
    const Cadence cadence = CheckOnRefreshes(display, screen, run);
    std::printf("  %s: %d to %d, %zu frames\n", display.name, cadence.least, cadence.most,
                run.landed.size());
  }
}

TEST(FramePacing, SixtyFramesASecondOnEveryRefreshRateWithBlankWaits) {
  std::printf("display: refreshes per frame, frames in 10 s (the Windows build's blank waits)\n");
  for (const Display& display : kDisplays) {
    SimulatedDisplay screen(display.hz);
    const Frames run = RunWithBlankWaits(screen, display.draw_us);
    const Cadence cadence = CheckOnRefreshes(display, screen, run);
    std::printf("  %s: %d to %d, %zu frames\n", display.name, cadence.least, cadence.most,
                run.landed.size());
  }
}

// The refresh counts of the intended cadences: 120 Hz exactly two, 144 Hz two or three, 75 Hz
// one or two; these also name the cadence in the trace.
// The counter in microseconds: truncated, and exact where counter * 1'000'000 would overflow.
TEST(FramePacing, CounterInMicroseconds) {
  struct Case {
    std::int64_t counter;
    std::int64_t frequency;
    std::int64_t us;
  };
  const Case cases[] = {
      {0, 10'000'000, 0},
      {15, 10'000'000, 1},
      {3'579'545, 3'579'545, 1'000'000},
      {1'000'000'007, 1'000'000'000, 1'000'000},
      // A year of uptime on a 1 GHz counter, then ten years on a 10 MHz one.
      {31'536'000'000'000'123, 1'000'000'000, 31'536'000'000'000},
      {3'153'600'000'000'019, 10'000'000, 315'360'000'000'001},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CounterUs(c.counter, c.frequency), c.us) << c.counter << " at " << c.frequency;
  }
}

TEST(FramePacing, CadenceOfEachRate) {
  struct Case {
    double hz;
    int least;
    int most;
  };
  const Case cases[] = {{59.94, 1, 1}, {60, 1, 1},  {75, 1, 2},  {120, 2, 2},
                        {144, 2, 3},   {165, 2, 3}, {240, 4, 4}, {50, 1, 1}};
  for (const Case& c : cases) {
    const Cadence cadence = CadenceAt(c.hz);
    EXPECT_EQ(cadence.least, c.least) << c.hz << " Hz";
    EXPECT_EQ(cadence.most, c.most) << c.hz << " Hz";
  }
}

// Vsync that returns at once, or runs far from the reported rate, is noticed and the 60 Hz
// clock takes over: still 600 frames in ten seconds, never a burst.
TEST(FramePacing, AVsyncThatLiesHandsTheFramesToTheClock) {
  struct Liar {
    const char* name;
    double actual_hz;
    int reported_hz;
    const char* lie;
  };
  const Liar liars[] = {
      {"returns at once", 0, 60, "60 Hz clock (vsync returned at once)"},
      {"runs at 240 Hz, says 144 Hz", 240, 144, "60 Hz clock (vsync ran at 240 Hz, not 144 Hz)"},
      {"runs at 60 Hz, says 144 Hz", 60, 144, "60 Hz clock (vsync ran at 60 Hz, not 144 Hz)"},
  };
  for (const Liar& liar : liars) {
    SimulatedDisplay screen(liar.actual_hz);
    const Frames run = RunWithPresents(screen, liar.reported_hz, Quick);
    EXPECT_EQ(run.description, liar.lie) << liar.name;
    EXPECT_NEAR(static_cast<double>(run.landed.size()), 600.0, 1.0) << liar.name;
    for (std::size_t i = 120; i < run.landed.size(); ++i) {  // after the switch
      ASSERT_GE(run.landed[i] - run.landed[i - 60], kSecond - FramePacer::kOnTimeUs)
          << liar.name << ": 60 frames up to frame " << i << " came too fast";
    }
  }
}

// The Windows build under Wine: the blank wait returns at once and the slot's time stands in,
// slept for on the 1 ms timer: each frame for one slot, give or take the timer's tick, and a frame
// a fifth of a second late is not made up for with a burst.
TEST(FramePacing, BlankWaitsThatReturnAtOnceKeepTheSlots) {
  const Display liars[] = {
      {"returns at once", 0, Quick},
      {"returns at once, one frame a fifth of a second late", 0, OneSlowFrame, 11, 100},
  };
  for (const Display& liar : liars) {
    SimulatedDisplay screen(liar.hz);
    const Frames run = RunWithBlankWaits(screen, liar.draw_us);
    EXPECT_NEAR(static_cast<double>(run.landed.size()), 600.0 - liar.late_slots, 1.0) << liar.name;
    std::int64_t least = INT64_MAX, most = 0;
    for (std::size_t i = 1; i < run.landed.size(); ++i) {
      if (static_cast<int>(i) == liar.late_frame) continue;
      least = std::min(least, run.landed[i] - run.landed[i - 1]);
      most = std::max(most, run.landed[i] - run.landed[i - 1]);
    }
    EXPECT_GE(least, FramePacer::kPeriodUs - FramePacer::kOnTimeUs) << liar.name;
    EXPECT_LE(most, FramePacer::kPeriodUs + FramePacer::kOnTimeUs) << liar.name;
    std::printf("  blank wait %s: %lld to %lld us a frame, %zu frames\n", liar.name,
                static_cast<long long>(least), static_cast<long long>(most), run.landed.size());
  }
}

TEST(FramePacing, TheChoiceOfPacing) {
  struct Case {
    int hz;
    bool offered;
    bool vsync;
    const char* description;
  };
  const Case cases[] = {
      {60, true, true, "vsync at 60 Hz, each frame for 1 refresh"},
      {59, true, true, "vsync at 59 Hz, each frame for 1 refresh"},
      {120, true, true, "vsync at 120 Hz, each frame for 2 refreshes"},
      {144, true, true, "vsync at 144 Hz, each frame for 2 or 3 refreshes"},
      {58, true, false, "60 Hz clock (display refreshes at 58 Hz)"},
      {0, true, false, "60 Hz clock (display refresh rate unknown)"},
      {144, false, false,
       "60 Hz clock (display refreshes at 144 Hz, the renderer offers no vsync)"},
  };
  for (const Case& c : cases) {
    PresentPacing pacing;
    EXPECT_EQ(pacing.Start(c.hz, c.offered), c.vsync) << c.hz << " Hz";
    EXPECT_EQ(pacing.Description(), c.description);
  }
}

}  // namespace
