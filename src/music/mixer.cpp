// The eight MixVoice loops, generated from one loop body by three compile-time policies and
// gathered in a table indexed by the variant bits.
#include "music/mixer.h"

#include <cstring>

namespace {

// Brings a position at or past the loop end back inside the loop. One subtraction suffices
// whenever the step is no larger than the loop; a faster voice on a short loop needs the rest.
inline std::uint32_t WrapIntoLoop(std::uint32_t position, std::uint32_t end_index,
                                  std::uint32_t loop_samples) {
  position -= loop_samples;
  if (position >= end_index) {
    const std::uint32_t loop_start = end_index - loop_samples;
    position = loop_start + (position - loop_start) % loop_samples;
  }
  return position;
}

template <bool kStereo, bool kFirstVoice, bool kInterpolate>
void MixLoop(ChannelRecord& ch, std::uint32_t frames, std::int32_t* out) {
  const SampleRecord& sample = *ch.sample;
  const std::int16_t* data = sample.start;
  const std::uint32_t end_index = static_cast<std::uint32_t>(sample.end - sample.start);
  std::uint32_t loop_samples = (sample.flags & SAMPLE_LOOPED) ? sample.loop_length / 2 : 0;
  if (loop_samples > end_index) loop_samples = end_index;  // 0 from here on means not looped
  const std::uint32_t vol_left = ch.mix_volume_left;
  const std::uint32_t vol_right = ch.mix_volume_right;
  const std::uint32_t step_int = ch.step_int;
  const std::uint32_t step_frac = ch.step_frac;
  std::uint32_t position = ch.position;
  std::uint32_t frac = ch.position_frac;

  // A position can only lie outside the data when the channel was set up wrongly; never read it.
  if (position >= end_index) {
    if (loop_samples == 0) {
      ch.channel_flags &= ~CHANNEL_PLAYING;
      if (kFirstVoice) std::memset(out, 0, sizeof(std::int32_t) * frames * (kStereo ? 2 : 1));
      return;
    }
    position = WrapIntoLoop(position, end_index, loop_samples);
  }

  for (std::uint32_t i = 0; i < frames; ++i) {
    std::int32_t s;
    if constexpr (kInterpolate) {
      const std::int32_t a = data[position];
      const std::int32_t b = data[position + 1];  // the guard sample when at the end
      const std::int64_t w = frac >> 1;
      s = a + 2 * static_cast<std::int32_t>((static_cast<std::int64_t>(b - a) * w) >> 32);
    } else {
      s = data[position];
    }
    // Products and sums wrap in 32 bits; clipping happens only in the output conversion.
    const std::uint32_t us = static_cast<std::uint32_t>(s);
    if constexpr (kStereo) {
      std::uint32_t* o = reinterpret_cast<std::uint32_t*>(out) + 2 * i;
      if constexpr (kFirstVoice) {
        o[0] = us * vol_left;
        o[1] = us * vol_right;
      } else {
        o[0] += us * vol_left;
        o[1] += us * vol_right;
      }
    } else {
      std::uint32_t* o = reinterpret_cast<std::uint32_t*>(out) + i;
      if constexpr (kFirstVoice) {
        *o = us * vol_left;
      } else {
        *o += us * vol_left;
      }
    }

    // Interpolating voices advance from the even fraction they were mixed with.
    const std::uint32_t base = kInterpolate ? (frac & ~1u) : frac;
    frac = base + step_frac;
    position += step_int + (frac < base ? 1 : 0);

    if (position >= end_index) {
      if (loop_samples == 0) {
        ch.channel_flags &= ~CHANNEL_PLAYING;
        if constexpr (kFirstVoice) {
          const std::uint32_t rest = frames - i - 1;
          std::memset(out + (i + 1) * (kStereo ? 2 : 1), 0,
                      sizeof(std::int32_t) * rest * (kStereo ? 2 : 1));
        }
        return;
      }
      position = WrapIntoLoop(position, end_index, loop_samples);
    }
  }
  ch.position = position;
  ch.position_frac = frac;
}

using MixFunction = void (*)(ChannelRecord&, std::uint32_t, std::int32_t*);

// Indexed by the variant bits: stereo (1), first voice (2), interpolate (4).
constexpr MixFunction kMixVariants[8] = {
    MixLoop<false, false, false>, MixLoop<true, false, false>, MixLoop<false, true, false>,
    MixLoop<true, true, false>,   MixLoop<false, false, true>, MixLoop<true, false, true>,
    MixLoop<false, true, true>,   MixLoop<true, true, true>,
};

}  // namespace

void MixVoice(std::uint32_t variant, ChannelRecord& channel, std::uint32_t frames,
              std::int32_t* output) {
  kMixVariants[variant & 7](channel, frames, output);
}
