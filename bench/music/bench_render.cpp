// Renders 60 seconds of a module (44100 Hz, mono, 16-bit) with the player's render loop and,
// in the same iteration, with libxmp at nearest-neighbour interpolation. Reports how many
// times faster than real time each one renders and the ratio of the two, in thread CPU time.
// Loading is included on both sides.
#include <benchmark/benchmark.h>
#include <xmp.h>

#include <string>
#include <vector>

#include "assets/embedded_module.h"
#include "music/module.h"
#include "sound/player.h"
#include "support/bench_songs.h"
#include "support/song_render.h"

namespace {

constexpr double kSeconds = 60;
constexpr std::uint32_t kFrames = bench::kSongRate * 60;

void BM_Render60s(benchmark::State& state, std::vector<std::uint8_t> module) {
  BuildPitchTables();
  std::vector<std::int16_t> block(bench::kSongBlockFrames);
  double ours_total = 0;
  double xmp_total = 0;
  for (auto _ : state) {
    const double ours = bench::RenderWithPlayer(module, 0, kFrames, block);
    const double xmp = bench::RenderWithLibxmp(module, XMP_INTERP_NEAREST, kFrames, block);
    if (ours < 0 || xmp < 0) {
      state.SkipWithError("module refused");
      return;
    }
    state.SetIterationTime(ours);
    ours_total += ours;
    xmp_total += xmp;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["x_realtime"] = kSeconds * n / ours_total;
  state.counters["libxmp_x_realtime"] = kSeconds * n / xmp_total;
  state.counters["speedup_vs_libxmp"] = xmp_total / ours_total;
}

const bool kRegistered = [] {
  if (kEmbeddedModuleSize > 0) {
    benchmark::RegisterBenchmark(
        "Render60s/embedded", BM_Render60s,
        std::vector<std::uint8_t>(kEmbeddedModule, kEmbeddedModule + kEmbeddedModuleSize))
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
  }
  for (const auto& song : bench::BenchSongs()) {
    benchmark::RegisterBenchmark(("Render60s/" + song.name).c_str(), BM_Render60s, song.bytes)
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
