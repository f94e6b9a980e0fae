// Pitch effects: arpeggio, portamentos, tone portamento, vibrato, sample offset.
#include <algorithm>

#include "music/effects.h"

std::uint8_t RowArpeggio(SongState&, ChannelRecord& ch, const PatternCell&, std::uint8_t,
                         std::uint8_t p) {
  ch.arpeggio_step = 3;
  return p;
}

// Offsets 0, x, y semitones on ticks 0, 1, 2 of every three.
void TickArpeggio(SongState&, ChannelRecord& ch, std::uint8_t p) {
  ch.arpeggio_step -= 1;
  if (ch.arpeggio_step == 0) {
    ch.arpeggio_step = 3;
    ch.effect_pitch_offset = 0;
  } else if (ch.arpeggio_step == 2) {
    ch.effect_pitch_offset = (p >> 4) * 128;
  } else if (ch.arpeggio_step == 1) {
    ch.effect_pitch_offset = (p & 0x0F) * 128;
  }
}

std::uint8_t RowPortaUp(SongState&, ChannelRecord& ch, const PatternCell&, std::uint8_t,
                        std::uint8_t p) {
  return Remember(ch.porta_memory[0], p);
}

void TickPortaUp(SongState&, ChannelRecord& ch, std::uint8_t p) {
  MovePitch(ch, 8 * p);
}

std::uint8_t RowPortaDown(SongState&, ChannelRecord& ch, const PatternCell&, std::uint8_t,
                          std::uint8_t p) {
  return Remember(ch.porta_memory[1], p);
}

void TickPortaDown(SongState&, ChannelRecord& ch, std::uint8_t p) {
  MovePitch(ch, -8 * p);
}

std::uint8_t RowTonePorta(SongState&, ChannelRecord& ch, const PatternCell&, std::uint8_t,
                          std::uint8_t p) {
  return Remember(ch.porta_memory[2], p);
}

// With glissando on, the pitch heard moves in whole semitones of the sample's scale: the
// nearer of the two notes around the pitch (the upper one when halfway).
static void GlissandoRound(const PitchScale& scale, ChannelRecord& ch) {
  if (!ch.glissando) return;
  const std::int32_t note = scale.note_below(ch.pitch, ch.finetune);
  const std::int32_t below = scale.note_pitch(note, ch.finetune);
  const std::int32_t above = scale.note_pitch(note + 1, ch.finetune);
  const std::int32_t rounded = ch.pitch - below < above - ch.pitch ? below : above;
  ch.effect_pitch_offset = rounded - ch.pitch;
}

// The pitch of the channel's note (key offs count as note 96) with its finetune.
std::int32_t TargetPitch(const PitchScale& scale, const ChannelRecord& ch) {
  return scale.note_pitch(ch.note + ch.sample->relative_note, ch.finetune);
}

// Slides pitch towards `target` by 8 x speed units, stopping on it.
// Deliberate: the direction is chosen by an unsigned comparison, so a pitch that has slid
// below 0 counts as above any target and is pulled down onto it at once
// (test: Replayer/Effect.RowTickThenLaterTicks/TonePortaFromNegativePitch).
void TonePortaTo(const PitchScale& scale, ChannelRecord& ch, std::uint8_t speed,
                 std::int32_t target) {
  if (ch.pitch == target) return;
  if (static_cast<std::uint32_t>(target) < static_cast<std::uint32_t>(ch.pitch)) {
    MovePitch(ch, -8 * speed);
    if (ch.pitch < target) ch.pitch = target;
  } else {
    MovePitch(ch, 8 * speed);
    if (ch.pitch > target) ch.pitch = target;
  }
  GlissandoRound(scale, ch);  // E3x: never set in the intro's profile
}

void TonePortaStep(const PitchScale& scale, ChannelRecord& ch, std::uint8_t speed) {
  if (ch.channel_flags & CHANNEL_PLAYING) TonePortaTo(scale, ch, speed, TargetPitch(scale, ch));
}

void TickTonePorta(SongState& song, ChannelRecord& ch, std::uint8_t p) {
  TonePortaStep(*song.module->pitches, ch, p);
}

std::uint8_t RowVibrato(SongState&, ChannelRecord& ch, const PatternCell&, std::uint8_t,
                        std::uint8_t p) {
  return RememberNibbles(ch.vibrato_memory, p);
}

// Advances the phase by 4 x speed, then offsets the pitch by the negated sine x depth / 16.
void VibratoStep(ChannelRecord& ch, std::uint8_t speed_depth) {
  ch.effect_pitch_offset =
      -(OscillatorStep(ch.vibrato_phase, ch.vibrato_waveform, speed_depth) >> 4);
}

