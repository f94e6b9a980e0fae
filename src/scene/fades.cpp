// The palette fades: black up to the scene's colours at start, then on an exit request up to
// white and down to black. Every step that runs pushes all 256 entries.
#include "scene/scene.h"
#include "scene/scene_layers.h"
#include "shell/shell.h"

namespace {

bool ExitRequested() {
  const std::int32_t state = g_shell.exit_state;
  return state == kExitByEscape || state == kExitByLeftButton || state == kExitByRightButton;
}

// Moves every red, green and blue component of the live palette one unit by `step`, which
// returns whether it changed the component. Returns whether anything changed.
template <typename Step>
bool StepLivePalette(Step step) {
  bool changed = false;
  for (int i = 0; i < 256; ++i) {
    PALETTEENTRY& live = g_display.live_palette[i];
    const PALETTEENTRY& target = g_display.target_palette[i];
    changed |= step(live.peRed, target.peRed);
    changed |= step(live.peGreen, target.peGreen);
    changed |= step(live.peBlue, target.peBlue);
  }
  return changed;
}

}  // namespace

void FadeInStep() {
  if (g_scene.fade_in_done == 1) return;
  const bool changed = StepLivePalette([](BYTE& live, BYTE target) {
    if (live == target) return false;
    ++live;  // the live palette starts black, so it only ever climbs
    return true;
  });
  // Deliberate: the step that finds nothing left to change still pushes.
  PushLivePalette();
  if (!changed) g_scene.fade_in_done = 1;
}

void ExitFadeStep() {
  if (g_scene.fade_in_done == 0) return;
  if (!ExitRequested()) return;
  if (g_scene.exit_fade_phase != 1) {
    const bool changed = StepLivePalette([](BYTE& live, BYTE) {
      if (live == 255) return false;
      ++live;
      return true;
    });
    PushLivePalette();
    if (!changed) g_scene.exit_fade_phase = 1;
    return;
  }
  const bool changed = StepLivePalette([](BYTE& live, BYTE) {
    if (live == 0) return false;
    --live;
    return true;
  });
  PushLivePalette();
  if (!changed) g_scene.exit_fade_phase = 2;
}
