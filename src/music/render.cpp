// The render loop shared by the sound output and the tools.
#include "music/render.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "music/mixer.h"
#include "music/playback.h"
#include "music/profile.h"
#include "music/replayer.h"

namespace {

// Ramp lengths as FastTracker 2 has them: 5 ms (rate / 200 frames) for a new note and a volume
// set at once, the whole tick (its whole frames) for every other change.
std::uint32_t QuickRampFrames(const Player& p) {
  const std::uint32_t rate = p.song.mixing_rate;
  return rate <= 48000 ? rate / 200 : (rate + 100) / 200;
}

// True when the tick sets the channel's volume at once rather than sliding it: a note (a note
// that stops the voice too), a volume from the volume column or Cxx, an instrument number read
// on the row tick, a key off or Kxx where no volume envelope takes the release over, a note
// cut on its tick, a tremor.
bool SetsVolumeAtOnce(const Player& p, const ChannelRecord& ch, std::uint32_t c) {
  const SongState& s = p.song;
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
void RememberVoices(Player& p) {
  for (std::uint32_t c = 0; c < p.song.module->channel_count; ++c) {
    const ChannelRecord& ch = p.song.channels[c];
    p.tracks[c].before = {ch.sample,    ch.position,        ch.position_frac,    ch.step_int,
                          ch.step_frac, ch.mix_volume_left, ch.mix_volume_right, ch.channel_flags};
  }
}

// After a replayer tick: each channel's ramp from the volumes it had towards the new ones. A
// voice started again (a new note, a retrigger, an offset) rises from silence in 5 ms while the
// old one, still playing where it was, falls to silence in as long beside it; a voice the tick
// stopped falls to silence the same way.
void BeginVoiceTick(Player& p) {
  if (!p.volume_ramping) return;
  const std::uint32_t quick = QuickRampFrames(p);
  const std::uint32_t tick =
      TickFrames(p.song);  // a slide ramps over the tick as the tempo sets it
  for (std::uint32_t c = 0; c < p.song.module->channel_count; ++c) {
    VoiceTrack& t = p.tracks[c];
    const ChannelRecord& ch = p.song.channels[c];
    const auto& was = t.before;
    const bool was_playing = (was.channel_flags & CHANNEL_PLAYING) != 0;
    const bool playing = (ch.channel_flags & CHANNEL_PLAYING) != 0;
    const bool restarted =
        playing && (!was_playing || ch.sample != was.sample || ch.position != was.position ||
                    ch.position_frac != was.position_frac);
    const std::uint32_t frames = SetsVolumeAtOnce(p, ch, c) ? quick : tick;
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
void ResetVoiceTracks(Player& p) {
  for (VoiceTrack& t : p.tracks) {
    t.ramp.frames = 0;
    t.fade_ramp.frames = 0;
  }
  RememberVoices(p);
}

void MarkRowIfNew(Player& p) {
  const std::uint32_t key = std::uint32_t{p.song.order_position} << 8 | p.song.rows_left;
  if (key == p.timeline.last_row_key) return;
  p.timeline.last_row_key = key;
  const std::uint32_t order = p.song.order_position;
  const std::uint32_t rows =
      p.song.module->order_rows[order] != 0 ? p.song.module->order_rows[order] : 256;
  const std::uint32_t row = (rows - p.song.rows_left) & 0xFF;
  const std::uint32_t n = p.timeline.count.load(std::memory_order_relaxed);
  const std::uint32_t muted = p.muted_channels.load(std::memory_order_relaxed);
  for (std::uint32_t c = 0; c < p.song.module->channel_count; ++c) {
    const ChannelRecord& ch = p.song.channels[c];
    const bool heard = (ch.channel_flags & CHANNEL_PLAYING) && !(muted >> c & 1);
    p.timeline.levels[n % kRowMarks][c].store(heard ? ch.mix_volume_left + ch.mix_volume_right : 0,
                                              std::memory_order_relaxed);
  }
  p.timeline.marks[n % kRowMarks].store(p.timeline.frames << 16 | order << 8 | row,
                                        std::memory_order_relaxed);
  p.timeline.count.store(n + 1, std::memory_order_release);
}

// Mixes every playing channel into mix_buffer for `frames` frames; silence when none plays.
// A voice whose mixer volumes are both 0 only moves on.
// A ramping voice, or one fading out, is mixed until its ramp has run out.
void MixChunk(Player& p, std::uint32_t frames, bool stereo) {
  std::uint32_t variant = stereo ? MIX_STEREO : 0;
  variant |= MIX_FIRST_VOICE;  // the first channel heard stores, the others add
  const std::uint32_t linear = p.resampling != 0 ? p.resampling
                               : (p.song.module->profile->behaviour & PLAY_INTERPOLATE_14)
                                   ? MIX_INTERPOLATE_14
                                   : MIX_INTERPOLATE;
  const std::uint32_t muted = p.muted_channels.load(std::memory_order_relaxed);
  const bool ramping = p.volume_ramping;
  for (std::uint32_t c = 0; c < p.song.module->channel_count; ++c) {
    ChannelRecord& ch = p.song.channels[c];
    if (!(ch.channel_flags & CHANNEL_PLAYING)) continue;
    const std::uint32_t interpolate = ch.step_int < p.interpolate_below ? linear : 0;
    VolumeRamp* ramp = ramping && p.tracks[c].ramp.frames > 0 ? &p.tracks[c].ramp : nullptr;
    if ((muted >> c & 1) ||
        (ramp == nullptr && (ch.mix_volume_left | (stereo ? ch.mix_volume_right : 0)) == 0)) {
      if (ramp != nullptr) ramp->frames = ramp->frames > frames ? ramp->frames - frames : 0;
      SkipVoice(interpolate, ch, frames);
      continue;
    }
    MixVoice(variant | interpolate, ch, frames, p.mix_buffer.data(), ramp);
    variant &= ~MIX_FIRST_VOICE;
  }
  if (variant & MIX_FIRST_VOICE) {
    std::memset(p.mix_buffer.data(), 0, sizeof(std::int32_t) * frames * (stereo ? 2 : 1));
  }
  if (!ramping) return;
  variant &= ~MIX_FIRST_VOICE;
  for (std::uint32_t c = 0; c < p.song.module->channel_count; ++c) {
    VoiceTrack& t = p.tracks[c];
    if (t.fade_ramp.frames == 0 || !(t.fade.channel_flags & CHANNEL_PLAYING)) continue;
    const std::uint32_t n = frames < t.fade_ramp.frames ? frames : t.fade_ramp.frames;
    if (muted >> c & 1) {
      t.fade_ramp.frames -= n;
      continue;
    }
    const std::uint32_t interpolate = t.fade.step_int < p.interpolate_below ? linear : 0;
    MixVoice(variant | interpolate, t.fade, n, p.mix_buffer.data(), &t.fade_ramp);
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

std::uint32_t TickFrames(const SongState& song) {
  if (song.tick_scale == 0) return song.samples_per_tick;
  const std::uint64_t frames =
      (std::uint64_t{song.samples_per_tick} * song.tick_scale + 32768) >> 16;
  return frames == 0 ? 1 : static_cast<std::uint32_t>(std::min<std::uint64_t>(frames, UINT32_MAX));
}

void RewindTo(SongState& song, std::uint8_t order) {
  RewindReplayer(song);
  song.order_position = static_cast<std::uint8_t>(order - 1);  // the first tick moves on
}

void StartRender(Player& p) {
  StartRenderAt(p, 0);
}

void StartRenderAt(Player& p, std::uint8_t order) {
  RewindTo(p.song, order);
  ResetRowTimeline(p);
  ReplayerTick(p.song);
  BeginVoiceTick(p);
  p.samples_left_in_tick = TickFrames(p.song);
}

void RenderFrames(Player& p, void* output, std::uint32_t frames) {
  const bool stereo = p.song.stereo;
  const bool sixteen_bit = p.sixteen_bit;
  const std::uint32_t channels = stereo ? 2 : 1;
  std::uint8_t* out = static_cast<std::uint8_t*>(output);
  if (p.song.samples_per_tick == 0) {  // no tick could ever complete
    std::memset(out, sixteen_bit ? 0 : 128, std::size_t{frames} * channels * (sixteen_bit ? 2 : 1));
    return;
  }

  while (frames > 0) {
    // A chunk never crosses a tick: each tick's changes apply from the next frame on.
    // A tempo change may make a tick longer than the mix buffer: it is then mixed in parts.
    const std::uint32_t n = std::min({frames, p.samples_left_in_tick, p.mix_frames});
    MarkRowIfNew(p);
    frames -= n;
    p.samples_left_in_tick -= n;
    if (n > 0) {
      MixChunk(p, n, stereo);
      if (sixteen_bit) {
        Convert16(p.mix_buffer.data(), n * channels, reinterpret_cast<std::int16_t*>(out));
        out += n * channels * 2;
      } else {
        Convert8(p.mix_buffer.data(), n * channels, out);
        out += n * channels;
      }
    }
    p.timeline.frames += n;
    if (p.samples_left_in_tick == 0) {
      if (p.volume_ramping) RememberVoices(p);
      ReplayerTick(p.song);
      BeginVoiceTick(p);
      p.samples_left_in_tick = TickFrames(p.song);
    }
  }
}

bool RowAtFrame(const Player& p, std::uint64_t frame, unsigned* order, unsigned* row) {
  return RowAndLevelsAtFrame(p, frame, order, row, nullptr);
}

bool RowAndLevelsAtFrame(const Player& p, std::uint64_t frame, unsigned* order, unsigned* row,
                         std::uint32_t* levels) {
  const std::uint32_t count = p.timeline.count.load(std::memory_order_acquire);
  const std::uint32_t oldest = count > kRowMarks ? count - kRowMarks : 0;
  for (std::uint32_t i = count; i > oldest; --i) {
    const std::uint32_t slot = (i - 1) % kRowMarks;
    const std::uint64_t mark = p.timeline.marks[slot].load(std::memory_order_relaxed);
    if ((mark >> 16) <= frame) {
      *order = static_cast<unsigned>(mark >> 8 & 0xFF);
      *row = static_cast<unsigned>(mark & 0xFF);
      for (std::uint32_t c = 0; levels != nullptr && c < MAX_CHANNELS; ++c) {
        levels[c] = p.timeline.levels[slot][c].load(std::memory_order_relaxed);
      }
      return true;
    }
  }
  return false;
}

void SetMutedChannels(Player& p, std::uint32_t mask) {
  p.muted_channels.store(mask, std::memory_order_relaxed);
}

void ResetRowTimeline(Player& p) {
  ResetVoiceTracks(p);
  p.timeline.frames = 0;
  p.timeline.last_row_key = ~0u;
  p.timeline.count.store(0, std::memory_order_release);
}
