// The render loop shared by the sound output and the tools.
#include "music/render.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "music/mixer.h"
#include "music/profile.h"
#include "music/replayer.h"

namespace {

// The start of every row rendered, as frame << 16 | order << 8 | row, in a ring that the
// render thread writes and display threads read.
constexpr std::uint32_t kRowMarks = 256;
struct RowTimeline {
  std::uint64_t frames = 0;          // frames rendered since the rewind (render thread only)
  std::uint32_t last_row_key = ~0u;  // order and rows left of the last mark (render thread only)
  std::atomic<std::uint64_t> marks[kRowMarks] = {};
  std::atomic<std::uint32_t> count{0};
  // Each channel's mixer volumes (left + right) as each marked row began; 0: silent or muted.
  std::atomic<std::uint32_t> levels[kRowMarks][MAX_CHANNELS] = {};
};
RowTimeline g_timeline;
std::atomic<std::uint32_t> g_muted_channels{0};

void MarkRowIfNew() {
  const std::uint32_t key = std::uint32_t{g_song.order_position} << 8 | g_song.rows_left;
  if (key == g_timeline.last_row_key) return;
  g_timeline.last_row_key = key;
  const std::uint32_t order = g_song.order_position;
  const std::uint32_t rows = g_song.order_rows[order] != 0 ? g_song.order_rows[order] : 256;
  const std::uint32_t row = (rows - g_song.rows_left) & 0xFF;
  const std::uint32_t n = g_timeline.count.load(std::memory_order_relaxed);
  const std::uint32_t muted = g_muted_channels.load(std::memory_order_relaxed);
  for (std::uint32_t c = 0; c < g_song.channel_count; ++c) {
    const ChannelRecord& ch = g_song.channels[c];
    const bool heard = (ch.channel_flags & CHANNEL_PLAYING) && !(muted >> c & 1);
    g_timeline.levels[n % kRowMarks][c].store(heard ? ch.mix_volume_left + ch.mix_volume_right : 0,
                                              std::memory_order_relaxed);
  }
  g_timeline.marks[n % kRowMarks].store(g_timeline.frames << 16 | order << 8 | row,
                                        std::memory_order_relaxed);
  g_timeline.count.store(n + 1, std::memory_order_release);
}

// Mixes every playing channel into mix_buffer for `frames` frames; silence when none plays.
// A voice whose mixer volumes are both 0 only moves on.
void MixChunk(std::uint32_t frames, bool stereo) {
  std::uint32_t variant = stereo ? MIX_STEREO : 0;
  variant |= MIX_FIRST_VOICE;  // the first channel heard stores, the others add
  const std::uint32_t linear =
      (g_song.profile->behaviour & PLAY_INTERPOLATE_14) ? MIX_INTERPOLATE_14 : MIX_INTERPOLATE;
  const std::uint32_t muted = g_muted_channels.load(std::memory_order_relaxed);
  for (std::uint32_t c = 0; c < g_song.channel_count; ++c) {
    ChannelRecord& ch = g_song.channels[c];
    if (!(ch.channel_flags & CHANNEL_PLAYING)) continue;
    const std::uint32_t interpolate = ch.step_int < g_player.interpolate_below ? linear : 0;
    if ((ch.mix_volume_left | (stereo ? ch.mix_volume_right : 0)) == 0 || (muted >> c & 1)) {
      SkipVoice(interpolate, ch, frames);
      continue;
    }
    MixVoice(variant | interpolate, ch, frames, g_player.mix_buffer);
    variant &= ~MIX_FIRST_VOICE;
  }
  if (variant & MIX_FIRST_VOICE) {
    std::memset(g_player.mix_buffer, 0, sizeof(std::int32_t) * frames * (stereo ? 2 : 1));
  }
}

// Deliberate: the SSE2 paths give the same values as the clamps, 8 or 16 at a time
// (test: Render/RenderConversion.SixteenAndEightBit/ClipsHigh, ClipsLow).
void Convert16(const std::int32_t* in, std::uint32_t count, std::int16_t* out) {
  std::uint32_t i = 0;
#if defined(__SSE2__)
  for (; i + 8 <= count; i += 8) {
    const __m128i a = _mm_srai_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)), 10);
    const __m128i b =
        _mm_srai_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 4)), 10);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(a, b));
  }
