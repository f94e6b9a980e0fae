// FillHalf of one half of the embedded tune as the intro plays it (44100 Hz, mono, 16-bit,
// two-second buffer: 44100 frames a half) on the headless sound device. In the same iteration
// the same stretch of the song is rendered again straight into memory with RenderFrames, the
// baseline. Reports how many times faster than real time a half is filled (goal: 3000) and
// FillHalf's time over the baseline's (the cost of the C API call, status, lock and unlock), in
// thread CPU time.
#include <benchmark/benchmark.h>
#include <time.h>

#include <vector>

#include "assets/embedded_module.h"
#include "music/module.h"
#include "music/render.h"
#include "platform/headless/headless_backend.h"
#include "sound/player.h"
#include "sound/sound_output.h"

namespace {

constexpr std::uint32_t kIntroOptions =
    PLAYER_16BIT | PLAYER_LONG_BUFFER | PLAYER_HIGH_PRIORITY | PLAYER_KEEP_MODULE;
constexpr std::uint32_t kRate = 44100;

// CPU time of this thread: the machine is shared, so wall time would measure the neighbours.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

void BM_FillHalf(benchmark::State& state) {
  static HeadlessBackend backend;
  SetBackend(&backend);
  BuildPitchTables();
  if (kEmbeddedModuleSize == 0 || PlayerInit(kEmbeddedModule, kEmbeddedModuleSize, nullptr, nullptr,
                                             kRate, kIntroOptions, 7) != PLAYER_OK) {
    state.SkipWithError("the embedded module did not load");
    return;
  }
  Player& player = *LoadedPlayer();  // the engine player inside the intro's C API player
  tessaly_xm_player_play_from(LoadedXmPlayer(), 0, 0);
  const std::uint32_t half = g_sound_output.half_bytes;
  const std::uint32_t frames = half / g_sound_output.format.nBlockAlign;
  const double seconds_per_half = static_cast<double>(frames) / kRate;
  std::vector<std::uint8_t> baseline_out(half);

  double fill_total = 0;
  double render_total = 0;
  std::uint32_t offset = 0;
  for (auto _ : state) {
    const SongState song = player.song;
    const std::uint32_t left = player.samples_left_in_tick;
    double start = ThreadSeconds();
    FillHalf(offset);
    const double fill = ThreadSeconds() - start;

    player.song = song;  // the same stretch of the song again
    player.samples_left_in_tick = left;
    start = ThreadSeconds();
    RenderFrames(player, baseline_out.data(), frames);
    benchmark::DoNotOptimize(baseline_out.data());
    render_total += ThreadSeconds() - start;

    state.SetIterationTime(fill);
    fill_total += fill;
    offset = offset == 0 ? half : 0;
  }
  PlayerFree();
  const double n = static_cast<double>(state.iterations());
  state.counters["x_realtime"] = seconds_per_half * n / fill_total;
  state.counters["fill_over_render"] = fill_total / render_total;
}

BENCHMARK(BM_FillHalf)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
