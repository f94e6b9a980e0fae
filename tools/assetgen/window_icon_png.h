// The window icon as PNG images, for every program that writes it (tessaly-assetgen --png for
// the page, tessaly-icon-png for the desktop). The icon is 32x32 pixels, each a colour index
// 0..15 into 16 RGB colours; colour 0, the background, is transparent.
#pragma once

#include <cstdint>
#include <vector>

constexpr int kIconSide = 32;
constexpr int kIconColourCount = 16;

// A PNG of side `scale` * 32, each icon pixel a sharp square: 8-bit palette, colour 0
// transparent (tRNS), the others opaque, best compression. Empty when libpng fails.
std::vector<std::uint8_t> SharpIconPng(const std::uint8_t* pixels, const std::uint8_t* colours,
                                       int scale);

// An RGBA PNG of side `size` (1 and up), resampled by area: whole multiples of 32 come out as
// sharp blocks, smaller and in-between sizes average the pixels they cover, weighted by the
// area they cover and by their opacity. Empty when libpng fails.
std::vector<std::uint8_t> ResampledIconPng(const std::uint8_t* pixels, const std::uint8_t* colours,
                                           int size);
