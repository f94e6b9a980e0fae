// The info overlay: two bars that slide in over the top and bottom of the picture, with a
// status line and a scrolling credits line.
#pragma once

#include <cstdint>

constexpr int kStatusLineSize = 48;  // at least the back buffer's 8-pixel columns (40)

struct OverlayState {
  std::int32_t enabled;             // 1: the main loop calls DrawOverlay
  std::int32_t request;             // 1: bars open (grow); any other value: they close
  std::int32_t height;              // 0..10 rows of each bar
  std::int32_t scroll_position;     // overlay text index in the bottom bar's first cell
  std::int32_t scroll_phase;        // 0..7 pixels of that character scrolled off
  std::int32_t mode_string_length;  // characters of the mode string (10), set by display set-up
  std::uint32_t debug_value;        // stored by the scene each frame, shown as ten digits
  char status_line[kStatusLineSize];  // " V1.8", the mode string, rate, " FPS", debug value
};

extern OverlayState g_overlay;

// Restores the initial state (enabled 0, request 1, height 0, status line " V1.8" and blanks).
void ResetOverlay();
void DrawOverlay();
void OverlaySpace();
void RequestOverlayClose();
void ExpandOverlayFont();
