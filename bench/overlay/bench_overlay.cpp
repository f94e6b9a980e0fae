// DrawOverlay with both bars fully open against a plain memcpy of the bytes it writes (two bars
// of 10 rows x 320 bytes), measured in the same run. Goal: within 3x of the memcpy.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "display/display.h"
#include "overlay/overlay.h"
#include "support/ratio_reporter.h"

namespace {

constexpr int kBarBytes = kOverlayMaxHeight * kBackBufferWidth;

std::vector<std::uint8_t> g_buffer(kBackBufferSize, 7);

void DescribeBackBuffer() {
  g_display = DisplayState{};
  g_display.screen = {320, 240, 8, g_buffer.data(), 0, 320, 320, 240, 8, 255, 1};
  g_display.bytes_per_pixel = 1;
  g_display.row_stride = 320;
  g_display.row_width = 320;
  std::memcpy(g_display.digit_buffer, "0000000061", 10);
  ResetOverlay();
  std::memcpy(g_overlay.status_line + 6, "320X240X8 ", 10);
  g_overlay.mode_string_length = 10;
  ExpandOverlayFont();
  g_overlay.enabled = 1;
  g_overlay.height = kOverlayMaxHeight;
}

void BM_DrawOverlayFullHeight(benchmark::State& state) {
  static const char kText[] = "  THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789 @.:/-  ";
  DescribeBackBuffer();
  g_overlay.text = kText;
  for (auto _ : state) {
    g_overlay.debug_value += 4;
    DrawOverlay();
    benchmark::DoNotOptimize(g_buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 2 * kBarBytes);
}
BENCHMARK(BM_DrawOverlayFullHeight);

// Baseline: the same 6400 bytes copied from a ready-made picture of both bars.
void BM_MemcpyOverlayBytes(benchmark::State& state) {
  std::vector<std::uint8_t> source(2 * kBarBytes, 1);
  for (auto _ : state) {
    std::memcpy(g_buffer.data(), source.data(), kBarBytes);
    std::memcpy(g_buffer.data() + kBackBufferSize - kBarBytes, source.data() + kBarBytes,
                kBarBytes);
    benchmark::DoNotOptimize(g_buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 2 * kBarBytes);
}
BENCHMARK(BM_MemcpyOverlayBytes);

}  // namespace

int main(int argc, char** argv) {
  RatioReporter reporter({{"DrawOverlay / memcpy of the same bytes", "BM_DrawOverlayFullHeight",
                           "BM_MemcpyOverlayBytes", "at most 3x"}});
  return RunBenchmarksWithRatios(argc, argv, reporter);
}
