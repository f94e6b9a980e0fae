// The replayer core: song position, row reading, note triggering and effect dispatch.
#include "music/replayer.h"

#include "music/effects.h"
#include "music/profile.h"

void RewindReplayer(SongState& s) {
  s.tick_countdown = 1;
  s.rows_left = 1;
  s.order_position = 255;  // the first tick moves on to order position 0, row 0
  s.pattern_delay = 0;
  s.row_repeated = false;
  s.jump_pending = false;
  s.jump_row = 0;
  s.loop_pending = false;
  if (s.module->default_bpm != 0 && s.bpm != s.module->default_bpm) {
    s.bpm = s.module->default_bpm;
    s.samples_per_tick = s.mixing_rate * 5 / (2 * s.bpm);
  }
  for (std::uint32_t c = 0; c < s.module->channel_count && c < MAX_CHANNELS; ++c) {
    ChannelRecord& ch = s.channels[c];
    ch.channel_flags = 0;
    ch.vibrato_phase = 0;
    ch.vibrato_waveform = 0;
    ch.tremolo_phase = 0;
    ch.tremolo_waveform = 0;
    ch.loop_row = 0;
    ch.loop_count = 0;
    ch.tremor_state = 0;
    ch.retrigger_count = 0;
  }
}

namespace {

// Notes whose pitch with the sample's relative note lies at or above this (B-9) are out of range.
constexpr int kHighestNoteHeard = 119;

// A note that finds no sample to play: the voice stops; in the tracker profile the channel
// also forgets its sample and takes the defaults of the empty sample the note names (volume 0
// and centre when its instrument does not exist).
void NoSampleForNote(SongState& s, ChannelRecord& ch, const InstrumentRecord* instrument) {
  if (!(s.module->profile->behaviour & PLAY_MISSING_INSTRUMENT_CLEARS_CHANNEL)) return;
  const bool named = instrument != nullptr && ch.note < NOTE_KEY_OFF;
  ch.sample = nullptr;
  ch.empty_default_volume = named ? instrument->empty_volume[ch.note] : 0;
  ch.volume = ch.empty_default_volume;
  ch.panning = named ? instrument->empty_panning[ch.note] : 128;
}

// The volume an instrument number brings back on a channel without a sample: the default of
// the sample that instrument names for the channel's last note (an empty sample's own);
// without an instrument that exists, the volume the channel took when it lost its sample.
// Deliberate: after a missing instrument a valid number restores its sample's volume, as both
// peers play it (test: Tracker/TrackerEffect.RowTickThenLaterTicks/
// InstrumentAfterMissingInstrumentRestoresVolume).
std::uint8_t DefaultVolumeWithoutSample(SongState& s, const ChannelRecord& ch,
                                        const PatternCell& cell) {
  if (cell.instrument >= s.module->instrument_count || ch.note >= NOTE_KEY_OFF) {
    return ch.empty_default_volume;
  }
  const InstrumentRecord& instrument = s.module->instruments[cell.instrument];
  const std::uint8_t index = instrument.keymap[ch.note];
  return index < s.module->sample_count ? s.module->samples[index].default_volume
                                        : instrument.empty_volume[ch.note];
}

}  // namespace

