// The scene's frame driver: start-up pre-computation and the fixed order of one frame.
#include <cstring>

#include "assets/scene_assets.h"
#include "scene/scene.h"
#include "scene/scene_layers.h"
#include "shell/shell.h"

SceneState g_scene;

namespace {

// One pixel further; on the seventh the strip moves on by one character and is rendered anew.
void AdvanceScroller(std::int32_t& sub_step, std::int32_t& position, const char* text,
                     std::uint8_t* strip) {
  if (++sub_step != kGlyphWidth) return;
  sub_step = 0;
  ++position;
  RenderStrip(text, position, strip);
}

}  // namespace

void SceneStart() {
  RenderStrip(kUpperScrollText, 0, g_upper_strip);
  RenderStrip(kLowerScrollText, 0, g_lower_strip);
  PrecomputeBackground();
}

void SceneFrame() {
  FadeInStep();
  std::memcpy(g_back_buffer, g_background_frames[g_scene.background_frame], kBackBufferSize);
  DrawUpperScroller(g_scene.upper_sub_step);
  DrawLowerScroller(g_scene.lower_sub_step);
  DrawStarAndTag(g_scene.star_frame);

  AdvanceScroller(g_scene.upper_sub_step, g_scene.upper_text_position, kUpperScrollText,
                  g_upper_strip);
  AdvanceScroller(g_scene.lower_sub_step, g_scene.lower_text_position, kLowerScrollText,
                  g_lower_strip);
  if (++g_scene.star_frame == kStarFrameCount) g_scene.star_frame = 0;
  if (++g_scene.background_frame == kBackgroundFrameCount) g_scene.background_frame = 0;
  // Deliberate: the strip rendered from the NUL stays; it is as blank as one from position 0.
  if (kUpperScrollText[g_scene.upper_text_position] == '\0') g_scene.upper_text_position = 0;
  if (kLowerScrollText[g_scene.lower_text_position] == '\0') g_scene.lower_text_position = 0;

  ExitFadeStep();
  if (g_scene.exit_fade_phase == 2) g_shell.exit_state = kExitLeaveNow;
}
