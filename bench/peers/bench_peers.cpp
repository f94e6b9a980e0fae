// Renders 30 seconds of each corpus song (44100 Hz, mono, 16-bit) with the player's tracker
// rules and, in the same iteration, with libxmp and libopenmpt at the same interpolation
// (nearest neighbour or linear). Reports how many times faster than real time the player
// renders and its speed over each library's, in thread CPU time; loading is included on all
// three sides. The player's mixer interpolates by itself (only voices stepping below one sample
// per frame), so its side is the same at both settings.
#include <benchmark/benchmark.h>
#include <libopenmpt/libopenmpt.h>
#include <time.h>
#include <xmp.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "music/module.h"
#include "music/player.h"
#include "music/render.h"
#include "platform/headless/headless_backend.h"

namespace {

constexpr std::uint32_t kRate = 44100;
constexpr std::uint32_t kSeconds = 30;
constexpr std::uint32_t kBlockFrames = 4096;

// CPU time of this thread: the machine is shared, so wall time would measure the neighbours.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double RenderOurs(const std::vector<std::uint8_t>& module, bool linear,
                  std::vector<std::int16_t>& block) {
  const double start = ThreadSeconds();
  const std::uint32_t interpolation = linear ? PLAYER_LINEAR_INTERPOLATION : 0;
  if (PlayerInit(module.data(), static_cast<std::uint32_t>(module.size()), nullptr, nullptr, kRate,
                 PLAYER_16BIT | PLAYER_KEEP_MODULE | PLAYER_TRACKER_PROFILE | interpolation,
                 7) != PLAYER_OK) {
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

double RenderLibxmp(std::vector<std::uint8_t>& module, bool linear,
                    std::vector<std::int16_t>& block) {
  const double start = ThreadSeconds();
  xmp_context ctx = xmp_create_context();
  if (xmp_load_module_from_memory(ctx, module.data(), static_cast<long>(module.size())) != 0) {
    xmp_free_context(ctx);
    return -1;
  }
  xmp_start_player(ctx, kRate, XMP_FORMAT_MONO);
  xmp_set_player(ctx, XMP_PLAYER_INTERP, linear ? XMP_INTERP_LINEAR : XMP_INTERP_NEAREST);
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

double RenderLibopenmpt(const std::vector<std::uint8_t>& module, bool linear,
                        std::vector<std::int16_t>& block) {
  const double start = ThreadSeconds();
  openmpt_module* mod = openmpt_module_create_from_memory2(
      module.data(), module.size(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (!mod) return -1;
  openmpt_module_set_repeat_count(mod, -1);
  // Filter length 1 is nearest neighbour, 2 linear.
  openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH,
                                  linear ? 2 : 1);
  for (std::uint32_t left = kRate * kSeconds; left > 0;) {
    const std::uint32_t n = left < kBlockFrames ? left : kBlockFrames;
    openmpt_module_read_mono(mod, kRate, n, block.data());
    benchmark::DoNotOptimize(block.data());
    left -= n;
  }
  openmpt_module_destroy(mod);
  return ThreadSeconds() - start;
}

void BM_TrackerRender(benchmark::State& state, std::vector<std::uint8_t> module, bool linear) {
  static HeadlessBackend backend;
  SetBackend(&backend);
  BuildPitchTables();
  std::vector<std::int16_t> block(kBlockFrames);
  double ours_total = 0;
  double xmp_total = 0;
  double openmpt_total = 0;
  for (auto _ : state) {
    const double ours = RenderOurs(module, linear, block);
    const double xmp = RenderLibxmp(module, linear, block);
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

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const bool kRegistered = [] {
  const std::filesystem::path dir = std::filesystem::path(TESSALY_XM_CORPUS) / "music";
  if (!std::filesystem::is_directory(dir)) return false;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() == ".xm") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    for (const bool linear : {false, true}) {
      const std::string name =
          "TrackerRender/" + file.stem().string() + (linear ? "/linear" : "/nearest");
      benchmark::RegisterBenchmark(name.c_str(), BM_TrackerRender, ReadFile(file), linear)
          ->UseManualTime()
          ->Iterations(2)
          ->Unit(benchmark::kMillisecond);
    }
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
