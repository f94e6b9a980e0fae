// The info overlay: two bars that slide in over the top and bottom of the picture, with a
// status line and a scrolling credits line. Main thread only.
#pragma once

#include <cstdint>

#include "overlay/overlay_font.h"

constexpr int kStatusLineSize = 48;  // at least the back buffer's 8-pixel columns (40)
constexpr int kOverlayMaxHeight = kOverlayGlyphHeight;  // rows of each bar when fully open

struct OverlayState {
  std::int32_t enabled;               // 1: the main loop calls DrawOverlay
  std::int32_t request;               // 1: bars open (grow); any other value: they close
  std::int32_t height;                // 0..10 rows of each bar
  std::int32_t scroll_position;       // overlay text index in the bottom bar's first cell
  std::int32_t scroll_phase;          // 0..7 pixels of that character scrolled off
  std::int32_t mode_string_length;    // characters of the mode string (10), set by display set-up
  std::uint32_t debug_value;          // stored by the scene each frame, shown as ten digits
  char status_line[kStatusLineSize];  // " V1.8", the mode string, rate, " FPS", debug value
  const char*
      text;  // the scroller's circle, NUL-terminated (kOverlayText); set it with SetOverlayText
  // 10 rows of 336 bytes, glyph g's pixel (c, r) at r * 336 + g * 8 + c; made by
  // ExpandOverlayFont from the ink and paper colours.
  std::uint8_t expanded_font[kOverlayGlyphHeight * kExpandedFontPitch];
};

extern OverlayState g_overlay;

// Restores the initial state (enabled 0, request 1, height 0, status line " V1.8" and blanks,
// the credits text, an empty expanded font).
void ResetOverlay();
// Refreshes the status line, steps the bar height by one row towards open or closed and, while
// the bars have a height, draws them with the status line and the scroller into the back buffer
// described by g_display, then moves the scroller one pixel. Draws nothing without a buffer or
// with 0 bytes per pixel.
void DrawOverlay();
// Makes `text` (NUL-terminated, kept by the caller) the scroller's circle; an empty text shows
// blanks.
void SetOverlayText(const char* text);
// SPACE: opens the bars when closed, closes them when fully open, ignored while they move.
// Before the first frame after an opening press it toggles the enabled flag instead.
void OverlaySpace();
// An exit was asked for: an enabled overlay starts closing.
void RequestOverlayClose();
// Expands the 1-bit font to one byte per pixel in the description's ink and paper colours.
void ExpandOverlayFont();
