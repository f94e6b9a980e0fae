// The scene's constant data, generated at build time from the editable sources in
// src/assets/scene/. Sizes and layouts are fixed; see each comment.
#pragma once

#include <cstdint>

// 256 entries of R, G, B, each 0..63.
extern const std::uint8_t kScenePalette[768];
// The 48 characters that have glyphs, in glyph order, then a NUL.
extern const char kSceneCharset[49];
// 336 x 15 bytes: glyph g in columns 7g..7g+6; values 0 (transparent) and 32 (ink).
extern const std::uint8_t kSceneFont[5040];
// 47 blanks, message, NUL (at index 635), 47 blanks.
extern const char kUpperScrollText[];
extern const std::uint32_t kUpperScrollTextSize;
// 47 blanks, message, NUL (at index 708), 47 blanks.
extern const char kLowerScrollText[];
extern const std::uint32_t kLowerScrollTextSize;
// 20 frames of 172 x 172, 1 bit per pixel, one continuous MSB-first bit stream.
extern const std::uint8_t kWheelFrames[73960];
// 320 x 40 bytes: rows 0..19 bottom band edge per frame, rows 20..39 top band edge.
extern const std::uint8_t kEdgeProfile[12800];
// 320 x 84 tint steps 0, 6, 12, 18, 24; columns 318 and 319 are 0.
extern const std::uint8_t kLogo[26880];
// 27 x 23 palette indices 36 and 37.
extern const std::uint8_t kEmblem[621];
// 51 frames of 64 x 64, 1 bit per pixel, rows of 8 bytes, MSB leftmost.
extern const std::uint8_t kStarFrames[26112];
// 43 x 13 palette indices 0 (transparent), 32 and 64.
extern const std::uint8_t kCaptionTag[559];
// 64 offsets dy * 320 + dx.
extern const std::int32_t kTagPath[64];
// The overlay's credits: 530 characters of the overlay charset and a NUL.
extern const char kOverlayText[531];
// Window icon: 32 x 32 indices 0..15 into a 16-colour palette of R, G, B bytes.
extern const std::uint8_t kWindowIcon[32 * 32];
extern const std::uint8_t kWindowIconPalette[16 * 3];
