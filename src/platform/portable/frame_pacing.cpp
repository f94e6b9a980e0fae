/*
 * Decides when each present should land: on a clock slot, on the first refresh after now, or on a
 * refresh waited for, keeping a schedule of slots in due_. RefreshWatch gathers windows of refresh
 * intervals and wait lengths and judges whether the display's reported rate holds. PresentPacing
 * joins them: Start chooses vsync or the clock, Hold sends each refresh wait through the watch,
 * and Presented feeds the pacer and the watch, switching to the clock once the watch reports a
 * lie. CadenceAt replays the pacer against an ideal display to tell how many refreshes each frame
 * stays on screen.
 */
#include "platform/portable/frame_pacing.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

// Splitting off whole seconds keeps counter * 1'000'000 from overflowing: counter 25'000'000 at
// frequency 10'000'000 gives 2'000'000 + 500'000 = 2'500'000 us.
std::int64_t CounterUs(std::int64_t counter, std::int64_t frequency) {
  return counter / frequency * 1'000'000 + counter % frequency * 1'000'000 / frequency;
}

// Returns the time the present is expected to land.
std::int64_t FramePacer::Hold(PacedScreen& screen) {
  bool waited = false;  // a refresh wait has returned during this hold
  for (;;) {
    if (landing_ == Landing::kClock) return LandOnSlot(screen);
    if (landing_ == Landing::kNextRefresh) {
      // The present lands on the first refresh after now (later than the one after the last
      // refresh when drawing the frame took longer than a refresh).
      const std::int64_t since = std::max<std::int64_t>(0, screen.Now() - last_refresh_);
      // With last_refresh_ 1000, period_us_ 16667 and now 20000, since is 19000 and the present
      // lands at 1000 + 16667 * 2 = 34334.
      const std::int64_t lands = last_refresh_ + period_us_ * (since / period_us_ + 1);
      if (!started_ || !TooEarly(lands)) return Land(lands);
    } else if (waited && (!started_ || !TooEarly(last_refresh_))) {
      return Land(last_refresh_);
    }
    // A wait that returns within kInstantUs of the previous refresh falls back to the clock slot.
    const std::int64_t previous = last_refresh_;
    last_refresh_ = screen.WaitRefresh();
    // Deliberate: a wait that comes back at once (Wine's) showed no refresh; the slot's time
    // stands in for one.
    if (last_refresh_ - previous < kInstantUs) return LandOnSlot(screen);
    waited = true;
  }
}

// Early calls sleep until the slot; a late or first call lands now.
std::int64_t FramePacer::LandOnSlot(PacedScreen& screen) {
  const std::int64_t now = screen.Now();
  if (started_ && now < due_) {
    screen.SleepUntil(due_);
    return Land(due_);
  }
  return Land(now);
}

// The first landing starts the schedule one kPeriodUs later.
std::int64_t FramePacer::Land(std::int64_t lands) {
  if (!started_) {
    started_ = true;
    due_ = lands + kPeriodUs;
  } else if (lands - due_ > kPeriodUs) {
    due_ = lands + kPeriodUs;  // more than a frame behind: start afresh rather than catch up
  } else if (lands - due_ < kOnTimeUs) {
    due_ = lands + kPeriodUs;  // on time: follow the display's own refreshes
  } else {
    due_ += kPeriodUs;  // late by part of a frame (a faster display's refresh): keep the slots
  }
  return lands;
}

// A nonpositive reported rate counts as 60 Hz; 75 Hz gives a reported period of 13333 us.
RefreshWatch::RefreshWatch(int reported_hz)
    : reported_hz_(reported_hz > 0 ? reported_hz : 60),
      reported_period_us_(1'000'000 / reported_hz_),
      period_us_(reported_period_us_) {}

namespace {

// Sorts a copy, so the window's order is kept; for an even kWindow it takes the upper middle
// value.
std::int64_t Median(const std::int64_t (&values)[RefreshWatch::kWindow]) {
  std::int64_t sorted[RefreshWatch::kWindow];
  std::copy(values, values + RefreshWatch::kWindow, sorted);
  std::nth_element(sorted, sorted + RefreshWatch::kWindow / 2, sorted + RefreshWatch::kWindow);
  return sorted[RefreshWatch::kWindow / 2];
}

}  // namespace

// The first call only records the time. When a window fills, count_ restarts; lie_ is never
// cleared here, so after a lie every filled window returns true and the period stops changing.
bool RefreshWatch::Refresh(std::int64_t time, std::int64_t waited_us) {
  if (last_ >= 0) {
    intervals_[count_] = time - last_;
    waits_[count_++] = waited_us;
  }
  last_ = time;
  if (count_ < kWindow) return false;
  count_ = 0;
  const std::int64_t median = Median(intervals_);
  if (Median(waits_) < FramePacer::kInstantUs) {
    lie_ = "vsync returned at once";
  } else if (median * 3 < reported_period_us_ * 2 || median * 2 > reported_period_us_ * 3) {
    char text[64];
    std::snprintf(text, sizeof text, "vsync ran at %lld Hz, not %d Hz",
                  static_cast<long long>((1'000'000 + median / 2) / median), reported_hz_);
    lie_ = text;
  } else {
    period_us_ = median;
  }
  return !lie_.empty();
}

