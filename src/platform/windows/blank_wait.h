// The DirectDraw wrapper's waiting (paced_ddraw.cpp) apart from the system's headers, so that
// simulated displays can check it: the performance counter read as microseconds, sleeps in whole
// milliseconds, and the system's vertical-blank wait as the pacing's refreshes.
#pragma once

#include <cstdint>

#include "platform/portable/frame_pacing.h"

// The system calls the waiting rests on.
class BlankWaitSystem {
 public:
  virtual std::int64_t Counter() = 0;    // QueryPerformanceCounter
  virtual std::int64_t Frequency() = 0;  // QueryPerformanceFrequency: counts in a second
  // Sleep: at least `ms` milliseconds on the 1 ms timer (see WinMain); 0 yields.
  virtual void Sleep(std::uint32_t ms) = 0;
  // IDirectDraw::WaitForVerticalBlank with the caller's flags; returns its HRESULT.
  virtual std::int32_t WaitForVerticalBlank() = 0;

 protected:
  ~BlankWaitSystem() = default;
};

// Holds frames to 60 per second on the system's blank waits (FramePacer, each copy landing on the
// refresh whose blank the wait returned at): the blanks until the frame's slot is reached, and
// where they come at once (Wine) the slot's time instead. Main thread only.
class BlankWaitPacing {
 public:
  // Returns when the next frame may be copied, with the last blank wait's result.
  std::int32_t Hold(BlankWaitSystem& system);

 private:
  FramePacer pacer_{Landing::kAtRefresh};
};
