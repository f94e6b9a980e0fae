// Holds presented frames to 60 per second on top of the system's vertical-blank wait, which
// under Wine returns at once and on a real display follows its refresh rate. Plain arithmetic
// on a steady clock in microseconds, so that it can be checked anywhere.
#pragma once

#include <cstdint>

class FramePacer {
 public:
  static constexpr std::int64_t kPeriodUs = 1'000'000 / 60;
  // A blank that comes this close to the frame's 60 Hz slot belongs to a display running at
  // (about) 60 Hz: the pacing then follows the display instead of the clock.
  static constexpr std::int64_t kOnTimeUs = 1'000;

  // Called when the system's vertical-blank wait returned at `now`. Returns the time until
  // which the frame must be held back, then to wait for a blank once more and call Held; or 0
  // when the frame may go at once.
  std::int64_t AfterBlank(std::int64_t now);
  // Called when the second wait of a held frame returned.
  void Held();

 private:
  bool started_ = false;
  std::int64_t due_ = 0;  // start of the next frame's 60 Hz slot
};
