// The render loop shared by the sound output and the tools.
#pragma once

#include <cstdint>

// Renders `frames` output frames in the player's output format (8- or 16-bit, mono or stereo,
// as the state flags say) to `output`: chunks that never cross a replayer tick, every playing
// channel mixed into mix_buffer, the chunk converted, and ReplayerTick run each time a tick's
// frames are complete.
void RenderFrames(void* output, std::uint32_t frames);