void TickVibrato(SongState&, ChannelRecord& ch, std::uint8_t p) {
  VibratoStep(ch, p);
}

void TickTonePortaVolumeSlide(SongState& song, ChannelRecord& ch, std::uint8_t p) {
  TonePortaStep(*song.module->pitches, ch, ch.porta_memory[2]);
  VolumeSlideStep(ch, p);
}

void TickVibratoVolumeSlide(SongState&, ChannelRecord& ch, std::uint8_t p) {
  VibratoStep(ch, ch.vibrato_memory);
  VolumeSlideStep(ch, p);
}

// X1y slides up by 2 x y units, X2y down; each direction has its own memory.
std::uint8_t RowExtraFinePorta(SongState&, ChannelRecord& ch, const PatternCell&, std::uint8_t,
                               std::uint8_t p) {
  const std::uint8_t x = p >> 4;
  std::uint8_t y = p & 0x0F;
  if (x == 1) {
    y = Remember(ch.xfine_porta_up_memory, y);
    MovePitch(ch, 2 * y);
  } else if (x == 2) {
    y = Remember(ch.xfine_porta_down_memory, y);
    MovePitch(ch, -2 * y);
  }
  return static_cast<std::uint8_t>((x << 4) | y);
}

std::uint8_t RowFinePortaUp(SongState&, ChannelRecord& ch, const PatternCell&, std::uint8_t,
                            std::uint8_t p) {
  p = Remember(ch.fine_porta_up_memory, p);
  MovePitch(ch, 8 * p);
  return p;
}

std::uint8_t RowFinePortaDown(SongState&, ChannelRecord& ch, const PatternCell&, std::uint8_t,
                              std::uint8_t p) {
  p = Remember(ch.fine_porta_down_memory, p);
  MovePitch(ch, -8 * p);
  return p;
}

namespace {

// Jumps to sample p x 256; an offset at or past the playable end silences the channel.
void JumpToOffset(ChannelRecord& ch, std::uint8_t p) {
  if (ch.channel_flags & CHANNEL_PLAYING) {
    const std::uint32_t offset = std::uint32_t{p} * 256;
    const std::uint32_t end_index = static_cast<std::uint32_t>(ch.sample->end - ch.sample->start);
    if (offset >= end_index) {
      ch.channel_flags &= ~CHANNEL_PLAYING;
    } else {
      ch.position = offset;
    }
  }
}

}  // namespace

std::uint8_t RowSampleOffset(SongState&, ChannelRecord& ch, const PatternCell&, std::uint8_t,
                             std::uint8_t p) {
  p = Remember(ch.offset_memory, p);
  JumpToOffset(ch, p);
  return p;
}

// In the trackers an offset needs a note that starts in its cell (not one a tone portamento
// takes); without one it neither jumps nor changes the memory.
std::uint8_t RowSampleOffsetTracker(SongState&, ChannelRecord& ch, const PatternCell& cell,
                                    std::uint8_t, std::uint8_t p) {
  if (!(cell.cell_flags & CELL_TRIGGER)) return p;
  p = Remember(ch.offset_memory, p);
  JumpToOffset(ch, p);
  return p;
}

// --- Tracker profile ---------------------------------------------------------------------------

// The arpeggio step follows the ticks since the row tick: note, +x, +y, note, ... at every
// speed. Deliberate: in a module FastTracker 2 wrote (arpeggio_counts_down) it follows the ticks
// left in the row, as FastTracker 2's countdown does: a tick with a multiple of 3 left plays
// the note, one more +x, two more +y (speed 5: note, +x, note, +y, +x); with 16 left the note,
// with more +y (its step table ends at 16). libxmp and libopenmpt both play FastTracker 2's
// files so at speeds 4 to 8, 17, 20 and 31, and other trackers' files (MadTracker's) by the
// ticks since the row tick (test: TrackerEffects.ArpeggioOrderFollowsTheWriter).
// The steps other than 0 play whole notes above the note below the current pitch, with the
// note's finetune. Deliberate: above note 96 (C-8, relative note included) they play 96, even
// when that is below the base note (test: TrackerEffects.ArpeggioNotesStopAtC8).
void TickArpeggioTracker(SongState& song, ChannelRecord& ch, std::uint8_t p) {
  const std::uint32_t left = song.tick_countdown;
  const std::uint32_t step = !song.module->arpeggio_counts_down ? song.row_tick % 3u
                             : left > 16                        ? 2u
                             : left == 16                       ? 0u
                                                                : left % 3u;
  if (step == 0) {
    ch.effect_pitch_offset = 0;
    return;
  }
  constexpr std::int32_t kHighestArpeggioNote = 96;
  const PitchScale& scale = *song.module->pitches;
  const std::int32_t semitones = step == 1 ? (p >> 4) : (p & 0x0F);
  const std::int32_t note =
      std::min(scale.note_below(ch.pitch, ch.finetune) + semitones, kHighestArpeggioNote);
  ch.effect_pitch_offset = scale.note_pitch(note, ch.finetune) - ch.pitch;
}

