// Volume and panning effects: volume slides, tremolo, set volume, global volume, panning.
#include <algorithm>

#include "music/effects.h"

// Codes 0x05, 0x06 and 0x0A, from either column, share one memory.
std::uint8_t RowVolumeSlideMemory(SongState&, ChannelRecord& ch, const PatternCell&, std::uint8_t,
                                  std::uint8_t p) {
  return Remember(ch.volslide_memory, p);
}

// x up or y down by one step; both nibbles set is no slide at all.
void VolumeSlideStep(ChannelRecord& ch, std::uint8_t p) {
  const int up = p >> 4;
  const int down = p & 0x0F;
  if (up != 0 && down != 0) return;
  if (up != 0) {
    ch.volume = static_cast<std::uint8_t>(std::min(64, ch.volume + up));
  } else {
    ch.volume = static_cast<std::uint8_t>(std::max(0, ch.volume - down));
  }
}

void TickVolumeSlide(SongState&, ChannelRecord& ch, std::uint8_t p) {
  VolumeSlideStep(ch, p);
}

std::uint8_t RowTremolo(SongState&, ChannelRecord& ch, const PatternCell&, std::uint8_t,
                        std::uint8_t p) {
  return RememberNibbles(ch.tremolo_memory, p);
}

// Advances the phase by 4 x speed; the negated sine x depth / 64 goes to the final volume.
void TickTremolo(SongState&, ChannelRecord& ch, std::uint8_t p) {
  ch.tremolo_delta =
      static_cast<std::int8_t>(-(OscillatorStep(ch.tremolo_phase, ch.tremolo_waveform, p) >> 6));
}

std::uint8_t RowSetPanning(SongState&, ChannelRecord& ch, const PatternCell&, std::uint8_t,
                           std::uint8_t p) {
  ch.panning = p;
  return p;
}

std::uint8_t RowSetVolume(SongState&, ChannelRecord& ch, const PatternCell&, std::uint8_t,
                          std::uint8_t p) {
  ch.volume = std::min<std::uint8_t>(p, 64);
  return p;
}

std::uint8_t RowSetGlobalVolume(SongState& song, ChannelRecord&, const PatternCell&, std::uint8_t,
                                std::uint8_t p) {
  song.global_volume = std::min<std::uint8_t>(p, 64);
  return p;
}

std::uint8_t RowFineVolumeUp(SongState&, ChannelRecord& ch, const PatternCell&, std::uint8_t,
                             std::uint8_t p) {
  ch.volume = static_cast<std::uint8_t>(std::min(64, ch.volume + p));
  return p;
}

std::uint8_t RowFineVolumeDown(SongState&, ChannelRecord& ch, const PatternCell&, std::uint8_t,
                               std::uint8_t p) {
  ch.volume = static_cast<std::uint8_t>(std::max(0, ch.volume - p));
  return p;
}

// --- Tracker profile ---------------------------------------------------------------------------

// Deliberate: with both nibbles set FastTracker 2 slides up by x and ignores y (there are no
// S3M-style fine slides in AxF or AFx) (test: TrackerEffects.VolumeSlideUpWinsOverDown).
void VolumeSlideStepTracker(ChannelRecord& ch, std::uint8_t p) {
  const int up = p >> 4;
  const int v = up != 0 ? ch.volume + up : ch.volume - (p & 0x0F);
  ch.volume = static_cast<std::uint8_t>(std::clamp(v, 0, 64));
}

void TickVolumeSlideTracker(SongState&, ChannelRecord& ch, std::uint8_t p) {
  VolumeSlideStepTracker(ch, p);
}

std::uint8_t RowGlobalVolumeSlide(SongState&, ChannelRecord& ch, const PatternCell&, std::uint8_t,
                                  std::uint8_t p) {
  return Remember(ch.global_volslide_memory, p);
}

// Hxy: up by x when x is set, otherwise down by y.
void TickGlobalVolumeSlide(SongState& song, ChannelRecord&, std::uint8_t p) {
  const int up = p >> 4;
  const int down = p & 0x0F;
  const int v = up != 0 ? song.global_volume + up : song.global_volume - down;
  song.global_volume = static_cast<std::uint8_t>(std::clamp(v, 0, 64));
}

std::uint8_t RowPanningSlide(SongState&, ChannelRecord& ch, const PatternCell&, std::uint8_t,
                             std::uint8_t p) {
  return Remember(ch.panning_slide_memory, p);
}

// Pxy (and the volume column's Dx, Ex): right by x when x is set, otherwise left by y.
void TickPanningSlide(SongState&, ChannelRecord& ch, std::uint8_t p) {
  const int right = p >> 4;
  const int left = p & 0x0F;
  const int pan = right != 0 ? ch.panning + right : ch.panning - left;
  ch.panning = static_cast<std::uint8_t>(std::clamp(pan, 0, 255));
}

