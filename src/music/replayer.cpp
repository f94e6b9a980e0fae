// The replayer core: song position, row reading, note triggering and effect dispatch.
#include "music/replayer.h"

#include "music/effects.h"
#include "music/render.h"

void RewindReplayer() {
  ResetRowTimeline();
  SongState& s = g_song;
  s.tick_countdown = 1;
  s.rows_left = 1;
  s.order_position = 255;  // the first tick moves on to order position 0, row 0
  for (std::uint32_t c = 0; c < s.channel_count && c < MAX_CHANNELS; ++c) {
    ChannelRecord& ch = s.channels[c];
    ch.channel_flags = 0;
    ch.vibrato_phase = 0;
    ch.vibrato_waveform = 0;
    ch.tremolo_phase = 0;
    ch.tremolo_waveform = 0;
  }
}

void TriggerNote(ChannelRecord& ch, const PatternCell& cell) {
  std::uint8_t number = cell.instrument;
  if (number == NO_INSTRUMENT) number = ch.instrument_number;
  ch.channel_flags &= ~CHANNEL_PLAYING;
  ch.instrument_number = number;
  if (number >= g_player.instrument_count) return;
  const InstrumentRecord& instrument = g_player.instruments[number];
  ch.instrument = &instrument;
  if (ch.note >= NOTE_KEY_OFF) return;
  const std::uint8_t index = instrument.keymap[ch.note];
  if (index >= g_player.sample_count) return;
  const SampleRecord& sample = g_player.samples[index];
  ch.sample = &sample;

  ch.position = 0;
  ch.position_frac = 0;
  ch.channel_flags =
      static_cast<std::uint8_t>((ch.channel_flags | CHANNEL_PLAYING) & ~CHANNEL_RELEASED);
  ch.panning = sample.panning;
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
  ch.pitch = ch.note * 128 + sample.pitch_offset;
}

void ProcessNote(ChannelRecord& ch, const PatternCell& cell) {
  if (cell.cell_flags & CELL_HAS_NOTE) {
    ch.vibrato_phase = 0;
    ch.tremolo_phase = 0;
    ch.channel_flags &= ~CHANNEL_KEY_OFF;
    ch.note = cell.note;
    if (cell.note == NOTE_KEY_OFF) {
      ch.channel_flags |= CHANNEL_KEY_OFF;
      if (ch.channel_flags & CHANNEL_PLAYING) {
        // With a volume envelope a key off only releases; without one it silences at once.
        if (ch.instrument != nullptr && (ch.instrument->env_flags & ENV_VOL_ON)) {
          ch.channel_flags |= CHANNEL_RELEASED;
        } else {
          ch.channel_flags = CHANNEL_KEY_OFF;
        }
      }
    }
  }
  if (cell.cell_flags & CELL_TRIGGER) {
    TriggerNote(ch, cell);
  } else if (ch.channel_flags & CHANNEL_PLAYING) {
    // A row without a new note keeps the instrument's own motion going.
    StepEnvelopes(ch);
  }
  if (cell.cell_flags & CELL_HAS_VOLUME) {
    if (cell.volume != DEFAULT_VOLUME) {
      ch.volume = cell.volume;
    } else if (ch.sample != nullptr) {
      ch.volume = ch.sample->default_volume;
    }  // a channel that never had a sample keeps its volume
  }
}

namespace {

// Runs one slot's row handler and records whether the slot has work on the later ticks.
EffectSlot StartSlot(ChannelRecord& ch, const PatternCell& cell, std::uint8_t code,
                     std::uint8_t param, std::uint8_t runs_flag) {
  if (code >= EFFECT_CODE_COUNT) return EffectSlot{code, param};
  if (tick_handlers[code] != nullptr) ch.channel_flags |= runs_flag;
  if (row_handlers[code] != nullptr) param = row_handlers[code](ch, cell, code, param);
  return EffectSlot{code, param};
}

}  // namespace

void StartEffects(ChannelRecord& ch, const PatternCell& cell) {
  ch.effect_pitch_offset = 0;
  ch.tremolo_delta = 0;
  ch.channel_flags &= ~CHANNEL_VOL_EFFECT_RUNS;
  if (cell.cell_flags & CELL_HAS_VOL_EFFECT) {
    ch.row_vol_effect =
        StartSlot(ch, cell, cell.vol_effect, cell.vol_param, CHANNEL_VOL_EFFECT_RUNS);
  }
  ch.channel_flags &= ~CHANNEL_EFFECT_RUNS;
  if (cell.cell_flags & CELL_HAS_EFFECT) {
    ch.row_effect = StartSlot(ch, cell, cell.effect, cell.param, CHANNEL_EFFECT_RUNS);
  }
}

namespace {

// A note delay with a nonzero count holds the cell's note back; so does it a volume, but only
// on a channel that is playing (a silent channel takes the volume at once).
bool HoldsNoteBack(const ChannelRecord& ch, const PatternCell& cell) {
  if (!(cell.cell_flags & CELL_HAS_EFFECT) || cell.effect != EFFECT_NOTE_DELAY || cell.param == 0) {
    return false;
  }
  if (cell.cell_flags & CELL_HAS_NOTE) return true;
  return (cell.cell_flags & CELL_HAS_VOLUME) && (ch.channel_flags & CHANNEL_PLAYING);
}

void RowTick(SongState& s) {
  s.tick_countdown = s.speed;  // speed 0: the countdown wraps, the row lasts 256 ticks
  s.rows_left -= 1;            // a held 0 (256 rows) wraps to 255 more rows
  if (s.rows_left == 0) {
    AdvanceOrderPosition();
    s.row_pointer = s.order_patterns[s.order_position];
    s.rows_left = s.order_rows[s.order_position];
  }
  s.row_jump = false;

  const PatternCell* row = s.row_pointer;
  for (std::uint32_t c = 0; c < s.channel_count; ++c) {
    ChannelRecord& ch = s.channels[c];
    const PatternCell& cell = row[c];
    if (!HoldsNoteBack(ch, cell)) ProcessNote(ch, cell);
    StartEffects(ch, cell);
    if (ch.channel_flags & CHANNEL_PLAYING) ComputeVoice(ch);
  }
  // A pattern break has already pointed row_pointer at its target row.
  if (!s.row_jump) s.row_pointer = row + s.channel_count;
}

void LaterTick(SongState& s) {
  for (std::uint32_t c = 0; c < s.channel_count; ++c) {
    ChannelRecord& ch = s.channels[c];
    if (ch.channel_flags & CHANNEL_PLAYING) StepEnvelopes(ch);
    if (ch.channel_flags & CHANNEL_VOL_EFFECT_RUNS) {
      tick_handlers[ch.row_vol_effect.code](ch, ch.row_vol_effect.param);
    }
    if (ch.channel_flags & CHANNEL_EFFECT_RUNS) {
      tick_handlers[ch.row_effect.code](ch, ch.row_effect.param);
    }
    if (ch.channel_flags & CHANNEL_PLAYING) ComputeVoice(ch);
  }
}

}  // namespace

void ReplayerTick() {
  SongState& s = g_song;
  s.tick_countdown -= 1;
  if (s.tick_countdown != 0) {
    LaterTick(s);
  } else {
    RowTick(s);
  }
}
