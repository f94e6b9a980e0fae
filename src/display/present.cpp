// Presenting the back buffer on the primary surface, the once-a-second frame-rate measure, and
// number-to-text.
#include <cstring>

#include "display/display.h"
#include "shell/shell.h"

namespace {

constexpr std::uint32_t kTargetRate = 60;
constexpr std::uint32_t kMeasurePeriodMs = 1000;

}  // namespace

void PresentFrame() {
  g_display.primary->Restore();
  MeasureFrameRate();
  g_display.direct_draw->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr);
  // No copy without a successful lock: the surface pointer is only valid while locked.
  if (g_display.primary->Lock(nullptr, &g_display.surface_desc, DDLOCK_WAIT, nullptr) != DD_OK) {
    return;
  }
  CopyBackBuffer(static_cast<std::uint8_t*>(g_display.surface_desc.lpSurface),
                 g_display.surface_desc.lPitch);
  g_display.primary->Unlock(g_display.surface_desc.lpSurface);
}

void CopyBackBuffer(std::uint8_t* surface, std::int32_t pitch) {
  const std::uint8_t* source = g_back_buffer;
  if (g_display.screen.mode_width == 640) {
    for (int y = 0; y < kBackBufferHeight; ++y) {
      std::uint8_t* upper = surface;
      std::uint8_t* lower = surface + pitch;
      // Each pixel twice on both rows: four-byte words a, a, b, b (the compiler widens this
      // loop to whole vector registers).
      for (int x = 0; x < kBackBufferWidth; ++x) {
        const std::uint8_t pixel = source[x];
        upper[2 * x] = pixel;
        upper[2 * x + 1] = pixel;
        lower[2 * x] = pixel;
        lower[2 * x + 1] = pixel;
      }
      surface += 2 * static_cast<std::ptrdiff_t>(pitch);
      source += kBackBufferWidth;
    }
    return;
  }
  if (pitch == kBackBufferWidth) {
    std::memcpy(surface, source, kBackBufferSize);
    return;
  }
  for (int y = 0; y < kBackBufferHeight; ++y) {
    std::memcpy(surface, source, kBackBufferWidth);
    surface += pitch;
    source += kBackBufferWidth;
  }
}

void MeasureFrameRate() {
  const std::uint32_t now = timeGetTime();
  const std::uint32_t elapsed = now - g_display.last_measure_time;
  if (elapsed < kMeasurePeriodMs) return;
  g_display.last_measure_time = now;
  g_display.measured_rate = g_shell.frame_counter * 1000 / elapsed;
  // Deliberate: the interval is rate / 60 milliseconds (0 below 60 frames per second, 1 from
  // 60 to 119, ...), not 1000 / 60; the vertical-blank wait does the real pacing.
  g_shell.frame_interval =
      g_display.measured_rate < kTargetRate ? 0 : g_display.measured_rate / kTargetRate;
  TenDigits(g_display.measured_rate + 1);
  g_shell.frame_counter = 0;
}

void TenDigits(std::uint32_t value) {
  for (int i = 9; i >= 0; --i) {
    g_display.digit_buffer[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

char* ShortNumber(std::uint32_t value, char* cursor) {
  TenDigits(value);
  bool started = false;
  for (int i = 6; i < 10; ++i) {
    const char digit = g_display.digit_buffer[i];
    if (digit == '0' && !started) continue;
    started = true;
    *cursor++ = digit;
  }
  return cursor;
}
