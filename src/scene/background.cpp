// Composes the 20 background frames once at start-up: bands, stripe and emblem, the turning
// toothed ring with its toothed cut-out, the moving band teeth and the tinted logo.
#include <cstring>

#include "assets/scene_assets.h"
#include "scene/scene_layers.h"

std::uint8_t g_background_frames[kBackgroundFrameCount][kBackBufferSize];
std::uint8_t g_star_pixels[kStarFrameCount][kStarSize * kStarSize];

namespace {

constexpr std::uint8_t kBackground = 32;
constexpr std::uint8_t kWheel = 33;
constexpr std::uint8_t kTopBand = 34;
constexpr std::uint8_t kBottomBand = 35;
constexpr std::uint8_t kStripe = 36;

constexpr int kStripeLeft = 260;
constexpr int kStripeWidth = 27;
constexpr int kEmblemWidth = 27;
constexpr int kEmblemHeight = 23;
constexpr int kEmblemTop = 155;
constexpr int kWheelLeft = 74;
constexpr int kWheelTop = 35;
constexpr int kCutOutLeft = 117;  // the half-size copy, centred on the wheel
constexpr int kCutOutTop = 77;
constexpr int kCutOutSize = kWheelSize / 2;
constexpr int kHubLeft = 138;  // the quarter-size copy inside the cut-out
constexpr int kHubTop = 98;
constexpr int kHubSize = kWheelSize / 4;
constexpr int kEdgeRows = 9;
constexpr int kTopEdgeTop = 39;
constexpr int kBottomEdgeTop = 192;
constexpr int kLogoSize = 320 * 84;
constexpr int kLogoStart = 78 * kBackBufferWidth + 2;  // pixel (2, 78)

// A quarter-size solid wheel could sit in the middle of the ring. Left out: its tiny teeth
// clutter the logo's middle letters, which read cleanly over the plain cut-out.
constexpr bool kDrawHub = false;

constexpr int kWheelFramePixels = kWheelSize * kWheelSize;
std::uint8_t g_wheel_pixels[kBackgroundFrameCount * kWheelFramePixels];

std::uint8_t* Pixel(int frame, int x, int y) {
  return &g_background_frames[frame][y * kBackBufferWidth + x];
}

void FillRows(int frame, int first_row, int rows, std::uint8_t colour) {
  std::memset(Pixel(frame, 0, first_row), colour,
              static_cast<std::size_t>(rows) * kBackBufferWidth);
}

// Sets a size x size square at (left, top) to `colour` wherever wheel frame k has a set pixel
// at (step * x, step * y).
void LayWheel(int k, int left, int top, int size, int step, std::uint8_t colour) {
  const std::uint8_t* wheel = &g_wheel_pixels[k * kWheelFramePixels];
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      if (wheel[step * y * kWheelSize + step * x] != 0) *Pixel(k, left + x, top + y) = colour;
    }
  }
}

// In frame k, column x of the band edge reaches over its 9 rows where the profile byte is 0.
void LayBandTeeth(int k, const std::uint8_t* profile_row, int top, std::uint8_t colour) {
  for (int x = 0; x < kBackBufferWidth; ++x) {
    if (profile_row[x] != 0) continue;
    for (int y = top; y < top + kEdgeRows; ++y) *Pixel(k, x, y) = colour;
  }
}

}  // namespace

void UnpackBits(const std::uint8_t* source, std::size_t count, std::uint8_t* destination) {
  for (std::size_t i = 0; i < count; ++i) {
    for (int bit = 7; bit >= 0; --bit) *destination++ = (source[i] >> bit) & 1;
  }
}

namespace {

// Every frame starts as background colour with the stripe down the right side and the emblem
// on it.
void LayBackgroundAndStripe() {
  std::memset(g_background_frames, kBackground, sizeof g_background_frames);
  for (int k = 0; k < kBackgroundFrameCount; ++k) {
    for (int y = 0; y < kBackBufferHeight; ++y) {
      std::memset(Pixel(k, kStripeLeft, y), kStripe, kStripeWidth);
    }
    for (int y = 0; y < kEmblemHeight; ++y) {
      std::memcpy(Pixel(k, kStripeLeft, kEmblemTop + y), &kEmblem[y * kEmblemWidth], kEmblemWidth);
    }
  }
}

// The top and bottom bands, 39 rows each, over the stripe.
void LayBands() {
  for (int k = 0; k < kBackgroundFrameCount; ++k) {
    FillRows(k, 0, 39, kTopBand);
    FillRows(k, 201, 39, kBottomBand);
  }
}

// The wheel over the inner rows of both bands; a half-size copy in the background colour turns
// it into a ring toothed on both rims.
void LayRing() {
  for (int k = 0; k < kBackgroundFrameCount; ++k) {
    LayWheel(k, kWheelLeft, kWheelTop, kWheelSize, 1, kWheel);
  }
  for (int k = 0; k < kBackgroundFrameCount; ++k) {
    LayWheel(k, kCutOutLeft, kCutOutTop, kCutOutSize, 2, kBackground);
    if (kDrawHub) LayWheel(k, kHubLeft, kHubTop, kHubSize, 4, kWheel);
  }
}

// The racks of teeth on both bands' inner edges, drawn over the wheel.
void LayBandEdges() {
  for (int k = 0; k < kBackgroundFrameCount; ++k) {
    LayBandTeeth(k, &kEdgeProfile[(20 + k) * kBackBufferWidth], kTopEdgeTop, kTopBand);
  }
  for (int k = 0; k < kBackgroundFrameCount; ++k) {
    LayBandTeeth(k, &kEdgeProfile[k * kBackBufferWidth], kBottomEdgeTop, kBottomBand);
  }
}

// The logo tints whatever lies beneath it. It is laid down as one run starting at (2, 78), so
// its columns 318 and 319 (always 0) would fall at the start of the next row.
void TintLogo() {
  for (int k = 0; k < kBackgroundFrameCount; ++k) {
    std::uint8_t* frame = &g_background_frames[k][kLogoStart];
    for (int i = 0; i < kLogoSize; ++i) frame[i] = static_cast<std::uint8_t>(frame[i] + kLogo[i]);
  }
}

}  // namespace

void PrecomputeBackground() {
  LayBackgroundAndStripe();
  UnpackBits(kWheelFrames, sizeof kWheelFrames, g_wheel_pixels);
  LayBands();
  LayRing();
  LayBandEdges();
  TintLogo();
  UnpackBits(kStarFrames, sizeof kStarFrames, &g_star_pixels[0][0]);
}
