// Renders 60 seconds of a module (44100 Hz, mono, 16-bit) with the player's render loop and,
// in the same iteration, with libxmp at nearest-neighbour interpolation. Reports how many
// times faster than real time each one renders and the ratio of the two, in thread CPU time.
// Loading is included on both sides.
#include <benchmark/benchmark.h>
#include <time.h>
#include <xmp.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "assets/embedded_module.h"
#include "music/module.h"
#include "music/player.h"
#include "music/render.h"
#include "platform/headless/headless_backend.h"

namespace {

constexpr std::uint32_t kRate = 44100;
constexpr double kSeconds = 60;
constexpr std::uint32_t kBlockFrames = 4096;

// CPU time of this thread: the machine is shared, so wall time would measure the neighbours.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double RenderOurs(const std::vector<std::uint8_t>& module, std::vector<std::int16_t>& block) {
  const double start = ThreadSeconds();
  if (PlayerInit(module.data(), static_cast<std::uint32_t>(module.size()), nullptr, nullptr, kRate,
                 PLAYER_16BIT | PLAYER_KEEP_MODULE, 7) != PLAYER_OK) {
    return -1;
  }
  StartRender();
  for (std::uint32_t left = kRate * kSeconds; left > 0;) {
    const std::uint32_t n = left < kBlockFrames ? left : kBlockFrames;
    RenderFrames(block.data(), n);
    benchmark::DoNotOptimize(block.data());
    left -= n;
  }
  PlayerFree();
  return ThreadSeconds() - start;
}

double RenderLibxmp(std::vector<std::uint8_t>& module, std::vector<std::int16_t>& block) {
  const double start = ThreadSeconds();
  xmp_context ctx = xmp_create_context();
  if (xmp_load_module_from_memory(ctx, module.data(), static_cast<long>(module.size())) != 0) {
    xmp_free_context(ctx);
    return -1;
  }
  xmp_start_player(ctx, kRate, XMP_FORMAT_MONO);
  xmp_set_player(ctx, XMP_PLAYER_INTERP, XMP_INTERP_NEAREST);
  for (std::uint32_t left = kRate * kSeconds; left > 0;) {
    const std::uint32_t n = left < kBlockFrames ? left : kBlockFrames;
    xmp_play_buffer(ctx, block.data(), static_cast<int>(n * sizeof(std::int16_t)), 0);
    benchmark::DoNotOptimize(block.data());
    left -= n;
  }
  xmp_end_player(ctx);
  xmp_release_module(ctx);
  xmp_free_context(ctx);
  return ThreadSeconds() - start;
}

void BM_Render60s(benchmark::State& state, std::vector<std::uint8_t> module) {
  static HeadlessBackend backend;
  SetBackend(&backend);
  BuildPitchTables();
  std::vector<std::int16_t> block(kBlockFrames);
  double ours_total = 0;
  double xmp_total = 0;
  for (auto _ : state) {
    const double ours = RenderOurs(module, block);
    const double xmp = RenderLibxmp(module, block);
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

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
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
  const std::filesystem::path dir = std::filesystem::path(TESSALY_XM_CORPUS) / "music";
  if (std::filesystem::is_directory(dir)) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (entry.path().extension() == ".xm") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
      benchmark::RegisterBenchmark(("Render60s/" + file.stem().string()).c_str(), BM_Render60s,
                                   ReadFile(file))
          ->UseManualTime()
          ->Iterations(3)
          ->Unit(benchmark::kMillisecond);
    }
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
