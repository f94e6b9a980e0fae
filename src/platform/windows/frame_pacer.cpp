#include "platform/windows/frame_pacer.h"

std::int64_t FramePacer::AfterBlank(std::int64_t now) {
  if (!started_) {
    started_ = true;
    due_ = now + kPeriodUs;
    return 0;
  }
  if (now < due_ - kOnTimeUs) return due_;  // too early for 60 Hz: a faster display, or none
  if (now - due_ > kPeriodUs) {
    due_ = now + kPeriodUs;  // more than a frame behind: start afresh rather than catch up
  } else if (now - due_ < kOnTimeUs) {
    due_ = now + kPeriodUs;  // on time: follow the display's own blanks
  } else {
    due_ += kPeriodUs;  // late by part of a frame (a faster display's blank): keep the slots
  }
  return 0;
}

void FramePacer::Held() {
  due_ += kPeriodUs;
}
