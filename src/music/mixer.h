// The voice mixer: resamples one playing channel into the 32-bit mix buffer.
#pragma once

#include <cstdint>

#include "music/module.h"

// MixVoice variant bits.
constexpr std::uint32_t MIX_STEREO = 0x01;       // two values per frame, left then right
constexpr std::uint32_t MIX_FIRST_VOICE = 0x02;  // store instead of add; zero-fill after an end
constexpr std::uint32_t MIX_INTERPOLATE = 0x04;  // linear interpolation (the intro's arithmetic)
// Linear interpolation with 14-bit weights (the trackers' mixing); wins over MIX_INTERPOLATE.
constexpr std::uint32_t MIX_INTERPOLATE_14 = 0x08;
// The tracker profile's further resamplers, values of the resampling bits (MIX_RESAMPLING):
// a 4-point cubic (Catmull-Rom) and windowed sincs of 8 and 16 points. They read the taps
// around the position one frame at a time on every processor (no SSE2 or AVX2 path).
constexpr std::uint32_t MIX_RESAMPLING = 0x1C;
constexpr std::uint32_t MIX_CUBIC = 0x10;
constexpr std::uint32_t MIX_SINC8 = 0x14;
constexpr std::uint32_t MIX_SINC16 = 0x18;

// A voice's volume moving linearly towards its mixer volumes (ChannelRecord::mix_volume_*),
// one step per frame: each frame is mixed at the whole part of its volume. The tracker
// profile's volume ramping.
constexpr int kRampFractionBits = 12;
struct VolumeRamp {
  std::int32_t left;        // current volume, mixer volume units << kRampFractionBits
  std::int32_t right;       // the same for the right side
  std::int32_t step_left;   // change per frame, units << kRampFractionBits
  std::int32_t step_right;  // the same for the right side
  std::uint32_t frames;     // frames left; 0: the voice plays at its mixer volumes
};

// Mixes `frames` output frames (1..samples_per_tick) of the channel's sample into `output`
// with the channel's 32.32 step and mixer volumes, using the variant chosen by the bits above.
// Writes the position back, or clears CHANNEL_PLAYING at the end of an unlooped sample. Needs a
// channel with a sample and `output` room for `frames` frames. With a `ramp` whose frames are
// not 0, the first of them are mixed one by one at its volumes, which it moves on (landing
// exactly on the mixer volumes when it runs out). The rendering thread.
void MixVoice(std::uint32_t variant, ChannelRecord& channel, std::uint32_t frames,
              std::int32_t* output, VolumeRamp* ramp = nullptr);
// Moves the channel on by `frames` frames exactly as MixVoice with `variant` would, without
// reading the sample or writing any output: for a voice whose mixer volumes are both 0.
// The rendering thread.
void SkipVoice(std::uint32_t variant, ChannelRecord& channel, std::uint32_t frames);
