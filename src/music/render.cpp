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

// Volume ramping (PlayerState::volume_ramping): each channel's ramp, the voice as the last tick
// left it, and the old voice that fades out beside a new note. Render thread only.
struct VoiceTrack {
  VolumeRamp ramp;  // the channel's voice
  // The voice as mixed up to the tick's start: what the mixer reads of a channel.
  struct {
    const SampleRecord* sample;
    std::uint32_t position;
    std::uint32_t position_frac;
    std::uint32_t step_int;
    std::uint32_t step_frac;
    std::uint32_t mix_volume_left;
    std::uint32_t mix_volume_right;
    std::uint8_t channel_flags;
  } before;
  ChannelRecord fade;    // the old voice, playing on while it fades out
  VolumeRamp fade_ramp;  // frames 0: no fade-out
};
VoiceTrack g_tracks[MAX_CHANNELS];

// Ramp lengths as FastTracker 2 has them: 5 ms (rate / 200 frames) for a new note and a volume
// set at once, the whole tick (its whole frames) for every other change.
std::uint32_t QuickRampFrames() {
  const std::uint32_t rate = g_song.mixing_rate;
  return rate <= 48000 ? rate / 200 : (rate + 100) / 200;
}

// True when the tick sets the channel's volume at once rather than sliding it: a note (a note
// that stops the voice too), a volume from the volume column or Cxx, an instrument number read
// on the row tick, a key off or Kxx where no volume envelope takes the release over, a note
// cut on its tick, a tremor.
bool SetsVolumeAtOnce(const ChannelRecord& ch, std::uint32_t c) {
  const SongState& s = g_song;
  const bool enveloped = ch.instrument != nullptr && (ch.instrument->env_flags & ENV_VOL_ON);
  const EffectSlot effect = ch.row_effect;
  if ((ch.channel_flags & CHANNEL_EFFECT_RUNS) || s.row_tick == 0) {
    if (effect.code == EFFECT_TREMOR) return true;
    if (s.row_tick == effect.param &&
        (effect.code == EFFECT_NOTE_CUT || (effect.code == EFFECT_KEY_OFF && !enveloped))) {
      return true;
    }
  }
  if (s.row_tick != 0 || s.row_repeated || s.current_row == nullptr) return false;
  const PatternCell& cell = s.current_row[c];
  const bool key_off = (cell.cell_flags & CELL_HAS_NOTE) && cell.note == NOTE_KEY_OFF;
  return (cell.cell_flags & CELL_HAS_VOLUME) || cell.instrument != NO_INSTRUMENT ||
         ((cell.cell_flags & CELL_HAS_NOTE) && !key_off) || (key_off && !enveloped) ||
         ((cell.cell_flags & CELL_HAS_EFFECT) && cell.effect == EFFECT_SET_VOLUME);
}

// Sets `ramp` to move from `left`, `right` (units << kRampFractionBits) to the channel's mixer
// volumes over `frames` frames.
void StartRamp(VolumeRamp& ramp, std::int32_t left, std::int32_t right, std::uint32_t to_left,
               std::uint32_t to_right, std::uint32_t frames) {
  const auto target_left = static_cast<std::int32_t>(to_left << kRampFractionBits);
  const auto target_right = static_cast<std::int32_t>(to_right << kRampFractionBits);
  ramp.left = left;
  ramp.right = right;
  ramp.frames = (left == target_left && right == target_right) ? 0 : frames;
  if (ramp.frames == 0) {
    ramp.left = target_left;
    ramp.right = target_right;
    return;
  }
  ramp.step_left = (target_left - left) / static_cast<std::int32_t>(frames);
  ramp.step_right = (target_right - right) / static_cast<std::int32_t>(frames);
}

// A voice's mixer volumes as a ramp's starting point.
std::int32_t RampUnits(std::uint32_t volume) {
  return static_cast<std::int32_t>(volume << kRampFractionBits);
}

// Remembers every channel as the mixer leaves it before the replayer's next tick.
void RememberVoices() {
  for (std::uint32_t c = 0; c < g_song.channel_count; ++c) {
    const ChannelRecord& ch = g_song.channels[c];
    g_tracks[c].before = {ch.sample,    ch.position,        ch.position_frac,    ch.step_int,
                          ch.step_frac, ch.mix_volume_left, ch.mix_volume_right, ch.channel_flags};
  }
}