void TriggerNote(SongState& s, ChannelRecord& ch, const PatternCell& cell) {
  std::uint8_t number = cell.instrument;
  if (number == NO_INSTRUMENT) number = ch.instrument_number;
  const std::uint8_t was_playing = ch.channel_flags & CHANNEL_PLAYING;
  ch.channel_flags &= ~CHANNEL_PLAYING;
  ch.instrument_number = number;
  if (number >= s.module->instrument_count) return NoSampleForNote(s, ch, nullptr);
  const InstrumentRecord& instrument = s.module->instruments[number];
  ch.instrument = &instrument;
  if (ch.note >= NOTE_KEY_OFF) return;
  const std::uint8_t index = instrument.keymap[ch.note];
  if (index >= s.module->sample_count) return NoSampleForNote(s, ch, &instrument);
  const SampleRecord& sample = s.module->samples[index];
  const int heard = ch.note + sample.relative_note;
  if ((heard < 0 || heard >= kHighestNoteHeard) &&
      (s.module->profile->behaviour & PLAY_OUT_OF_RANGE_NOTE_IGNORED)) {
    ch.channel_flags |= was_playing;  // the note playing goes on, under the new instrument
    return;
  }
  const bool first_note = ch.sample == nullptr;
  ch.sample = &sample;

  ch.position = 0;
  ch.position_frac = 0;
  ch.finetune = sample.finetune;
  ch.pitch = s.module->pitches->note_pitch(ch.note + sample.relative_note, ch.finetune);
  const bool bare = cell.instrument == NO_INSTRUMENT && !first_note;
  if (bare && !(cell.cell_flags & CELL_RESTARTS_ENVELOPES) &&
      (s.module->profile->behaviour & PLAY_BARE_NOTE_KEEPS_ENVELOPES)) {
    ch.channel_flags |= CHANNEL_PLAYING;
    // Deliberate: the envelopes move on through the note's row tick as through any other, as
    // both peers play it (a delayed note's tick has moved them already)
    // (test: TrackerVolumeEnvelope.BareNoteMovesTheEnvelopeOnItsRowTick).
    if (s.row_tick == 0) StepEnvelopes(s, ch);
    return;
  }
  ch.channel_flags =
      static_cast<std::uint8_t>((ch.channel_flags | CHANNEL_PLAYING) & ~CHANNEL_RELEASED);
  if (!bare || !(cell.cell_flags & CELL_RESTARTS_ENVELOPES)) ch.panning = sample.panning;
  ch.vol_env_tick = 0;
  ch.pan_env_tick = 0;
  ch.autovib_phase = 0;
  ch.autovib_sweep_ticks = instrument.vibrato_sweep;
  ch.autovib_sweep_rest = 0;
  ch.autovib_sweep_factor = 0;
  ch.autovib_pitch_offset = 0;
  ch.env_volume = (instrument.env_flags & ENV_VOL_ON) ? instrument.vol_env.values[0] : 64;
  ch.env_panning = (instrument.env_flags & ENV_PAN_ON) ? instrument.pan_env.values[0] : 32;
  ch.fadeout_volume = 32768;
  // Deliberate: a tremor counts afresh from a note that restarts the instrument, as both peers
  // play it (test: Tracker/TrackerEffect.RowTickThenLaterTicks/NoteWithInstrumentRestartsTremor).
  ch.tremor_state = 0;
}

namespace {

// A row tick that starts no note on a playing channel: its instrument number restarts the
// envelopes (tracker profile), otherwise the instrument's own motion goes on.
void StepOrRestartEnvelopes(SongState& s, ChannelRecord& ch, const PatternCell& cell) {
  if (cell.instrument != NO_INSTRUMENT && cell.note != NOTE_KEY_OFF &&
      (s.module->profile->behaviour & PLAY_INSTRUMENT_RESTARTS_ENVELOPES)) {
    RestartEnvelopes(ch);
  } else {
    StepEnvelopes(s, ch);
  }
}

}  // namespace

