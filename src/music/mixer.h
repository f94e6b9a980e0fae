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

// Mixes `frames` output frames (1..samples_per_tick) of the channel's sample into `output`
// with the channel's 32.32 step and mixer volumes, using the variant chosen by the bits above.
// Writes the position back, or clears CHANNEL_PLAYING at the end of an unlooped sample. Needs a
// channel with a sample and `output` room for `frames` frames. The rendering thread.
void MixVoice(std::uint32_t variant, ChannelRecord& channel, std::uint32_t frames,
              std::int32_t* output);
// Moves the channel on by `frames` frames exactly as MixVoice with `variant` would, without
// reading the sample or writing any output: for a voice whose mixer volumes are both 0.
// The rendering thread.
void SkipVoice(std::uint32_t variant, ChannelRecord& channel, std::uint32_t frames);