// E8x: a coarse panning, x x 16.
std::uint8_t RowSetPanningCoarse(SongState&, ChannelRecord& ch, const PatternCell&, std::uint8_t,
                                 std::uint8_t p) {
  ch.panning = static_cast<std::uint8_t>(p << 4);
  return p;
}

// EAx and EBx keep a memory each in the trackers; the volume column's fine slides keep none.
std::uint8_t RowFineVolumeUpMemory(SongState& song, ChannelRecord& ch, const PatternCell& cell,
                                   std::uint8_t code, std::uint8_t p) {
  return RowFineVolumeUp(song, ch, cell, code, Remember(ch.fine_volslide_up_memory, p));
}

std::uint8_t RowFineVolumeDownMemory(SongState& song, ChannelRecord& ch, const PatternCell& cell,
                                     std::uint8_t code, std::uint8_t p) {
  return RowFineVolumeDown(song, ch, cell, code, Remember(ch.fine_volslide_down_memory, p));
}

std::uint8_t RowTremor(SongState&, ChannelRecord& ch, const PatternCell&, std::uint8_t,
                       std::uint8_t p) {
  return Remember(ch.tremor_memory, p);
}

// Txy: sound for x + 1 ticks, silence for y + 1, counted on the later ticks. The count goes
// on across rows, so a tremor that resumes continues where it stopped (a note that restarts
// the instrument starts it over). Deliberate: as in FastTracker 2 a silence lasts past the
// row, through rows without Txy and volume commands, until the tremor sounds again or an
// instrument number brings the volume back
// (test: Tracker/TrackerEffect.RowTickThenLaterTicks/TremorSilenceOutlastsItsRow).
void TickTremor(SongState&, ChannelRecord& ch, std::uint8_t p) {
  const bool off = (ch.tremor_state & 0x80) != 0;
  const std::uint32_t length = off ? (p & 0x0F) : (p >> 4);
  if (off) {
    ch.channel_flags |= CHANNEL_TREMOR_MUTED;
  } else {
    ch.channel_flags &= ~CHANNEL_TREMOR_MUTED;
  }
  const std::uint32_t count = (ch.tremor_state & 0x7F) + 1u;
  ch.tremor_state = count > length ? static_cast<std::uint8_t>(off ? 0 : 0x80)
                                   : static_cast<std::uint8_t>((ch.tremor_state & 0x80) | count);
}

namespace {

// The tracker tremolo's change of the final volume at the current phase: the waveform's
// magnitude x depth / 64, rounded down before its sign (up on the waveform's positive half).
// XM's ramp (WaveformFromXm: the table's ramp up). Deliberate: FastTracker 2's ramp for tremolo
// grows in magnitude over both halves of the cycle (up, then down), and falls instead only while
// the vibrato's phase is in its second half
// (test: TrackerEffects/Tremolo.ChangeOfVolume/RampWhileVibratoInSecondHalf).
std::int32_t TremoloWave(const ChannelRecord& ch) {
  const std::uint8_t p = ch.tremolo_phase;
  if ((ch.tremolo_waveform & 3) != WAVE_RAMP_UP)
    return Tables().waveforms[ch.tremolo_waveform & 3][p];
  std::int32_t magnitude = 2 * (p & 127);
  if (ch.vibrato_phase >= 128) magnitude = 255 - magnitude;
  return p < 128 ? magnitude : -magnitude;
}

std::int8_t TremoloDelta(const ChannelRecord& ch, std::uint8_t depth) {
  const std::int32_t wave = TremoloWave(ch);
  const std::int32_t magnitude = ((wave < 0 ? -wave : wave) * depth) >> 6;
  return static_cast<std::int8_t>(wave < 0 ? -magnitude : magnitude);
}

}  // namespace

// Deliberate: as the tracker vibrato, the tracker tremolo sounds on the row tick too, and
// every tick reads the phase before advancing it (test:
// TrackerEffects/Tremolo.ChangeOfVolume/Sine).
std::uint8_t RowTremoloTracker(SongState&, ChannelRecord& ch, const PatternCell&, std::uint8_t,
                               std::uint8_t p) {
  p = RememberNibbles(ch.tremolo_memory, p);
  ch.tremolo_delta = TremoloDelta(ch, p & 0x0F);
  return p;
}

void TickTremoloTracker(SongState&, ChannelRecord& ch, std::uint8_t p) {
  ch.tremolo_delta = TremoloDelta(ch, p & 0x0F);
  ch.tremolo_phase = static_cast<std::uint8_t>(ch.tremolo_phase + 4 * (p >> 4));
}

std::uint8_t RowTremoloWaveform(SongState&, ChannelRecord& ch, const PatternCell&, std::uint8_t,
                                std::uint8_t p) {
  ch.tremolo_waveform = WaveformFromXm(p);
  return p;
}