namespace {

// The vibrato offset at the current phase, without advancing it. The sine moves the pitch by
// whole periods (2 pitch units), as FastTracker 2 plays it: vibrato_half_sine times the
// depth / 32, rounded down, lowering the pitch in the first half of the phase.
std::int32_t VibratoOffset(const ChannelRecord& ch, std::uint8_t depth) {
  if ((ch.vibrato_waveform & 3) == WAVE_SINE) {
    const std::int32_t periods =
        (Tables().vibrato_half_sine[(ch.vibrato_phase >> 2) & 31] * depth) >> 5;
    return ch.vibrato_phase < 128 ? -2 * periods : 2 * periods;
  }
  return -((Tables().waveforms[ch.vibrato_waveform & 3][ch.vibrato_phase] * depth) >> 4);
}

// One tracker vibrato tick: the offset at the phase, then the phase moves on by 4 x speed.
void VibratoStepTracker(ChannelRecord& ch, std::uint8_t speed_depth) {
  ch.effect_pitch_offset = VibratoOffset(ch, speed_depth & 0x0F);
  ch.vibrato_phase = static_cast<std::uint8_t>(ch.vibrato_phase + 4 * (speed_depth >> 4));
}

}  // namespace

// Deliberate: in the trackers vibrato also sounds on the row tick, and every tick reads the
// phase before advancing it (the intro's starts on the first later tick, advanced first)
// (test: Tracker/TrackerEffect.RowTickThenLaterTicks/VibratoRowTickReadsPhaseFirst).
std::uint8_t RowVibratoTracker(SongState&, ChannelRecord& ch, const PatternCell&, std::uint8_t,
                               std::uint8_t p) {
  p = RememberNibbles(ch.vibrato_memory, p);
  ch.effect_pitch_offset = VibratoOffset(ch, p & 0x0F);
  return p;
}

void TickVibratoTracker(SongState&, ChannelRecord& ch, std::uint8_t p) {
  VibratoStepTracker(ch, p);
}

std::uint8_t RowVibratoVolumeSlideTracker(SongState&, ChannelRecord& ch, const PatternCell&,
                                          std::uint8_t, std::uint8_t p) {
  ch.effect_pitch_offset = VibratoOffset(ch, ch.vibrato_memory & 0x0F);
  return Remember(ch.volslide_memory, p);
}

void TickVibratoVolumeSlideTracker(SongState&, ChannelRecord& ch, std::uint8_t p) {
  VibratoStepTracker(ch, ch.vibrato_memory);
  VolumeSlideStepTracker(ch, p);
}

// E5x: the note of this row plays with finetune (x - 8) x 16; without a note it does nothing.
std::uint8_t RowSetFinetune(SongState& song, ChannelRecord& ch, const PatternCell& cell,
                            std::uint8_t, std::uint8_t p) {
  if (!(cell.cell_flags & CELL_TRIGGER) || !(ch.channel_flags & CHANNEL_PLAYING)) return p;
  ch.finetune = static_cast<std::int8_t>((p & 0x0F) * 16 - 128);
  ch.pitch = TargetPitch(*song.module->pitches, ch);
  return p;
}

namespace {

// A note given with a tone portamento becomes its target, with the relative note and finetune
// of the sample the channel's instrument plays for it. Deliberate: an instrument number that
// names no instrument (or no sample) still sets the target, with neither
// (test: TrackerEffects/TonePortaTarget.PitchReached/InvalidInstrumentTargetHasNoRelativeNote).
void SetPortaTarget(const Module& module, ChannelRecord& ch, const PatternCell& cell) {
  const PitchScale& scale = *module.pitches;
  if (!(cell.cell_flags & CELL_HAS_NOTE) || cell.note >= NOTE_KEY_OFF) return;
  std::int32_t relative_note = 0;
  std::int32_t finetune = 0;
  if (ch.instrument_number < module.instrument_count) {
    const std::uint8_t index = module.instruments[ch.instrument_number].keymap[cell.note];
    if (index < module.sample_count) {
      relative_note = module.samples[index].relative_note;
      finetune = module.samples[index].finetune;
    }
  }
  ch.porta_target = scale.note_pitch(cell.note + relative_note, finetune);
  ch.has_porta_target = true;
  ch.porta_direction =
      static_cast<std::int8_t>((ch.porta_target > ch.pitch) - (ch.porta_target < ch.pitch));
}

// Slides by 8 x speed units the way the target's note set; on reaching (or passing) the target
// it stops there and turns downwards.
void TonePortaDirected(const PitchScale& scale, ChannelRecord& ch, std::uint8_t speed) {
  if (ch.porta_direction == 0) return;
  MovePitch(ch, ch.porta_direction * 8 * speed);
  if (ch.porta_direction > 0 ? ch.pitch >= ch.porta_target : ch.pitch <= ch.porta_target) {
    ch.pitch = ch.porta_target;
    ch.porta_direction = -1;
  }
  GlissandoRound(scale, ch);
}

void TonePortaToTarget(const SongState& song, ChannelRecord& ch, std::uint8_t speed) {
  if (!(ch.channel_flags & CHANNEL_PLAYING) || !ch.has_porta_target) return;
  if (song.module->porta_keeps_direction) {
    TonePortaDirected(*song.module->pitches, ch, speed);
  } else {
    TonePortaTo(*song.module->pitches, ch, speed, ch.porta_target);
  }
}

}  // namespace

