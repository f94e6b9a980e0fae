// The scene's costs, each against a baseline measured in the same run:
//   SceneFrame per frame against a plain 76,800-byte memcpy (goal: within 3x);
//   PrecomputeBackground against 20 memsets of a whole frame (goal: under 5 ms);
//   RenderStrip against a memcpy of the strip's bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "assets/scene_assets.h"
#include "display/display.h"
#include "scene/scene.h"
#include "scene/scene_layers.h"
#include "shell/shell.h"
#include "support/ratio_reporter.h"

namespace {

// Resets the scene, shell and display palette to their defaults before ConvertPalette and
// SceneStart, so every benchmark that calls it starts from the same state whatever ran before it.
void PrepareScene() {
  g_scene = SceneState{};
  g_shell = ShellState{};
  g_display.palette = nullptr;
  ConvertPalette();
  SceneStart();
}

// Frames after the fade-in, with the scrollers running: the steady cost of the show.
void BM_SceneFrame(benchmark::State& state) {
  PrepareScene();
  // Untimed warm-up: the timed loop begins only after 300 frames have already been drawn.
  for (int i = 0; i < 300; ++i) SceneFrame();
  for (auto _ : state) {
    SceneFrame();
    // DoNotOptimize and ClobberMemory make the writes to the back buffer count as observed, so the
    // compiler cannot drop the frame's work.
    benchmark::DoNotOptimize(g_back_buffer);
    benchmark::ClobberMemory();
  }
  // Both frame benchmarks report throughput on the same kBackBufferSize bytes per iteration, so
  // their figures compare directly.
  state.SetBytesProcessed(state.iterations() * kBackBufferSize);
}
BENCHMARK(BM_SceneFrame);

void BM_MemcpyFrame(benchmark::State& state) {
  // Same set-up as BM_SceneFrame, so the copy reads the same global background frames the scene
  // uses.
  PrepareScene();
  int k = 0;
  for (auto _ : state) {
    std::memcpy(g_back_buffer, g_background_frames[k], kBackBufferSize);
    // Cycles through the frames so that no single frame stays hot in cache; with 20 frames, k runs
    // 0..19 and then goes back to 0.
    k = k == kBackgroundFrameCount - 1 ? 0 : k + 1;
    benchmark::DoNotOptimize(g_back_buffer);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBackBufferSize);
}
BENCHMARK(BM_MemcpyFrame);

void BM_PrecomputeBackground(benchmark::State& state) {
  for (auto _ : state) {
    PrecomputeBackground();
    benchmark::DoNotOptimize(g_background_frames);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PrecomputeBackground)->Unit(benchmark::kMillisecond);

void BM_MemsetAllFrames(benchmark::State& state) {
  for (auto _ : state) {
    // sizeof frame is the size of one whole frame array, so every byte of all the frames is
    // written.
    for (auto& frame : g_background_frames) std::memset(frame, 32, sizeof frame);
    benchmark::DoNotOptimize(g_background_frames);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MemsetAllFrames)->Unit(benchmark::kMillisecond);

void BM_RenderStrip(benchmark::State& state) {
  std::int32_t position = 47;
  for (auto _ : state) {
    RenderStrip(kUpperScrollText, position, g_upper_strip);
    // Walks the scroll position through 47..600 and wraps: after 600 comes 47.
    position = position == 600 ? 47 : position + 1;
    benchmark::DoNotOptimize(g_upper_strip);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RenderStrip);

void BM_MemcpyStrip(benchmark::State& state) {
  // Static and zero-filled once, so no per-iteration set-up is timed.
  static std::uint8_t source[kStripSize] = {};
  for (auto _ : state) {
    std::memcpy(g_upper_strip, source, kStripSize);
    benchmark::DoNotOptimize(g_upper_strip);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MemcpyStrip);

}  // namespace

int main(int argc, char** argv) {
  RatioReporter reporter({
      {"SceneFrame / memcpy of one frame", "BM_SceneFrame", "BM_MemcpyFrame", "at most 3x"},
      {"PrecomputeBackground / memset of the 20 frames", "BM_PrecomputeBackground",
       "BM_MemsetAllFrames", ""},
      {"RenderStrip / memcpy of the strip", "BM_RenderStrip", "BM_MemcpyStrip", ""},
  });
  const int result = RunBenchmarksWithRatios(argc, argv, reporter);
  // Nanoseconds reads a std::map with operator[], so a benchmark that did not run gives 0 and
  // nothing is printed.
  const double precompute = reporter.Nanoseconds("BM_PrecomputeBackground");
  if (precompute > 0) {
    std::printf("PrecomputeBackground: %.2f ms (goal: under 5 ms)\n", precompute / 1e6);
  }
  return result;
}
