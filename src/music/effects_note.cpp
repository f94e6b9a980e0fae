// Note effects of the tracker profile: key off, envelope position, note cut, retriggers.
#include <algorithm>

#include "music/effects.h"
#include "music/profile.h"
#include "music/replayer.h"

// K00 releases the note on the row tick, Kxx on tick xx (never when the row is shorter).
std::uint8_t RowKeyOff(SongState& song, ChannelRecord& ch, const PatternCell& cell, std::uint8_t,
                       std::uint8_t p) {
  if (p != 0) return p;
  if (!(song.module->profile->behaviour & PLAY_K00_BEFORE_VOLUME)) {
    ReleaseNote(song, ch);
    return p;
  }
  const bool volume_porta =
      (cell.cell_flags & CELL_HAS_VOL_EFFECT) && cell.vol_effect == EFFECT_TONE_PORTA;
  if (volume_porta) return p;
  const std::uint8_t volume = ch.volume;  // the cell's volume, if it has one, comes later
  ReleaseNote(song, ch);
  if (cell.cell_flags & CELL_HAS_VOLUME) ch.volume = volume;
  return p;
}

void TickKeyOff(SongState& song, ChannelRecord& ch, std::uint8_t p) {
  if (song.row_tick == p) ReleaseNote(song, ch);
}

// Lxx: the volume envelope jumps to tick xx. Deliberate: as in FastTracker 2, the panning
// envelope follows only when the volume envelope has its sustain point on
// (test: TrackerEnvelopes.SetEnvelopePositionMovesPanningOnlyWithVolumeSustain).
std::uint8_t RowSetEnvelopePosition(SongState&, ChannelRecord& ch, const PatternCell&, std::uint8_t,
                                    std::uint8_t p) {
  if (ch.instrument == nullptr) return p;
  const InstrumentRecord& ins = *ch.instrument;
  if (!(ins.env_flags & ENV_VOL_ON)) return p;
  ch.vol_env_tick = p;
  ch.env_volume = ins.vol_env.values[std::min<std::uint32_t>(p, ins.vol_env.length - 1u)];
  if ((ins.env_flags & ENV_PAN_ON) && ins.vol_env.sustain != ENVELOPE_NONE) {
    ch.pan_env_tick = p;
    ch.env_panning = ins.pan_env.values[std::min<std::uint32_t>(p, ins.pan_env.length - 1u)];
  }
  return p;
}

// ECx: the volume drops to 0 on tick x (EC0: on the row tick); the voice goes on silently.
std::uint8_t RowNoteCut(SongState&, ChannelRecord& ch, const PatternCell&, std::uint8_t,
                        std::uint8_t p) {
  if (p == 0) ch.volume = 0;
  return p;
}

void TickNoteCut(SongState& song, ChannelRecord& ch, std::uint8_t p) {
  if (song.row_tick == p) ch.volume = 0;
}

// E90 starts the note again on the row tick unless the row starts one itself.
std::uint8_t RowRetrigger(SongState&, ChannelRecord& ch, const PatternCell& cell, std::uint8_t,
                          std::uint8_t p) {
  if (p == 0 && !(cell.cell_flags & CELL_TRIGGER)) RestartInstrument(ch);
  return p;
}

// E9x: the note starts again every x ticks.
void TickRetrigger(SongState& song, ChannelRecord& ch, std::uint8_t p) {
  if (p != 0 && song.row_tick % p == 0) RestartInstrument(ch);
}

// Deliberate: FastTracker 2 counts the row tick too and may restart the note on it; a row
// with a note of its own only moves the count on (the note does not restart it)
// (test: TrackerEffects.MultiRetriggerCountsRowTicks).
std::uint8_t RowMultiRetrigger(SongState& song, ChannelRecord& ch, const PatternCell& cell,
                               std::uint8_t, std::uint8_t p) {
  p = RememberNibbles(ch.retrigger_memory, p);
  if (!(cell.cell_flags & CELL_HAS_NOTE)) {
    TickMultiRetrigger(song, ch, p);
  } else if (ch.retrigger_count < 0xFF) {
    ch.retrigger_count += 1;
  }
  return p;
}

// Rxy: the note starts again every y ticks, its volume changed by x's rule each time. The
// count is tested before it moves on, so the first restart comes y ticks after the first Rxy.
void TickMultiRetrigger(SongState&, ChannelRecord& ch, std::uint8_t p) {
  const std::uint32_t interval = p & 0x0F;
  if (interval == 0) return;
  if (ch.retrigger_count < interval) {
    ch.retrigger_count += 1;
    return;
  }
  ch.retrigger_count = 1;
  int v = ch.volume;
  switch (p >> 4) {
    case 0x1:
      v -= 1;
      break;
    case 0x2:
      v -= 2;
      break;
    case 0x3:
      v -= 4;
      break;
    case 0x4:
      v -= 8;
      break;
    case 0x5:
      v -= 16;
      break;
    case 0x6:
      v = v * 2 / 3;
      break;
    case 0x7:
      v /= 2;
      break;
    case 0x9:
      v += 1;
      break;
    case 0xA:
      v += 2;
      break;
    case 0xB:
      v += 4;
      break;
    case 0xC:
      v += 8;
      break;
    case 0xD:
      v += 16;
      break;
    case 0xE:
      v = v * 3 / 2;
      break;
    case 0xF:
      v *= 2;
      break;
    default:
      break;
  }
  ch.volume = static_cast<std::uint8_t>(std::clamp(v, 0, 64));
  RestartInstrument(ch);
}
