// Renders 30 seconds of each corpus song (without the corpus: the embedded tune and generated
// songs) (44100 Hz, mono, 16-bit) with the player's tracker
// profile and, in the same iteration, with libxmp and libopenmpt, all three at the same
// interpolation (nearest neighbour or linear). Reports how many times faster than real time
// the player renders and its speed over each library's, in thread CPU time; loading is
// included on all three sides.
#include <benchmark/benchmark.h>
#include <libopenmpt/libopenmpt.h>

#include <string>
#include <vector>

#include "assets/embedded_module.h"
#include "music/module.h"
#include "sound/player.h"
#include "support/bench_songs.h"
#include "support/song_render.h"

namespace {

constexpr std::uint32_t kSeconds = 30;
constexpr std::uint32_t kFrames = bench::kSongRate * kSeconds;

double RenderLibopenmpt(const std::vector<std::uint8_t>& module, bool linear,
                        std::vector<std::int16_t>& block) {
  const double start = bench::ThreadSeconds();
  openmpt_module* mod = openmpt_module_create_from_memory2(
      module.data(), module.size(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (!mod) return -1;
  openmpt_module_set_repeat_count(mod, -1);
  // Filter length 1 is nearest neighbour, 2 linear.
  openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH,
                                  linear ? 2 : 1);
  for (std::uint32_t left = kFrames; left > 0;) {
    const std::uint32_t n = left < bench::kSongBlockFrames ? left : bench::kSongBlockFrames;
    openmpt_module_read_mono(mod, bench::kSongRate, n, block.data());
    benchmark::DoNotOptimize(block.data());
    left -= n;
  }
  openmpt_module_destroy(mod);
  return bench::ThreadSeconds() - start;
}

void BM_TrackerRender(benchmark::State& state, std::vector<std::uint8_t> module, bool linear) {
  BuildPitchTables();
  std::vector<std::int16_t> block(bench::kSongBlockFrames);
  // The tracker profile as tessaly-xm plays it: volume ramping on.
  const std::uint32_t options =
      PLAYER_TRACKER_PROFILE | PLAYER_VOLUME_RAMPING |
      (linear ? PLAYER_LINEAR_INTERPOLATION : PLAYER_NEAREST_INTERPOLATION);
  double ours_total = 0;
  double xmp_total = 0;
  double openmpt_total = 0;
  for (auto _ : state) {
    const double ours = bench::RenderWithPlayer(module, options, kFrames, block);
    const double xmp = bench::RenderWithLibxmp(
        module, linear ? XMP_INTERP_LINEAR : XMP_INTERP_NEAREST, kFrames, block);
    const double openmpt = RenderLibopenmpt(module, linear, block);
    if (ours < 0 || xmp < 0 || openmpt < 0) {
      state.SkipWithError("module refused");
      return;
    }
    state.SetIterationTime(ours);
    ours_total += ours;
    xmp_total += xmp;
    openmpt_total += openmpt;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["x_realtime"] = kSeconds * n / ours_total;
  state.counters["speedup_vs_libxmp"] = xmp_total / ours_total;
  state.counters["speedup_vs_libopenmpt"] = openmpt_total / ours_total;
}

const bool kRegistered = [] {
  std::vector<bench::Song> songs = bench::CorpusSongs();
  if (songs.empty()) {
    songs = bench::GeneratedSongs();
    songs.insert(songs.begin(),
                 {"embedded", {kEmbeddedModule, kEmbeddedModule + kEmbeddedModuleSize}});
  }
  for (const auto& song : songs) {
    for (const bool linear : {false, true}) {
      const std::string name = "TrackerRender/" + song.name + (linear ? "/linear" : "/nearest");
      benchmark::RegisterBenchmark(name.c_str(), BM_TrackerRender, song.bytes, linear)
          ->UseManualTime()
          ->Iterations(5)
          ->Unit(benchmark::kMillisecond);
    }
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
