// Finds the stretches of a recorded 16-bit sound stream that repeat, sample for sample, what
// played exactly one sound buffer earlier. That is what a half sounds like when the streaming
// thread did not refill it before the play cursor came back to it: its old contents play again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class StaleRuns {
 public:
  struct Run {
    std::uint64_t start;   // first repeated sample, counted from the start of the stream
    std::uint64_t length;  // repeated samples
  };

  // `period`: samples in one sound buffer (all channels). A repeat counts once it lasts at
  // least `min_length` samples and is not constant (silence repeats itself by nature).
  StaleRuns(std::size_t period, std::size_t min_length);

  void Feed(const std::int16_t* samples, std::size_t count);
  // Ends a repeat that reaches the end of the stream.
  void Finish();

  const std::vector<Run>& runs() const { return runs_; }
  std::uint64_t samples_seen() const { return position_; }

 private:
  void CloseRun();

  std::vector<std::int16_t> history_;  // the last `period` samples, a ring
  std::size_t min_length_;
  std::uint64_t position_ = 0;
  std::uint64_t run_start_ = 0;
  std::uint64_t run_length_ = 0;
  std::int16_t run_first_ = 0;
  bool run_varies_ = false;
  std::vector<Run> runs_;
};
