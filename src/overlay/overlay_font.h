// The overlay's 8x10 bitmap font and the charset that numbers its glyphs.
#pragma once

#include <array>
#include <cstdint>

constexpr int kOverlayGlyphCount = 42;
constexpr int kOverlayGlyphWidth = 8;
constexpr int kOverlayGlyphHeight = 10;
constexpr int kOverlayFontSize = kOverlayGlyphHeight * kOverlayGlyphCount;  // 420 bytes
// Bytes per row of the expanded font: all glyphs side by side at one byte per pixel.
constexpr int kExpandedFontPitch = kOverlayGlyphCount * kOverlayGlyphWidth;  // 336

// The characters that have glyphs, in glyph order, then a NUL. Glyph 0 is the blank.
inline constexpr char kOverlayCharset[] = " 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ@.:/-";
static_assert(sizeof kOverlayCharset == kOverlayGlyphCount + 1);

// 10 rows of 42 bytes: byte g of row r is row r of glyph g, most significant bit leftmost.
extern const std::array<std::uint8_t, kOverlayFontSize> kOverlayFont;

// Glyph number of every character value; characters outside the charset (NUL included) map to
// glyph 0, the blank.
extern const std::array<std::uint8_t, 256> kOverlayGlyphOf;
