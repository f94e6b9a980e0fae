// The picture's scale on windows of every kind, high-DPI ones among them, and the choice of
// monitor from the displays' bounds, the pointer and TESSALY_DISPLAY.
#include "platform/portable/screen_layout.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Scale is the smaller whole quotient of drawable over mode: for 1920x1080, 1920/320 = 6 and
// 1080/240 = 4 give 4, so the 1280x960 picture sits at ((1920-1280)/2, (1080-960)/2) = (320, 60).
// At 959x720 the factor is 2 and the odd leftover 319 halves down to 159. A window smaller than
// the picture still gets scale 1, so the offsets go negative: (200-320)/2 = -60.
TEST(ScreenLayout, PictureTakesTheLargestWholeFactorInRealPixels) {
  struct Case {
    const char* name;
    int mode_w, mode_h, drawable_w, drawable_h;
    int scale, x, y;
  };
  const Case cases[] = {
      {"1920x1080", 320, 240, 1920, 1080, 4, 320, 60},
      {"3840x2160 panel at 200 % (window 1920x1080)", 320, 240, 3840, 2160, 9, 480, 0},
      {"2880x1800 panel at 200 % (window 1440x900)", 320, 240, 2880, 1800, 7, 320, 60},
      {"1280x1024", 320, 240, 1280, 1024, 4, 0, 32},
      {"the 640x480 mode on 1920x1080", 640, 480, 1920, 1080, 2, 320, 60},
      {"a 2x window", 320, 240, 640, 480, 2, 0, 0},
      {"a window just short of 3x", 320, 240, 959, 720, 2, 159, 120},
      {"a window smaller than the picture", 320, 240, 200, 100, 1, -60, -70},
  };
  for (const Case& c : cases) {
    const Placement p = PlacePicture(c.mode_w, c.mode_h, c.drawable_w, c.drawable_h);
    EXPECT_EQ(p.scale, c.scale) << c.name;
    EXPECT_EQ(p.picture.x, c.x) << c.name;
    EXPECT_EQ(p.picture.y, c.y) << c.name;
    // Width and height are always the mode times the scale, so the table does not list them.
    EXPECT_EQ(p.picture.w, c.mode_w * c.scale) << c.name;
    EXPECT_EQ(p.picture.h, c.mode_h * c.scale) << c.name;
  }
}

TEST(ScreenLayout, MousePointsBecomePicturePixels) {
  // 3840x2160 drawable behind a 1920x1080 window: the picture at 9x from (480, 0).
  const Placement hidpi = PlacePicture(320, 240, 3840, 2160);
  struct Case {
    int x, y, picture_x, picture_y;
  };
  const Case cases[] = {
      {240, 0, 0, 0},          // the picture's top-left corner
      {1679, 1079, 319, 239},  // its bottom-right corner
      {960, 540, 160, 120},    // the middle
      {10, 500, 0, 111},       // on the black border: clamped to the picture's edge
      {1900, 500, 319, 111},
  };
  for (const Case& c : cases) {
    // The expected values come from doubling the window point into drawable pixels, subtracting
    // the offset and dividing by 9, fractions dropped: (1679, 1079) gives (3358-480)/9 = 319 and
    // 2158/9 = 239. Border points fall outside and are clamped: (10, 500) gives 20-480 < 0, so 0.
    const PicturePoint p = ToPicture(hidpi, 320, 240, 1920, 1080, 3840, 2160, c.x, c.y);
    EXPECT_EQ(p.x, c.picture_x) << "window point " << c.x << "," << c.y;
    EXPECT_EQ(p.y, c.picture_y) << "window point " << c.x << "," << c.y;
  }
}

TEST(ScreenLayout, TheMonitorHoldingThePointerOrTheOneNamed) {
  // (1920, -200) is the second display's first pixel, while (1919, 1079) still belongs to the
  // first.
  const std::vector<ScreenRect> two = {{0, 0, 1920, 1080}, {1920, -200, 2560, 1440}};
  const std::vector<ScreenRect> left_of_primary = {{0, 0, 1920, 1080}, {-1280, 0, 1280, 1024}};
  struct Case {
    const char* name;
    const std::vector<ScreenRect>& bounds;
    int pointer_x, pointer_y;
    const char* requested;
    int index;
    const char* note;
  };
  // A pointer that decides alone leaves the note empty, even off every display, where display 0 is
  // taken. An empty TESSALY_DISPLAY counts as unset. An index out of range or not a number falls
  // back to the pointer's display and explains why. A null note here only requires that some note
  // be given.
  const Case cases[] = {
      {"pointer on the first", two, 100, 100, nullptr, 0, ""},
      {"pointer on the second", two, 1920, -200, nullptr, 1, ""},
      {"pointer on the last pixel of the first", two, 1919, 1079, nullptr, 0, ""},
      {"pointer on a display left of the primary", left_of_primary, -1, 500, nullptr, 1, ""},
      {"pointer off every display", two, 100, 2000, nullptr, 0, ""},
      {"named", two, 100, 100, "1", 1, ""},
      {"unset when empty", two, 2000, 100, "", 1, ""},
      {"names no display", two, 2000, 100, "2", 1,
       "TESSALY_DISPLAY=2 names no display (there are 2 displays, numbered from 0): taking "
       "display 1, which holds the mouse pointer"},
      {"not a number", two, 100, 100, "-1", 0,
       "TESSALY_DISPLAY=-1 is not a display number (there are 2 displays, numbered from 0): "
       "taking display 0, which holds the mouse pointer"},
      {"trailing text", two, 100, 100, "1x", 0, nullptr},
      {"overflowing", two, 100, 100, "99999999999999999999", 0, nullptr},
  };
  for (const Case& c : cases) {
    const DisplayChoice choice = ChooseDisplay(c.bounds, c.pointer_x, c.pointer_y, c.requested);
    EXPECT_EQ(choice.index, c.index) << c.name;
    if (c.note != nullptr) {
      EXPECT_EQ(choice.note, c.note) << c.name;
    } else {
      EXPECT_FALSE(choice.note.empty()) << c.name;
    }
  }
  // With one display the note uses the singular wording.
  EXPECT_EQ(ChooseDisplay({{0, 0, 1280, 1024}}, 0, 0, "1").note,
            "TESSALY_DISPLAY=1 names no display (there is 1 display, numbered from 0): taking "
            "display 0, which holds the mouse pointer");
}

}  // namespace
