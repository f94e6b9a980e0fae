#include "shapes.h"

#include <array>
#include <cmath>

namespace assetgen {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = kPi / 180.0;

// Wheel: a solid disc with 24 square teeth whose sides run parallel to the tooth's axis.
constexpr int kTeeth = 24;
constexpr double kToothPitch = 360.0 / kTeeth;                // degrees
constexpr double kTurnPerFrame = kToothPitch / kWheelFrames;  // 0.75 degrees
constexpr double kWheelCentre = kWheelSize / 2.0;
constexpr double kTipRadius = 81.5;   // 163 pixels across the tips
constexpr double kRootRadius = 71.5;  // teeth 10 pixels high
constexpr double kToothWidth = 10.0;  // and 10 pixels wide: square

// Star: five points on a circle of 31 pixels, notches on the circle that makes the edges
// of a regular pentagram.
constexpr int kPoints = 5;
constexpr double kStarCentre = kStarSize / 2.0;
constexpr double kPointRadius = 31.0;
constexpr double kNotchRadius = kPointRadius * 0.381966;

// Is the pixel centre (px, py) inside the wheel turned `turn` degrees counter-clockwise?
bool InWheel(double px, double py, double turn) {
  const double dx = px - kWheelCentre;
  const double dy = py - kWheelCentre;
  const double r = std::hypot(dx, dy);
  if (r <= kRootRadius) return true;
  if (r > kTipRadius + kToothWidth) return false;
  // Screen y points down, so a counter-clockwise turn lowers the screen angle.
  const double angle = std::atan2(dy, dx) / kDegree + turn;
  const double tooth = std::round(angle / kToothPitch);
  const double axis = (tooth * kToothPitch - turn) * kDegree;
  const double along = dx * std::cos(axis) + dy * std::sin(axis);
  const double across = -dx * std::sin(axis) + dy * std::cos(axis);
  return along >= 0.0 && along <= kTipRadius && std::abs(across) <= kToothWidth / 2.0;
}

// Even-odd test against a closed polygon.
template <std::size_t N>
bool InPolygon(double px, double py, const std::array<double, 2 * N>& v) {
  bool inside = false;
  for (std::size_t i = 0, j = N - 1; i < N; j = i++) {
    const double xi = v[2 * i], yi = v[2 * i + 1], xj = v[2 * j], yj = v[2 * j + 1];
    if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}

void SetBit(std::vector<std::uint8_t>& bits, std::size_t index) {
  bits[index / 8] |= static_cast<std::uint8_t>(0x80u >> (index % 8));
}

}  // namespace

std::vector<std::uint8_t> MakeWheelFrames() {
  constexpr std::size_t kPixels = std::size_t{kWheelFrames} * kWheelSize * kWheelSize;
  std::vector<std::uint8_t> bits(kPixels / 8, 0);
  for (int k = 0; k < kWheelFrames; ++k) {
    for (int y = 0; y < kWheelSize; ++y) {
      for (int x = 0; x < kWheelSize; ++x) {
        if (InWheel(x + 0.5, y + 0.5, k * kTurnPerFrame)) {
          SetBit(bits,
                 (std::size_t{static_cast<std::size_t>(k)} * kWheelSize + y) * kWheelSize + x);
        }
      }
    }
  }
  return bits;
}

std::vector<std::uint8_t> MakeStarFrames() {
  constexpr int kRowBytes = kStarSize / 8;
  std::vector<std::uint8_t> bits(std::size_t{kStarFrames} * kStarSize * kRowBytes, 0);
  for (int s = 0; s < kStarFrames; ++s) {
    // Clockwise on screen raises the screen angle; frame s turns s/51 of a fifth of a turn.
    const double turn = (360.0 / kPoints) * s / kStarFrames;
    std::array<double, 4 * kPoints> corners{};
    for (int i = 0; i < 2 * kPoints; ++i) {
      const double angle = (-90.0 + i * 180.0 / kPoints + turn) * kDegree;
      const double radius = (i % 2 == 0) ? kPointRadius : kNotchRadius;
      corners[2 * i] = kStarCentre + radius * std::cos(angle);
      corners[2 * i + 1] = kStarCentre + radius * std::sin(angle);
    }
    for (int y = 0; y < kStarSize; ++y) {
      for (int x = 0; x < kStarSize; ++x) {
        if (InPolygon<2 * kPoints>(x + 0.5, y + 0.5, corners)) {
          SetBit(bits, (std::size_t{static_cast<std::size_t>(s)} * kStarSize + y) * kStarSize + x);
        }
      }
    }
  }
  return bits;
}

std::vector<std::uint8_t> MakeEdgeProfile() {
  // Racks of 10-pixel teeth every 20 pixels: the bottom rack moves right, the top rack left,
  // one pixel per background frame. Only zero matters; the other bytes are 3 and 13.
  std::vector<std::uint8_t> edge(std::size_t{kEdgeWidth} * kEdgeRows);
  auto wrap20 = [](int v) { return ((v % 20) + 20) % 20; };
  for (int k = 0; k < kWheelFrames; ++k) {
    for (int x = 0; x < kEdgeWidth; ++x) {
      edge[k * kEdgeWidth + x] = wrap20(x - k) < 10 ? 0 : 3;
      edge[(20 + k) * kEdgeWidth + x] = wrap20(x + k - 7) < 10 ? 0 : 13;
    }
  }
  // The top rack's last tooth runs on to the right edge in its last two frames.
  for (int x = 309; x < kEdgeWidth; ++x) edge[38 * kEdgeWidth + x] = 0;
  for (int x = 308; x < kEdgeWidth; ++x) edge[39 * kEdgeWidth + x] = 0;
  return edge;
}

}  // namespace assetgen
