// How presented frames are held to the intro's 60 per second on any screen: on the first
// refresh at or after each 1/60 s slot where the screen's refreshes can be waited for, on the
// slot's time where they cannot. Plain arithmetic on one steady clock in microseconds, so that
// simulated displays can check it; the SDL backend and the Windows build's DirectDraw wrapper
// both pace with it.
#pragma once

#include <cstdint>
#include <string>

// A performance counter's reading, `frequency` counts a second, in microseconds: the one clock
// every backend's pacing runs on, without overflow for any uptime.
std::int64_t CounterUs(std::int64_t counter, std::int64_t frequency);

// A screen as the pacing sees it. Times are microseconds on one steady clock.
class PacedScreen {
 public:
  virtual std::int64_t Now() = 0;
  // Waits for the screen's next refresh, the held picture staying on it; returns when it came.
  virtual std::int64_t WaitRefresh() = 0;
  virtual void SleepUntil(std::int64_t time) = 0;

 protected:
  ~PacedScreen() = default;
};

// Where a frame handed over after the pacing's wait reaches the screen.
enum class Landing {
  kAtRefresh,    // on the refresh the last wait returned on (a copy right after a blank began)
  kNextRefresh,  // on the refresh after the last one (a vsync'd present waits for it itself)
  kClock,        // no refreshes to wait for: at the slot's time
};

class FramePacer {
 public:
  static constexpr std::int64_t kPeriodUs = 1'000'000 / 60;
  // A frame landing this close to its slot, before or after, is on time: the slots then follow
  // the display's own refreshes, so a display at about 60 Hz gets one frame every refresh.
  static constexpr std::int64_t kOnTimeUs = 1'000;
  // A refresh wait that returns sooner than this after the last refresh did not wait at all.
  static constexpr std::int64_t kInstantUs = 500;

  explicit FramePacer(Landing landing) : landing_(landing) {}
  void SetLanding(Landing landing) { landing_ = landing; }
  Landing landing() const { return landing_; }
  // kNextRefresh: the time from one refresh to the next.
  void SetRefreshPeriod(std::int64_t period_us) { period_us_ = period_us; }
  // kNextRefresh: a present returned at `time`, on a refresh.
  void Refreshed(std::int64_t time) { last_refresh_ = time; }

  // Holds the picture on the screen until the next frame may go: until the first refresh at or
  // after the frame's slot, or until the slot's time on the clock and wherever the refresh wait
  // returns at once. Returns when the next frame lands. Main thread only.
  std::int64_t Hold(PacedScreen& screen);

 private:
  bool TooEarly(std::int64_t lands) const { return lands < due_ - kOnTimeUs; }
  std::int64_t Land(std::int64_t lands);
  std::int64_t LandOnSlot(PacedScreen& screen);

  Landing landing_;
  bool started_ = false;
  std::int64_t due_ = 0;                // start of the next frame's slot
  std::int64_t last_refresh_ = 0;       // when the latest refresh came
  std::int64_t period_us_ = kPeriodUs;  // kNextRefresh: time between refreshes
};

// Watches the refreshes that a vsync'd present gives and tells when they cannot be the
// display's: they come at once, or much faster or slower than its reported rate.
class RefreshWatch {
 public:
  static constexpr int kWindow = 30;  // intervals judged together, by their median

  explicit RefreshWatch(int reported_hz = 60);
  // Notes a refresh at `time`, after a present or wait that blocked for `waited_us`. Returns
  // true when the latest window shows a lie.
  bool Refresh(std::int64_t time, std::int64_t waited_us);
  // The median interval of the latest window, or the reported rate's until one is complete.
  std::int64_t PeriodUs() const { return period_us_; }
  // What the lie was ("vsync returned at once", "vsync ran at 240 Hz, not 144 Hz").
  const std::string& Lie() const { return lie_; }

 private:
  int reported_hz_;
  std::int64_t reported_period_us_;
  std::int64_t period_us_;
  std::int64_t last_ = -1;
  int count_ = 0;
  std::int64_t intervals_[kWindow] = {};
  std::int64_t waits_[kWindow] = {};
  std::string lie_;
};

// The least and the most refreshes a frame stays on a display of `refresh_hz` under
// FramePacer's rule (as on an ideal display with vsync).
struct Cadence {
  int least;
  int most;
};
Cadence CadenceAt(double refresh_hz);

// The pacing of a backend whose present can wait for the monitor (a renderer's vsync): the
// choice between vsync and the 60 Hz clock, the holding of frames, and the watch over a vsync
// that lies, which hands the frames back to the clock. Main thread only.
class PresentPacing {
 public:
  // Below this rate the 60 Hz clock paces the frames even where vsync is offered.
  static constexpr int kVsyncMinHz = 59;

  // Chooses for a display refreshing at `refresh_hz` (0: unknown) whose renderer does or does
  // not offer vsync. Returns whether the renderer's vsync is to be used.
  bool Start(int refresh_hz, bool vsync_offered);
  bool Vsync() const { return pacer_.landing() == Landing::kNextRefresh; }
  // Before a new frame's present. `screen`'s refresh wait presents the held picture again.
  // Returns true when the wait showed that vsync lies: the clock paces from then on, and the
  // caller turns vsync off.
  bool Hold(PacedScreen& screen);
  // After every present outside Hold, with the times it was called and returned; returns as
  // Hold does.
  bool Presented(std::int64_t called, std::int64_t returned);
  // The cadence in use, for the trace: "vsync at 144 Hz, each frame for 2 or 3 refreshes",
  // "60 Hz clock (display refreshes at 50 Hz)".
  const std::string& Description() const { return description_; }

 private:
  bool Watch(std::int64_t time, std::int64_t waited_us);

  FramePacer pacer_{Landing::kClock};
  RefreshWatch watch_;
  std::string description_ = "60 Hz clock";
};
