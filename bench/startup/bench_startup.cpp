// The whole intro with music on the headless backend, each figure against a baseline measured
// in the same run:
//   start-up, from IntroMain to the first frame on the screen (display set-up, music loading
//   and start, scene pre-computation), against one frame of the running show timed in the
//   same iteration (goal: start-up under 20 ms);
//   the peak resident set of a whole run (ESC after 10 s, exit fade, exit sequence) against
//   the resident set just before it (goal: peak under 32 MB).
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <string>

#include "assets/scene_assets.h"
#include "platform/resources.h"
#include "sound/player.h"
#include "support/intro_run.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSteadyFrames = 60;
constexpr std::uint64_t kEscapeBlank = 600;

// Thrown from the presentation hook to end a run once the wanted frames are on the screen.
struct FramesShown {};

void PrepareRun(HeadlessBackend& backend) {
  ResetIntroState();
  SetBackend(&backend);
  SetCommandLineText("\"tessaly-intro\"");
  static const IconResource icon{kWindowIcon, kWindowIconPalette};
  RegisterIconResource(IDI_WINDOW_ICON, &icon);
}

double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

void BM_StartupToFirstFrame(benchmark::State& state) {
  double startup_total = 0;
  double frame_total = 0;
  for (auto _ : state) {
    HeadlessBackend backend;
    PrepareRun(backend);
    int shown = 0;
    Clock::time_point first;
    Clock::time_point last;
    backend.OnPresent([&](const PresentedFrame&) {
      const Clock::time_point now = Clock::now();
      if (++shown == 1) first = now;
      if (shown == 1 + kSteadyFrames) {
        last = now;
        throw FramesShown{};
      }
    });
    const Clock::time_point start = Clock::now();
    try {
      IntroMain();
    } catch (const FramesShown&) {
    } catch (const ProcessExit&) {
      state.SkipWithError("the intro ended before its first frames");
      return;
    }
    PlayerStop();
    PlayerFree();
    const double startup = Milliseconds(first - start);
    startup_total += startup;
    frame_total += Milliseconds(last - first) / kSteadyFrames;
    state.SetIterationTime(startup / 1000.0);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["first_frame_ms"] = startup_total / n;
  state.counters["frame_ms"] = frame_total / n;
  state.counters["startup_in_frames"] = startup_total / frame_total;
}

// Kilobytes of a "Vm...:" line of /proc/self/status.
double StatusMegabytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::stod(line.substr(prefix.size())) / 1024.0;
  }
  return 0;
}

void BM_HeadlessRunPeakMemory(benchmark::State& state) {
  for (auto _ : state) {
    // Resets the peak to the present resident set, so that earlier work does not count.
    std::ofstream("/proc/self/clear_refs") << "5";
    const double before = StatusMegabytes("VmRSS");
    HeadlessBackend backend;
    PrepareRun(backend);
    backend.AddInput(kEscapeBlank, HeadlessInput::kEscape);
    backend.SetTickLimit(kEscapeBlank * 4);
    const IntroRun run = RunIntro(backend, "\"tessaly-intro\"");
    if (!run.exited) {
      state.SkipWithError("the intro did not exit after ESC");
      return;
    }
    state.counters["peak_rss_mb"] = StatusMegabytes("VmHWM");
    state.counters["rss_before_mb"] = before;
  }
}
// Registered first: the peak is that of a process that has run nothing else yet.
BENCHMARK(BM_HeadlessRunPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartupToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
