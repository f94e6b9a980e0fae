#include "platform/windows/blank_wait.h"

namespace {

// The system's calls as a screen for FramePacer.
class SystemBlanks final : public PacedScreen {
 public:
  explicit SystemBlanks(BlankWaitSystem& system)
      : system_(system), frequency_(system.Frequency()) {}

  std::int64_t Now() override { return CounterUs(system_.Counter(), frequency_); }
  // The copy that follows a blank's start lands on that refresh.
  std::int64_t WaitRefresh() override {
    result = system_.WaitForVerticalBlank();
    return Now();
  }
  // Sleeps in whole milliseconds while more than two are left, then yields until the time has
  // come.
  void SleepUntil(std::int64_t until) override {
    for (std::int64_t left = until - Now(); left > 0; left = until - Now()) {
      system_.Sleep(left > 2'000 ? static_cast<std::uint32_t>(left / 1'000 - 1) : 0);
    }
  }

  std::int32_t result = 0;

 private:
  BlankWaitSystem& system_;
  std::int64_t frequency_;
};

}  // namespace

std::int32_t BlankWaitPacing::Hold(BlankWaitSystem& system) {
  SystemBlanks blanks(system);
  pacer_.Hold(blanks);
  return blanks.result;
}
