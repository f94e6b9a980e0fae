// Where the picture goes on a desktop: which monitor takes it, and the whole factor it is
// scaled by in real pixels. Plain arithmetic, so that tables of simulated displays can check it.
#pragma once

#include <string>
#include <vector>

struct ScreenRect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
};

// The picture in a window's drawable area: scaled by the largest whole factor that fits (at
// least 1), centred, the rest black. On a desktop scaled to 200 % the drawable area has twice
// the window's width and height, so a 320x240 picture on a 3840x2160 panel takes 9x, not 4x.
struct Placement {
  int scale = 1;
  ScreenRect picture;  // in drawable pixels
};
Placement PlacePicture(int mode_w, int mode_h, int drawable_w, int drawable_h);

// A point in window coordinates (as mouse events give it) as a picture pixel, clamped to the
// picture. `window_w`/`window_h` and `drawable_w`/`drawable_h` are the window's two sizes.
struct PicturePoint {
  int x = 0;
  int y = 0;
};
PicturePoint ToPicture(const Placement& placement, int mode_w, int mode_h, int window_w,
                       int window_h, int drawable_w, int drawable_h, int x, int y);

// The monitor the intro takes: the one `requested` names (TESSALY_DISPLAY, 0-based; nullptr or
// empty when unset), else the one holding the pointer, else the first. A request that names no
// display falls back to the pointer's, with `note` saying so (empty otherwise).
struct DisplayChoice {
  int index = 0;
  std::string note;
};
DisplayChoice ChooseDisplay(const std::vector<ScreenRect>& bounds, int pointer_x, int pointer_y,
                            const char* requested);
