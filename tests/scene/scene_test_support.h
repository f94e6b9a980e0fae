// Shared helpers of the scene tests: a fresh scene with a palette object that counts pushes,
// and ways to look at wheel and star pictures.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

#include "display/display.h"
#include "overlay/overlay.h"
#include "platform/ddraw.h"
#include "scene/scene.h"
#include "scene/scene_layers.h"
#include "shell/shell.h"

// A palette object that records every push.
class CountingPalette : public IDirectDrawPalette {
 public:
  HRESULT SetEntries(DWORD flags, DWORD first, DWORD count, const PALETTEENTRY* entries) override {
    ++pushes;
    last_call_ok = flags == 0 && first == 0 && count == 256 && entries == g_display.live_palette;
    std::memcpy(last, entries, sizeof last);
    return DD_OK;
  }
  ULONG Release() override { return 0; }

  int pushes = 0;
  bool last_call_ok = false;
  PALETTEENTRY last[256] = {};
};

// Resets every global the scene reads or writes, converts the scene palette, attaches a
// counting palette object and runs SceneStart.
class SceneFixture : public testing::Test {
 protected:
  void SetUp() override {
    g_scene = SceneState{};
    g_shell = ShellState{};
    std::memset(&g_display, 0, sizeof g_display);
    std::memset(g_back_buffer, 0, sizeof g_back_buffer);
    g_overlay.debug_value = 12345;
    ConvertPalette();
    g_display.palette = &palette_;
    SceneStart();
  }
  void TearDown() override { g_display.palette = nullptr; }

  // Runs frames until `frame` (1-based) has been drawn.
  void RunTo(int frame) {
    while (frames_run_ < frame) {
      SceneFrame();
      ++frames_run_;
    }
  }

  CountingPalette palette_;
  int frames_run_ = 0;
};

inline std::uint8_t BackPixel(int x, int y) {
  return g_back_buffer[y * kBackBufferWidth + x];
}

// The orientation, in degrees modulo 360/symmetry, of a picture with `symmetry`-fold rotational
// symmetry about its centre, in screen angles (clockwise grows). Found from the symmetry-th
// angular moment of the set pixels, so it follows the shape smoothly as it turns.
inline double Orientation(const std::uint8_t* pixels, int size, int symmetry) {
  const double centre = size / 2.0;
  std::complex<double> moment;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      if (pixels[y * size + x] == 0) continue;
      const double angle = std::atan2(y + 0.5 - centre, x + 0.5 - centre);
      moment += std::polar(1.0, symmetry * angle);
    }
  }
  const double period = 360.0 / symmetry;
  const double degrees = std::arg(moment) * 180.0 / std::numbers::pi / symmetry;
  return std::fmod(degrees + period, period);
}

// The turn from orientation a to orientation b, brought into (-period/2, period/2].
inline double TurnBetween(double a, double b, int symmetry) {
  const double period = 360.0 / symmetry;
  double d = std::fmod(b - a, period);
  if (d > period / 2) d -= period;
  if (d <= -period / 2) d += period;
  return d;
}