// After a replayer tick: each channel's ramp from the volumes it had towards the new ones. A
// voice started again (a new note, a retrigger, an offset) rises from silence in 5 ms while the
// old one, still playing where it was, falls to silence in as long beside it; a voice the tick
// stopped falls to silence the same way.
void BeginVoiceTick() {
  if (!g_player.volume_ramping) return;
  const std::uint32_t quick = QuickRampFrames();
  const std::uint32_t tick = TickFrames();  // a slide ramps over the tick as the tempo sets it
  for (std::uint32_t c = 0; c < g_song.channel_count; ++c) {
    VoiceTrack& t = g_tracks[c];
    const ChannelRecord& ch = g_song.channels[c];
    const auto& was = t.before;
    const bool was_playing = (was.channel_flags & CHANNEL_PLAYING) != 0;
    const bool playing = (ch.channel_flags & CHANNEL_PLAYING) != 0;
    const bool restarted =
        playing && (!was_playing || ch.sample != was.sample || ch.position != was.position ||
                    ch.position_frac != was.position_frac);
    const std::uint32_t frames = SetsVolumeAtOnce(ch, c) ? quick : tick;
    if (was_playing && (restarted || !playing) &&
        (was.mix_volume_left | was.mix_volume_right) != 0) {
      t.fade = ChannelRecord{};
      t.fade.sample = was.sample;
      t.fade.position = was.position;
      t.fade.position_frac = was.position_frac;
      t.fade.step_int = was.step_int;
      t.fade.step_frac = was.step_frac;
      t.fade.channel_flags = CHANNEL_PLAYING;
      StartRamp(t.fade_ramp, RampUnits(was.mix_volume_left), RampUnits(was.mix_volume_right), 0, 0,
                restarted ? quick : frames);
    }
    if (!playing) continue;
    if (restarted) {
      StartRamp(t.ramp, 0, 0, ch.mix_volume_left, ch.mix_volume_right, quick);
    } else {
      StartRamp(t.ramp, RampUnits(was.mix_volume_left), RampUnits(was.mix_volume_right),
                ch.mix_volume_left, ch.mix_volume_right, frames);
    }
  }
}

// Forgets the ramps: every voice plays on at its mixer volumes.
void ResetVoiceTracks() {
  for (VoiceTrack& t : g_tracks) {
    t.ramp.frames = 0;
    t.fade_ramp.frames = 0;
  }
  RememberVoices();
}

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
// A ramping voice, or one fading out, is mixed until its ramp has run out.
void MixChunk(std::uint32_t frames, bool stereo) {
  std::uint32_t variant = stereo ? MIX_STEREO : 0;
  variant |= MIX_FIRST_VOICE;  // the first channel heard stores, the others add
  const std::uint32_t linear = g_player.resampling != 0 ? g_player.resampling
                               : (g_song.profile->behaviour & PLAY_INTERPOLATE_14)
                                   ? MIX_INTERPOLATE_14
                                   : MIX_INTERPOLATE;
  const std::uint32_t muted = g_muted_channels.load(std::memory_order_relaxed);
  const bool ramping = g_player.volume_ramping;
  for (std::uint32_t c = 0; c < g_song.channel_count; ++c) {
    ChannelRecord& ch = g_song.channels[c];
    if (!(ch.channel_flags & CHANNEL_PLAYING)) continue;
    const std::uint32_t interpolate = ch.step_int < g_player.interpolate_below ? linear : 0;
    VolumeRamp* ramp = ramping && g_tracks[c].ramp.frames > 0 ? &g_tracks[c].ramp : nullptr;
    if ((muted >> c & 1) ||
        (ramp == nullptr && (ch.mix_volume_left | (stereo ? ch.mix_volume_right : 0)) == 0)) {
      if (ramp != nullptr) ramp->frames = ramp->frames > frames ? ramp->frames - frames : 0;
      SkipVoice(interpolate, ch, frames);
      continue;
    }
    MixVoice(variant | interpolate, ch, frames, g_player.mix_buffer, ramp);
    variant &= ~MIX_FIRST_VOICE;
  }
  if (variant & MIX_FIRST_VOICE) {
    std::memset(g_player.mix_buffer, 0, sizeof(std::int32_t) * frames * (stereo ? 2 : 1));
  }
  if (!ramping) return;
  variant &= ~MIX_FIRST_VOICE;
  for (std::uint32_t c = 0; c < g_song.channel_count; ++c) {
    VoiceTrack& t = g_tracks[c];
    if (t.fade_ramp.frames == 0 || !(t.fade.channel_flags & CHANNEL_PLAYING)) continue;
    const std::uint32_t n = frames < t.fade_ramp.frames ? frames : t.fade_ramp.frames;
    if (muted >> c & 1) {
      t.fade_ramp.frames -= n;
      continue;
    }
    const std::uint32_t interpolate = t.fade.step_int < g_player.interpolate_below ? linear : 0;
    MixVoice(variant | interpolate, t.fade, n, g_player.mix_buffer, &t.fade_ramp);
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
  BeginVoiceTick();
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
      if (g_player.volume_ramping) RememberVoices();
      ReplayerTick();
      BeginVoiceTick();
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
  ResetVoiceTracks();
  g_timeline.frames = 0;
  g_timeline.last_row_key = ~0u;
  g_timeline.count.store(0, std::memory_order_release);
}