// In the trackers only a note given with the tone portamento sets where it slides to; a note
// played normally leaves the target as it was.
std::uint8_t RowTonePortaTracker(SongState& song, ChannelRecord& ch, const PatternCell& cell,
                                 std::uint8_t, std::uint8_t p) {
  SetPortaTarget(*song.module, ch, cell);
  return Remember(ch.porta_memory[2], p);
}

void TickTonePortaTracker(SongState& song, ChannelRecord& ch, std::uint8_t p) {
  TonePortaToTarget(song, ch, p);
}

std::uint8_t RowTonePortaVolumeSlideTracker(SongState& song, ChannelRecord& ch,
                                            const PatternCell& cell, std::uint8_t, std::uint8_t p) {
  SetPortaTarget(*song.module, ch, cell);
  return Remember(ch.volslide_memory, p);
}

void TickTonePortaVolumeSlideTracker(SongState& song, ChannelRecord& ch, std::uint8_t p) {
  TonePortaToTarget(song, ch, ch.porta_memory[2]);
  VolumeSlideStepTracker(ch, p);
}

std::uint8_t RowGlissando(SongState&, ChannelRecord& ch, const PatternCell&, std::uint8_t,
                          std::uint8_t p) {
  ch.glissando = p != 0;
  return p;
}

// XM waveform numbers 0 sine, 1 ramp down, 2 square; bit 2 keeps the phase across notes.
// The ramp down lowers the pitch: the vibrato offset is the negated wave, so it is the table's
// ramp up (the tremolo computes its ramp itself). Deliberate: 3 (random) plays the square, as
// FastTracker 2 does (test: Tracker/TrackerEffect.RowTickThenLaterTicks/
// VibratoRandomWaveformPlaysSquare).
std::uint8_t WaveformFromXm(std::uint8_t x) {
  static constexpr std::uint8_t kWaves[4] = {WAVE_SINE, WAVE_RAMP_UP, WAVE_SQUARE, WAVE_SQUARE};
  return static_cast<std::uint8_t>(kWaves[x & 3] | (x & WAVE_KEEP_PHASE));
}

std::uint8_t RowVibratoWaveform(SongState&, ChannelRecord& ch, const PatternCell&, std::uint8_t,
                                std::uint8_t p) {
  ch.vibrato_waveform = WaveformFromXm(p);
  return p;
}

// Volume column Bx: the vibrato depth, and a vibrato step of its own at the speed in the
// memory when it runs. Deliberate: with a 4xy in the same cell both vibratos run, so the phase
// moves twice per tick and the effect column's depth (the last one set) is heard
// (test: TrackerEffects.VibratoInBothColumnsRunsTwice).
std::uint8_t RowVolumeColumnVibrato(SongState&, ChannelRecord& ch, const PatternCell&, std::uint8_t,
                                    std::uint8_t p) {
  ch.vibrato_memory = static_cast<std::uint8_t>((ch.vibrato_memory & 0xF0) | (p & 0x0F));
  ch.effect_pitch_offset = VibratoOffset(ch, ch.vibrato_memory & 0x0F);
  return p;
}

void TickVolumeColumnVibrato(SongState&, ChannelRecord& ch, std::uint8_t) {
  VibratoStepTracker(ch, ch.vibrato_memory);
}

// Volume column Ax: only the vibrato speed (the high nibble of the vibrato memory).
std::uint8_t RowVibratoSpeed(SongState&, ChannelRecord& ch, const PatternCell&, std::uint8_t,
                             std::uint8_t p) {
  ch.vibrato_memory = static_cast<std::uint8_t>((ch.vibrato_memory & 0x0F) | (p & 0xF0));
  return p;
}