#endif
  for (; i < count; ++i) {
    out[i] = static_cast<std::int16_t>(std::clamp(in[i] >> 10, -32768, 32767));
  }
}

void Convert8(const std::int32_t* in, std::uint32_t count, std::uint8_t* out) {
  std::uint32_t i = 0;
#if defined(__SSE2__)
  const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
  for (; i + 16 <= count; i += 16) {
    __m128i v[4];
    for (int k = 0; k < 4; ++k) {
      v[k] = _mm_srai_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 4 * k)), 18);
    }
    const __m128i words = _mm_packs_epi32(v[0], v[1]);
    const __m128i bytes = _mm_packs_epi16(words, _mm_packs_epi32(v[2], v[3]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_xor_si128(bytes, bias));
  }
#endif
  for (; i < count; ++i) {
    out[i] = static_cast<std::uint8_t>(std::clamp(in[i] >> 18, -128, 127) + 128);
  }
}

}  // namespace

std::uint32_t TickFrames() {
  if (g_song.tick_scale == 0) return g_song.samples_per_tick;
  const std::uint64_t frames =
      (std::uint64_t{g_song.samples_per_tick} * g_song.tick_scale + 32768) >> 16;
  return frames == 0 ? 1 : static_cast<std::uint32_t>(std::min<std::uint64_t>(frames, UINT32_MAX));
}

void RewindTo(std::uint8_t order) {
  RewindReplayer();
  g_song.order_position = static_cast<std::uint8_t>(order - 1);  // the first tick moves on
}

void StartRender() {
  StartRenderAt(0);
}

void StartRenderAt(std::uint8_t order) {
  RewindTo(order);
  ResetRowTimeline();
  ReplayerTick();
  g_player.samples_left_in_tick = TickFrames();
}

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
    // A tempo change may make a tick longer than the mix buffer: it is then mixed in parts.
    const std::uint32_t n = std::min({frames, g_player.samples_left_in_tick, g_player.mix_frames});
    MarkRowIfNew();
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
    g_timeline.frames += n;
    if (g_player.samples_left_in_tick == 0) {
      ReplayerTick();
      g_player.samples_left_in_tick = TickFrames();
    }
  }
}

bool RowAtFrame(std::uint64_t frame, unsigned* order, unsigned* row) {
  return RowAndLevelsAtFrame(frame, order, row, nullptr);
}

bool RowAndLevelsAtFrame(std::uint64_t frame, unsigned* order, unsigned* row,
                         std::uint32_t* levels) {
  const std::uint32_t count = g_timeline.count.load(std::memory_order_acquire);
  const std::uint32_t oldest = count > kRowMarks ? count - kRowMarks : 0;
  for (std::uint32_t i = count; i > oldest; --i) {
    const std::uint32_t slot = (i - 1) % kRowMarks;
    const std::uint64_t mark = g_timeline.marks[slot].load(std::memory_order_relaxed);
    if ((mark >> 16) <= frame) {
      *order = static_cast<unsigned>(mark >> 8 & 0xFF);
      *row = static_cast<unsigned>(mark & 0xFF);
      for (std::uint32_t c = 0; levels != nullptr && c < MAX_CHANNELS; ++c) {
        levels[c] = g_timeline.levels[slot][c].load(std::memory_order_relaxed);
      }
      return true;
    }
  }
  return false;
}

void SetMutedChannels(std::uint32_t mask) {
  g_muted_channels.store(mask, std::memory_order_relaxed);
}

void ResetRowTimeline() {
  g_timeline.frames = 0;
  g_timeline.last_row_key = ~0u;
  g_timeline.count.store(0, std::memory_order_release);
}
