// Turns a channel's state into what the mixer needs: mixer volumes and a 32.32 step.
#include <algorithm>

#include "music/replayer.h"

void ComputeVoice(SongState& s, ChannelRecord& ch) {
  // global 0..64 x volume 0..64 x envelope 0..64 x fadeout 0..32768 needs 34 bits.
  std::int32_t v = static_cast<std::int32_t>(
      (std::uint64_t{s.global_volume} * ch.volume * ch.env_volume * ch.fadeout_volume) >> 27);
  v = std::clamp(v + ch.tremolo_delta, 0, 64);
  if (ch.channel_flags & CHANNEL_TREMOR_MUTED) v = 0;

  std::int32_t left = v;
  std::int32_t right = v;
  if (s.stereo) {
    // The envelope moves the panning towards an edge in proportion to the distance to it.
    const std::int32_t pan = ch.panning;
    const std::int32_t room = pan < 128 ? pan : 256 - pan;
    const std::int32_t p = pan + (((ch.env_panning - 32) * room) >> 5);
    // The side the sound is panned to keeps the full volume; the other falls off linearly.
    const std::int32_t t = ((p - 128) * v) >> 7;
    if (t < 0) {
      right = v + t;
    } else {
      left = v - t;
    }
  }
  ch.mix_volume_left = static_cast<std::uint32_t>(left) * s.volume_scale;
  ch.mix_volume_right = static_cast<std::uint32_t>(right) * s.volume_scale;

  const std::int64_t pitch =
      std::int64_t{ch.pitch} + ch.effect_pitch_offset + ch.autovib_pitch_offset;
  const std::uint64_t f = s.module->pitches->frequency(pitch, s.mixing_rate);  // 1/256 Hz
  const std::uint64_t rate = std::uint64_t{s.mixing_rate} << kFrequencyFractionBits;
  ch.step_int = static_cast<std::uint32_t>(f / rate);
  ch.step_frac = static_cast<std::uint32_t>(((f % rate) << 32) / rate);
}
