// Placeholder until the overlay lands.
#include "overlay/overlay.h"

#include <cstring>

// The status line starts as " V1.8" with every other byte zero, and request is 1, so the bars
// would open.
OverlayState g_overlay = {0, 1, 0, 0, 0, 0, 0, " V1.8"};

void ResetOverlay() {
  // Here the status line is " V1.8" padded with blanks to its full size.
  g_overlay = OverlayState{0, 1, 0, 0, 0, 0, 0, {}};
  std::memset(g_overlay.status_line, ' ', sizeof g_overlay.status_line);
  std::memcpy(g_overlay.status_line, " V1.8", 5);
}
void DrawOverlay() {}
void OverlaySpace() {}
void RequestOverlayClose() {}
void ExpandOverlayFont() {}
