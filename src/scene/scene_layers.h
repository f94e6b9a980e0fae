// The layers of a scene frame and the storage they work on, for the frame driver and tests.
// Main thread only; the layers draw into the back buffer and need SceneStart's pre-computation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "display/display.h"

constexpr int kBackgroundFrameCount = 20;
constexpr int kWheelSize = 172;  // pixels across a wheel frame
constexpr int kStarFrameCount = 51;
constexpr int kStarSize = 64;   // pixels across a star frame
constexpr int kGlyphWidth = 7;  // 5 columns of ink and a 2-column gap
constexpr int kGlyphHeight = 15;
constexpr int kFontWidth = 48 * kGlyphWidth;
constexpr int kStripCells = 47;
constexpr int kStripWidth = kStripCells * kGlyphWidth;  // 329
constexpr int kStripSize = kStripWidth * kGlyphHeight;
constexpr int kTagPathLength = 64;

// The 20 background frames, composed once by PrecomputeBackground.
extern std::uint8_t g_background_frames[kBackgroundFrameCount][kBackBufferSize];
// The star frames one byte per pixel (0 or 1), pixel (x, y) at y * 64 + x.
extern std::uint8_t g_star_pixels[kStarFrameCount][kStarSize * kStarSize];
// The scroll strips, 329 x 15, values 0 (transparent) and 32 (ink), both in reading orientation.
extern std::uint8_t g_upper_strip[kStripSize];
extern std::uint8_t g_lower_strip[kStripSize];

// Builds the 20 background frames and unpacks the star frames.
void PrecomputeBackground();
// Writes eight bytes per source byte, bit 7 first: 1 for a set bit, 0 for a clear one.
void UnpackBits(const std::uint8_t* source, std::size_t count, std::uint8_t* destination);

// One step of the fade from black to the target palette; pushes the live palette until the
// step that finds nothing left to change, which sets the fade-in done flag.
void FadeInStep();
// Once the fade-in is done and an exit was asked for: one step towards white, then towards
// black; pushes the live palette and advances the exit fade phase when a step changes nothing.
void ExitFadeStep();

// The glyph of character c: its position in the charset, 0 for anything not in it (and NUL).
int GlyphNumber(char c);
// Fills the 47 cells of `strip` with the glyphs of text[position .. position + 46].
void RenderStrip(const char* text, std::int32_t position, std::uint8_t* strip);
// Lays strip columns sub_step .. sub_step + 319 over back-buffer rows 12..26; 0 is transparent.
void DrawUpperScroller(std::int32_t sub_step);
// The same window of the lower strip turned by 180 degrees over rows 214..228.
void DrawLowerScroller(std::int32_t sub_step);
// Darkens the star's shadow, draws the star and the caption tag, advances the tag path index
// and stores the overlay debug value.
void DrawStarAndTag(std::int32_t star_frame);