namespace {

// A display whose refreshes come exactly at its rate and whose presents take no time to draw.
class IdealDisplay final : public PacedScreen {
 public:
  // Refresh k falls at round(k * 1e6 / hz); waiting and presenting each advance one refresh, and
  // sleeping costs nothing.
  explicit IdealDisplay(double hz) : hz_(hz) {}
  std::int64_t Now() override { return RefreshTime(index_); }
  std::int64_t WaitRefresh() override { return RefreshTime(++index_); }
  void SleepUntil(std::int64_t) override {}
  std::int64_t Present() { return RefreshTime(++index_); }
  std::int64_t index() const { return index_; }

 private:
  std::int64_t RefreshTime(std::int64_t k) const { return std::llround(k * 1e6 / hz_); }

  double hz_;
  std::int64_t index_ = 0;
};

}  // namespace

// Runs 300 frames through a kNextRefresh pacer and records the fewest and most refreshes between
// presents, skipping the first 60 frames.
Cadence CadenceAt(double refresh_hz) {
  IdealDisplay display(refresh_hz);
  FramePacer pacer(Landing::kNextRefresh);
  pacer.SetRefreshPeriod(std::llround(1e6 / refresh_hz));
  Cadence cadence{INT_MAX, 0};
  std::int64_t shown_at = 0;
  for (int frame = 0; frame < 300; ++frame) {
    pacer.Hold(display);
    pacer.Refreshed(display.Present());
    const int refreshes = static_cast<int>(display.index() - shown_at);
    shown_at = display.index();
    if (frame < 60) continue;  // settled after a second
    cadence.least = std::min(cadence.least, refreshes);
    cadence.most = std::max(cadence.most, refreshes);
  }
  return cadence;
}

// Replaces the watch, so any earlier lie is forgotten. Vsync needs both a rate of at least
// kVsyncMinHz and the renderer's offer; otherwise the description says why the clock is used.
bool PresentPacing::Start(int refresh_hz, bool vsync_offered) {
  watch_ = RefreshWatch(refresh_hz);
  char text[96];
  if (refresh_hz >= kVsyncMinHz && vsync_offered) {
    pacer_.SetLanding(Landing::kNextRefresh);
    pacer_.SetRefreshPeriod(watch_.PeriodUs());
    const Cadence cadence = CadenceAt(refresh_hz);
    if (cadence.least == cadence.most) {
      std::snprintf(text, sizeof text, "vsync at %d Hz, each frame for %d refresh%s", refresh_hz,
                    cadence.least, cadence.least == 1 ? "" : "es");
    } else {
      std::snprintf(text, sizeof text, "vsync at %d Hz, each frame for %d or %d refreshes",
                    refresh_hz, cadence.least, cadence.most);
    }
  } else {
    pacer_.SetLanding(Landing::kClock);
    if (refresh_hz >= kVsyncMinHz) {
      std::snprintf(text, sizeof text,
                    "60 Hz clock (display refreshes at %d Hz, the renderer offers no vsync)",
                    refresh_hz);
    } else if (refresh_hz > 0) {
      std::snprintf(text, sizeof text, "60 Hz clock (display refreshes at %d Hz)", refresh_hz);
    } else {
      std::snprintf(text, sizeof text, "60 Hz clock (display refresh rate unknown)");
    }
  }
  description_ = text;
  return Vsync();
}

// Before a lie is found, each refresh passes the watch's current period to the pacer.
bool PresentPacing::Watch(std::int64_t time, std::int64_t waited_us) {
  if (!Vsync()) return false;
  if (!watch_.Refresh(time, waited_us)) {
    pacer_.SetRefreshPeriod(watch_.PeriodUs());
    return false;
  }
  pacer_.SetLanding(Landing::kClock);
  description_ = "60 Hz clock (" + watch_.Lie() + ")";
  return true;
}

bool PresentPacing::Hold(PacedScreen& screen) {
  // Every refresh the hold waits for passes the watch on its way to the pacer.
  class Watched final : public PacedScreen {
   public:
    Watched(PacedScreen& screen, PresentPacing& pacing) : screen_(screen), pacing_(pacing) {}
    std::int64_t Now() override { return screen_.Now(); }
    std::int64_t WaitRefresh() override {
      const std::int64_t called = screen_.Now();
      const std::int64_t time = screen_.WaitRefresh();
      // Watch comes first in the expression, so it runs on every wait, and lied stays set once
      // true.
      lied = pacing_.Watch(time, time - called) || lied;
      return time;
    }
    void SleepUntil(std::int64_t time) override { screen_.SleepUntil(time); }
    bool lied = false;

   private:
    PacedScreen& screen_;
    PresentPacing& pacing_;
  } watched(screen, *this);
  pacer_.Hold(watched);
  return watched.lied;
}

// The returned time counts as the refresh the present landed on, and the call's duration as its
// wait.
bool PresentPacing::Presented(std::int64_t called, std::int64_t returned) {
  if (!Vsync()) return false;
  pacer_.Refreshed(returned);
  return Watch(returned, returned - called);
}
