// Presentation costs: the back-buffer copy (1:1 and doubled) against a plain memcpy of the same
// bytes in the same run, and the SDL present path (palette conversion, upload, present) on
// SDL's offscreen video driver.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "display/display.h"
#include "platform/portable/test_hooks.h"
#include "platform/sdl/sdl_backend.h"

namespace {

// Writes i*13 truncated to a byte, so because 13 is odd every run of 256 bytes holds each value
// once (i = 20 gives 260, stored as 4).
void FillBackBuffer() {
  for (int i = 0; i < kBackBufferSize; ++i) g_back_buffer[i] = static_cast<std::uint8_t>(i * 13);
}

// Sets the display's mode width, which CopyBackBuffer reads to pick a 1:1 copy (320) or a doubled
// one (640); the surface is sized to match, 320 x 240 = 76800 or 640 x 480 = 307200 bytes.
void CopyAtWidth(benchmark::State& state, std::uint32_t mode_width) {
  FillBackBuffer();
  g_display.screen.mode_width = mode_width;
  const int pitch = mode_width == 640 ? 640 : 320;
  const int rows = mode_width == 640 ? 480 : 240;
  std::vector<std::uint8_t> surface(static_cast<std::size_t>(pitch) * rows);
  for (auto _ : state) {
    CopyBackBuffer(surface.data(), pitch);
    // DoNotOptimize and ClobberMemory stop the compiler from dropping or merging the copies, since
    // nothing reads the surface.
    benchmark::DoNotOptimize(surface.data());
    benchmark::ClobberMemory();
  }
  // Counts the bytes written to the surface, so each copy benchmark reports the same byte figure
  // as the memcpy baseline of that size.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(surface.size()));
}

// Baseline: a memcpy of exactly the bytes CopyAtWidth writes, so the two rates can be compared
// directly.
void MemcpyBytes(benchmark::State& state, std::size_t bytes) {
  std::vector<std::uint8_t> source(bytes, 7);
  std::vector<std::uint8_t> target(bytes);
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), bytes);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

void BM_CopyBackBuffer_1x(benchmark::State& state) {
  CopyAtWidth(state, 320);
}
void BM_Memcpy_76800(benchmark::State& state) {
  MemcpyBytes(state, 76800);
}
void BM_CopyBackBuffer_2x(benchmark::State& state) {
  CopyAtWidth(state, 640);
}
void BM_Memcpy_307200(benchmark::State& state) {
  MemcpyBytes(state, 307200);
}

// Sends every message to the default handler, so the window never reacts to input.
LRESULT QuietWindowProc(HWND window, UINT message, WPARAM w_param, LPARAM l_param) {
  return DefWindowProcA(window, message, w_param, l_param);
}

// One frame through the SDL backend: lock, copy, unlock (which converts through the palette,
// uploads and presents), plus a palette push as during a fade.
void BM_SdlPresentFrame(benchmark::State& state) {
  // The last argument 0 keeps any video driver already set in the environment.
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  auto backend = CreateSdlBackend();
  if (!backend) {
    state.SkipWithError("SDL could not start");
    return;
  }
  SetBackend(backend.get());
  WNDCLASSA window_class{};
  window_class.lpfnWndProc = QuietWindowProc;
  window_class.lpszClassName = "bench";
  RegisterClassA(&window_class);
  HWND window =
      CreateWindowExA(0, "bench", "bench", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  IDirectDraw* direct_draw = nullptr;
  IDirectDrawSurface* primary = nullptr;
  IDirectDrawPalette* palette = nullptr;
  DDSURFACEDESC desc{};
  desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
  PALETTEENTRY entries[256];
  for (int i = 0; i < 256; ++i) entries[i] = PALETTEENTRY{BYTE(i), BYTE(255 - i), BYTE(i / 2), 0};
  // The checks short-circuit, so the first failing call skips the benchmark and later calls are
  // not made.
  if (window == nullptr || DirectDrawCreate(nullptr, &direct_draw, nullptr) != DD_OK ||
      direct_draw->SetCooperativeLevel(window, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE) != DD_OK ||
      direct_draw->SetDisplayMode(320, 240, 8) != DD_OK ||
      direct_draw->CreateSurface(&desc, &primary, nullptr) != DD_OK ||
      direct_draw->CreatePalette(DDPCAPS_8BIT, entries, &palette, nullptr) != DD_OK) {
    state.SkipWithError("no SDL display (offscreen driver missing?)");
    return;
  }
  FillBackBuffer();
  g_display.screen.mode_width = 320;
  for (auto _ : state) {
    // Pushes all 256 entries every frame, so palette conversion costs are part of each frame's
    // time.
    palette->SetEntries(0, 0, 256, entries);
    // Lock fills desc with the surface pointer and pitch the copy needs; a failed lock skips that
    // frame's copy.
    if (primary->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr) == DD_OK) {
      CopyBackBuffer(static_cast<std::uint8_t*>(desc.lpSurface), desc.lPitch);
      primary->Unlock(desc.lpSurface);
    }
  }
  primary->Release();
  direct_draw->Release();
  ResetPlatform();
}

}  // namespace

BENCHMARK(BM_CopyBackBuffer_1x);
BENCHMARK(BM_Memcpy_76800);
BENCHMARK(BM_CopyBackBuffer_2x);
BENCHMARK(BM_Memcpy_307200);
BENCHMARK(BM_SdlPresentFrame)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
