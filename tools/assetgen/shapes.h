// The scene's shapes that are drawn from geometry rather than ASCII art: the turning wheel, the
// turning star and the band edge profile. Each returns the asset in its exact binary form.
#pragma once

#include <cstdint>
#include <vector>

namespace assetgen {

constexpr int kWheelSize = 172;
constexpr int kWheelFrames = 20;
constexpr int kStarSize = 64;
constexpr int kStarFrames = 51;
constexpr int kEdgeWidth = 320;
constexpr int kEdgeRows = 40;

// 20 frames of a 24-tooth wheel, 172 x 172, as one MSB-first bit stream (73960 bytes).
std::vector<std::uint8_t> MakeWheelFrames();
// 51 frames of a five-pointed star, 64 x 64, rows of 8 bytes, MSB leftmost (26112 bytes).
std::vector<std::uint8_t> MakeStarFrames();
// 320 x 40 bytes: rows 0..19 the bottom band's edge per frame, rows 20..39 the top band's.
std::vector<std::uint8_t> MakeEdgeProfile();

}  // namespace assetgen
