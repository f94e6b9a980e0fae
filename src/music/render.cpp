// The render loop shared by the sound output and the tools.
#include "music/render.h"

#include <algorithm>
#include <cstring>

#include "music/mixer.h"
#include "music/replayer.h"

namespace {

// Mixes every playing channel into mix_buffer for `frames` frames; silence when none plays.
void MixChunk(std::uint32_t frames, bool stereo) {
  std::uint32_t variant = stereo ? MIX_STEREO : 0;
  variant |= MIX_FIRST_VOICE;  // the first playing channel stores, the others add
  for (std::uint32_t c = 0; c < g_song.channel_count; ++c) {
    ChannelRecord& ch = g_song.channels[c];
    if (!(ch.channel_flags & CHANNEL_PLAYING)) continue;
    const std::uint32_t interpolate = ch.step_int == 0 ? MIX_INTERPOLATE : 0;
    MixVoice(variant | interpolate, ch, frames, g_player.mix_buffer);
    variant &= ~MIX_FIRST_VOICE;
  }
  if (variant & MIX_FIRST_VOICE) {
    std::memset(g_player.mix_buffer, 0, sizeof(std::int32_t) * frames * (stereo ? 2 : 1));
  }
}

void Convert16(const std::int32_t* in, std::uint32_t count, std::int16_t* out) {
  for (std::uint32_t i = 0; i < count; ++i) {
    out[i] = static_cast<std::int16_t>(std::clamp(in[i] >> 10, -32768, 32767));
  }
}

void Convert8(const std::int32_t* in, std::uint32_t count, std::uint8_t* out) {
  for (std::uint32_t i = 0; i < count; ++i) {
    out[i] = static_cast<std::uint8_t>(std::clamp(in[i] >> 18, -128, 127) + 128);
  }
}

}  // namespace

void RenderFrames(void* output, std::uint32_t frames) {
  const std::uint32_t flags = g_state_flags.load(std::memory_order_relaxed);
  const bool stereo = (flags & STATE_STEREO) != 0;
  const bool sixteen_bit = (flags & STATE_16BIT) != 0;
  const std::uint32_t channels = stereo ? 2 : 1;
  std::uint8_t* out = static_cast<std::uint8_t*>(output);
  if (g_song.samples_per_tick == 0) {  // nothing loaded: no tick could ever complete
    std::memset(out, sixteen_bit ? 0 : 128, std::size_t{frames} * channels * (sixteen_bit ? 2 : 1));
    return;
  }

  while (frames > 0) {
    // A chunk never crosses a tick: each tick's changes apply from the next frame on.
    const std::uint32_t n = std::min(frames, g_player.samples_left_in_tick);
    frames -= n;
    g_player.samples_left_in_tick -= n;
    if (n > 0) {
      MixChunk(n, stereo);
      if (sixteen_bit) {
        Convert16(g_player.mix_buffer, n * channels, reinterpret_cast<std::int16_t*>(out));
        out += n * channels * 2;
      } else {
        Convert8(g_player.mix_buffer, n * channels, out);
        out += n * channels;
      }
    }
    if (g_player.samples_left_in_tick == 0) {
      ReplayerTick();
      g_player.samples_left_in_tick = g_song.samples_per_tick;
    }
  }
}
