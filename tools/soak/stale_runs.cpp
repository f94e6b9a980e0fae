/*
 * Feed compares each sample with the one a period earlier, kept in the ring, and grows a run while
 * they match; CloseRun keeps only runs long enough and not constant.
 */
#include "stale_runs.h"

StaleRuns::StaleRuns(std::size_t period, std::size_t min_length)
    : history_(period), min_length_(min_length) {}

void StaleRuns::Feed(const std::int16_t* samples, std::size_t count) {
  const std::size_t period = history_.size();
  for (std::size_t i = 0; i < count; ++i, ++position_) {
    const std::int16_t sample = samples[i];
    std::int16_t& earlier = history_[position_ % period];
    // No match is possible during the first period, before the ring holds real history.
    if (position_ >= period && sample == earlier) {
      if (run_length_ == 0) {
        run_start_ = position_;
        run_first_ = sample;
        run_varies_ = false;
      }
      ++run_length_;
      run_varies_ |= sample != run_first_;
    } else {
      CloseRun();
    }
    earlier = sample;
  }
}

void StaleRuns::Finish() {
  CloseRun();
}

void StaleRuns::CloseRun() {
  if (run_length_ >= min_length_ && run_varies_) runs_.push_back({run_start_, run_length_});
  run_length_ = 0;
}
