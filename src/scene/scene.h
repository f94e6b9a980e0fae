// The intro scene: pre-computation at start-up and one frame of the picture per call.
#pragma once

// Renders both scroll strips at text position 0 and pre-computes the background frames.
void SceneStart();
// Draws one frame into the back buffer and steps the fades; writes -1 to the exit state when
// the exit fade has reached black.
void SceneFrame();