void ProcessNote(SongState& s, ChannelRecord& ch, const PatternCell& cell) {
  // An instrument number brings a tremor's silence to an end.
  if (cell.instrument != NO_INSTRUMENT) ch.channel_flags &= ~CHANNEL_TREMOR_MUTED;
  if (cell.cell_flags & CELL_HAS_NOTE) {
    // Waveform bit 2 (E4x/E7x with x of 4 or more) keeps the phase across notes.
    if (!(ch.vibrato_waveform & WAVE_KEEP_PHASE)) ch.vibrato_phase = 0;
    if (!(ch.tremolo_waveform & WAVE_KEEP_PHASE)) ch.tremolo_phase = 0;
    ch.channel_flags &= ~CHANNEL_KEY_OFF;
    ch.note = cell.note;
    if (cell.note == NOTE_KEY_OFF) {
      ch.channel_flags |= CHANNEL_KEY_OFF;
      ReleaseNote(s, ch);
      if (s.module->profile->behaviour & PLAY_RELEASE_SEEN_NEXT_TICK) {
        ch.channel_flags |= CHANNEL_JUST_RELEASED;
      }
    }
  }
  if (cell.cell_flags & CELL_TRIGGER) {
    TriggerNote(s, ch, cell);
  } else {
    if (cell.instrument != NO_INSTRUMENT &&
        (s.module->profile->behaviour & PLAY_LONE_INSTRUMENT_SELECTS)) {
      ch.instrument_number = cell.instrument;  // the instrument the next bare note plays
    }
    if (ch.channel_flags & CHANNEL_PLAYING) StepOrRestartEnvelopes(s, ch, cell);
  }
  if (cell.cell_flags & CELL_HAS_VOLUME) {
    if (cell.volume != DEFAULT_VOLUME) {
      ch.volume = cell.volume;
    } else if (ch.sample != nullptr) {
      ch.volume = ch.sample->default_volume;
    } else if (s.module->profile->behaviour & PLAY_MISSING_INSTRUMENT_CLEARS_CHANNEL) {
      ch.volume = DefaultVolumeWithoutSample(s, ch, cell);
    }  // a channel that never had a sample keeps its volume
  }
}

namespace {

// Runs one slot's row handler and records whether the slot has work on the later ticks.
EffectSlot StartSlot(SongState& s, ChannelRecord& ch, const PatternCell& cell, std::uint8_t code,
                     std::uint8_t param, std::uint8_t runs_flag) {
  if (code >= EFFECT_CODE_COUNT) return EffectSlot{code, param};
  const PlaybackProfile& profile = *s.module->profile;
  if (profile.tick_handlers[code] != nullptr) ch.channel_flags |= runs_flag;
  if (profile.row_handlers[code] != nullptr) {
    param = profile.row_handlers[code](s, ch, cell, code, param);
  }
  return EffectSlot{code, param};
}

}  // namespace

void StartEffects(SongState& s, ChannelRecord& ch, const PatternCell& cell) {
  ch.effect_pitch_offset = 0;
  ch.tremolo_delta = 0;
  ch.channel_flags &= ~CHANNEL_VOL_EFFECT_RUNS;
  if (cell.cell_flags & CELL_HAS_VOL_EFFECT) {
    ch.row_vol_effect =
        StartSlot(s, ch, cell, cell.vol_effect, cell.vol_param, CHANNEL_VOL_EFFECT_RUNS);
  }
  ch.channel_flags &= ~CHANNEL_EFFECT_RUNS;
  if (cell.cell_flags & CELL_HAS_EFFECT) {
    ch.row_effect = StartSlot(s, ch, cell, cell.effect, cell.param, CHANNEL_EFFECT_RUNS);
  }
}

