/*
 * Turns display sizes into the picture's scaled, centred rectangle, turns mouse points back into
 * picture pixels, and picks the monitor from the pointer and an optional request. ToPicture
 * expects the Placement that PlacePicture returned for the same mode size and drawable size. All
 * three are plain functions of their arguments with no shared state.
 */
#include "platform/portable/screen_layout.h"

#include <algorithm>
#include <cstdlib>

Placement PlacePicture(int mode_w, int mode_h, int drawable_w, int drawable_h) {
  Placement placement;
  if (mode_w > 0 && mode_h > 0) {
    // The smaller of the two whole ratios, at least 1: 320x240 in 1920x1080 gives min(6, 4) = 4,
    // so the picture is 1280x960 at (320, 60). A zero or negative mode size leaves the scale at 1.
    placement.scale = std::max(1, std::min(drawable_w / mode_w, drawable_h / mode_h));
  }
  placement.picture.w = mode_w * placement.scale;
  placement.picture.h = mode_h * placement.scale;
  // A picture larger than the window (a tiny window) is centred too, cut on both sides.
  placement.picture.x = (drawable_w - placement.picture.w) / 2;
  placement.picture.y = (drawable_h - placement.picture.h) / 2;
  return placement;
}

PicturePoint ToPicture(const Placement& placement, int mode_w, int mode_h, int window_w,
                       int window_h, int drawable_w, int drawable_h, int x, int y) {
  // Window points to drawable pixels, then to the picture's pixels.
  const long long px = window_w > 0 ? static_cast<long long>(x) * drawable_w / window_w : x;
  const long long py = window_h > 0 ? static_cast<long long>(y) * drawable_h / window_h : y;
  const auto picture = [&](long long p, int origin, int size) {
    const long long offset = p - origin;
    // Points left of or above the picture map to -1 and are clamped to 0, and points past the far
    // side are clamped to size - 1. With scale 4 and origin 320, px 1000 gives offset 680, which
    // is pixel 170.
    const long long pixel = offset < 0 ? -1 : offset / placement.scale;
    return static_cast<int>(std::clamp<long long>(pixel, 0, std::max(0, size - 1)));
  };
  return {picture(px, placement.picture.x, mode_w), picture(py, placement.picture.y, mode_h)};
}

DisplayChoice ChooseDisplay(const std::vector<ScreenRect>& bounds, int pointer_x, int pointer_y,
                            const char* requested) {
  DisplayChoice choice;
  for (std::size_t i = 0; i < bounds.size(); ++i) {
    const ScreenRect& b = bounds[i];
    // Bounds are half-open, the first match wins, and a pointer on no display leaves index 0.
    if (pointer_x >= b.x && pointer_x - b.x < b.w && pointer_y >= b.y && pointer_y - b.y < b.h) {
      choice.index = static_cast<int>(i);
      break;
    }
  }
  if (requested == nullptr || requested[0] == '\0') return choice;
  const int count = static_cast<int>(bounds.size());
  char* end = nullptr;
  const long number = std::strtol(requested, &end, 10);
  // Only a string that starts with a digit and is consumed whole counts as a number, so "1x", "-1"
  // and " 1" do not; an out-of-range value saturates at LONG_MAX and so fails the count check.
  const bool numeric = requested[0] >= '0' && requested[0] <= '9' && *end == '\0';
  if (numeric && number < count) {
    choice.index = static_cast<int>(number);
    return choice;
  }
  // For example "TESSALY_DISPLAY=3 names no display (there are 2 displays, numbered from 0):
  // taking display 0, which holds the mouse pointer".
  choice.note = std::string("TESSALY_DISPLAY=") + requested +
                (numeric ? " names no display" : " is not a display number") + " (there " +
                (count == 1 ? "is 1 display" : "are " + std::to_string(count) + " displays") +
                ", numbered from 0): taking display " + std::to_string(choice.index) +
                ", which holds the mouse pointer";
  return choice;
}
