// The intro scene: pre-computation at start-up and one frame of the picture per call. Main
// thread only.
#pragma once

#include <cstdint>

// The scene's counters. Every field starts at 0 and none is ever reset: the scene runs once
// per process.
struct SceneState {
  std::int32_t upper_text_position;  // 0..NUL index: upper text index in the strip's cell 0
  std::int32_t upper_sub_step;       // 0..6: pixels the upper window is shifted into that cell
  std::int32_t lower_text_position;  // 0..NUL index: the same for the lower scroller
  std::int32_t lower_sub_step;       // 0..6
  std::int32_t fade_in_done;         // 0/1: the live palette has reached the target palette
  std::int32_t exit_fade_phase;      // 0 towards white (or not begun), 1 towards black, 2 done
  std::int32_t background_frame;     // 0..19: background frame copied this frame
  std::int32_t star_frame;           // 0..50: star frame drawn this frame
  std::int32_t tag_path_index;       // 0..63: tag path entry that places the caption tag
};

extern SceneState g_scene;

// Renders both scroll strips at text position 0 and pre-computes the background frames. Runs
// once, from display set-up.
void SceneStart();
// Draws one frame into the back buffer and steps the fades, pushing the live palette when it
// changes; writes -1 to the exit state when the exit fade has reached black. Needs SceneStart
// and the display set up.
void SceneFrame();