namespace {

// A note delay with a nonzero count holds the cell's note back; so does it a volume, but only
// on a channel that is playing (a silent channel takes the volume at once).
bool HoldsNoteBack(SongState& s, const ChannelRecord& ch, const PatternCell& cell) {
  if (!(cell.cell_flags & CELL_HAS_EFFECT) || cell.effect != EFFECT_NOTE_DELAY || cell.param == 0) {
    return false;
  }
  if (cell.cell_flags & CELL_HAS_NOTE) return true;
  if (s.module->profile->behaviour & PLAY_DELAY_REPLAYS_LAST_NOTE) return true;
  return (cell.cell_flags & CELL_HAS_VOLUME) && (ch.channel_flags & CHANNEL_PLAYING);
}

// The cell a note delay plays when it runs out: the held-back cell itself, or in the tracker
// profile a cell whose note (the channel's last note when it has none) starts afresh, even
// beside a tone portamento in the volume column.
PatternCell DelayedCell(SongState& s, const ChannelRecord& ch, const PatternCell& cell) {
  PatternCell played = cell;
  if (!(s.module->profile->behaviour & PLAY_DELAY_REPLAYS_LAST_NOTE)) return played;
  if (!(cell.cell_flags & CELL_HAS_NOTE)) {
    if (ch.note >= NOTE_KEY_OFF) return played;
    played.cell_flags |= CELL_HAS_NOTE;
    played.note = ch.note;
  }
  // Deliberate: the delayed note restarts the envelopes and fadeout even without an
  // instrument number (the volume and panning stay), as both peers play it
  // (test: TrackerVolumeEnvelope.DelayedBareNoteRestartsTheEnvelope).
  if (played.note < NOTE_KEY_OFF) played.cell_flags |= CELL_TRIGGER | CELL_RESTARTS_ENVELOPES;
  return played;
}

// A key off held back by a note delay, when it comes: the envelopes start again unreleased,
// and under a volume envelope the sample's volume and panning come back too.
void RestartDelayedKeyOff(ChannelRecord& ch) {
  RestartEnvelopes(ch);
  if (ch.sample != nullptr && ch.instrument != nullptr && (ch.instrument->env_flags & ENV_VOL_ON)) {
    ch.volume = ch.sample->default_volume;
    ch.panning = ch.sample->panning;
  }
}

// One channel's later tick: envelopes, the row's tick handlers, a note delay that ran out.
void ChannelLaterTick(SongState& s, ChannelRecord& ch, const TickHandler* handlers) {
  if (ch.channel_flags & CHANNEL_PLAYING) StepEnvelopes(s, ch);
  if (ch.channel_flags & CHANNEL_VOL_EFFECT_RUNS) {
    handlers[ch.row_vol_effect.code](s, ch, ch.row_vol_effect.param);
  }
  if (ch.channel_flags & CHANNEL_EFFECT_RUNS) {
    handlers[ch.row_effect.code](s, ch, ch.row_effect.param);
  }
  if (ch.channel_flags & CHANNEL_DELAY_DUE) {
    // A note delay has run out: its cell plays now, as on a row tick, and only once.
    ch.channel_flags &= ~CHANNEL_DELAY_DUE;
    const PatternCell& cell = *ch.delayed_cell;
    ProcessNote(s, ch, DelayedCell(s, ch, cell));
    if ((cell.cell_flags & CELL_HAS_NOTE) && cell.note == NOTE_KEY_OFF &&
        (s.module->profile->behaviour & PLAY_DELAYED_KEY_OFF_RESTARTS_ENVELOPES)) {
      RestartDelayedKeyOff(ch);
    }
    StartEffects(s, ch, cell);
    ch.channel_flags &= ~CHANNEL_EFFECT_RUNS;
  }
}

// The mixer values of every playing channel.
void ComputeVoices(SongState& s) {
  for (std::uint32_t c = 0; c < s.module->channel_count; ++c) {
    if (s.channels[c].channel_flags & CHANNEL_PLAYING) ComputeVoice(s, s.channels[c]);
  }
}

// Reads one row of cells: notes, effects, mixer values.
void PlayRow(SongState& s, const PatternCell* row) {
  const bool voices_last = s.module->profile->behaviour & PLAY_VOICES_AFTER_ALL_CHANNELS;
  for (std::uint32_t c = 0; c < s.module->channel_count; ++c) {
    ChannelRecord& ch = s.channels[c];
    const PatternCell& cell = row[c];
    if (!HoldsNoteBack(s, ch, cell)) ProcessNote(s, ch, cell);
    StartEffects(s, ch, cell);
    if (!voices_last && (ch.channel_flags & CHANNEL_PLAYING)) ComputeVoice(s, ch);
  }
  if (voices_last) ComputeVoices(s);
}

// Moves to jump_row of the current order position's pattern (past its end: row 0). rows_left
// then counts the rows left from there on (0 stands for 256).
void GoToJumpRow(SongState& s) {
  const std::uint32_t held = s.module->order_rows[s.order_position];
  const std::uint32_t rows = held != 0 ? held : 256;
  const std::uint32_t row = s.jump_row < rows ? s.jump_row : 0;
  s.row_pointer =
      s.module->order_patterns[s.order_position] + std::size_t{row} * s.module->channel_count;
  s.rows_left = static_cast<std::uint8_t>(rows - row);
}

// Moves on after a row: to the jump the row asked for (its order position brought back into
// range), the row a pattern loop returns to, or the next row. A new pattern starts at
// jump_row, which then goes back to 0.
void MoveOn(SongState& s) {
  if (s.jump_pending) {
    s.jump_pending = false;
    s.loop_pending = false;
    s.order_position =
        s.jump_order < s.module->song_length ? s.jump_order : s.module->restart_position;
  } else if (s.loop_pending) {
    s.loop_pending = false;
    GoToJumpRow(s);
    return;
  } else if (s.rows_left == 0) {
    AdvanceOrderPosition(s);
  } else {
    return;
  }
  GoToJumpRow(s);
  s.jump_row = 0;
}

// A lengthened row's repeat holds a delayed note back again: it plays once more on the same
// tick of the repeat (a delay the row's speed never reaches never plays).
void RearmNoteDelays(SongState& s) {
  for (std::uint32_t c = 0; c < s.module->channel_count; ++c) {
    ChannelRecord& ch = s.channels[c];
    const PatternCell& cell = s.current_row[c];
    if (!HoldsNoteBack(s, ch, cell)) continue;
    ch.delayed_cell = &cell;
    ch.delay_ticks = static_cast<std::uint8_t>(cell.param + 1);  // the repeat's first tick counts
    ch.row_effect = EffectSlot{cell.effect, cell.param};
    ch.channel_flags |= CHANNEL_EFFECT_RUNS;
  }
}

void LaterTick(SongState& s) {
  s.row_tick += 1;
  const bool voices_last = s.module->profile->behaviour & PLAY_VOICES_AFTER_ALL_CHANNELS;
  for (std::uint32_t c = 0; c < s.module->channel_count; ++c) {
    ChannelRecord& ch = s.channels[c];
    ChannelLaterTick(s, ch, s.module->profile->tick_handlers);
    if (!voices_last && (ch.channel_flags & CHANNEL_PLAYING)) ComputeVoice(s, ch);
  }
  if (voices_last) ComputeVoices(s);
}

void RowTick(SongState& s) {
  s.tick_countdown = s.speed;  // speed 0: the countdown wraps, the row lasts 256 ticks
  s.row_repeated = s.pattern_delay != 0;
  if (s.row_repeated) {
    s.pattern_delay -= 1;
    if (s.module->profile->behaviour & PLAY_PATTERN_DELAY_LENGTHENS_ROW) {
      RearmNoteDelays(s);
      LaterTick(s);
      return;
    }
    // A pattern delay plays the row again, notes and all; only its jumps wait.
    s.row_tick = 0;
    PlayRow(s, s.current_row);
    return;
  }
  s.row_tick = 0;
  s.rows_left -= 1;  // a held 0 (256 rows) wraps to 255 more rows
  MoveOn(s);
  s.row_jump = false;

  const PatternCell* row = s.row_pointer;
  s.current_row = row;
  PlayRow(s, row);
  // A pattern break has already pointed row_pointer at its target row.
  if (!s.row_jump) s.row_pointer = row + s.module->channel_count;
}

}  // namespace

void ReplayerTick(SongState& s) {
  s.tick_countdown -= 1;
  if (s.tick_countdown != 0) {
    LaterTick(s);
  } else {
    RowTick(s);
  }
}
