// Song-flow effects: pattern break, set speed, note delay.
#include <cstddef>

#include "music/effects.h"

void AdvanceOrderPosition(SongState& song) {
  song.order_position += 1;
  if (song.order_position >= song.module->song_length) {
    song.order_position = song.module->restart_position;
  }
}

// Breaks to row p of the next order position; a second break in the same row keeps the order
// position and only changes the row. Deliberate: p is a plain binary row number (D10 is row
// 16), and a row at or past the pattern's end becomes row 0
// (test: ReplayerFlow/PatternBreak.MovesToRowOfNextOrder/BinaryRow).
std::uint8_t RowPatternBreak(SongState& song, ChannelRecord&, const PatternCell&, std::uint8_t,
                             std::uint8_t p) {
  SongState& s = song;
  if (!s.row_jump) {
    s.row_jump = true;
    AdvanceOrderPosition(song);
  }
  const std::uint8_t rows = s.module->order_rows[s.order_position];
  std::uint8_t row = p;
  // Deliberate: a 256-row pattern holds 0 rows here, so a break into it goes to row 0 with
  // one row left and the song moves on after that row
  // (test: ReplayerFlow.BreakIntoTwoHundredFiftySixRowsMovesOnAtTheNextRow).
  if (row >= rows) row = 0;
  s.rows_left = static_cast<std::uint8_t>(rows + 1 - row);
  s.row_pointer =
      s.module->order_patterns[s.order_position] + std::size_t{row} * s.module->channel_count;
  return p;
}

// F below 32 sets ticks per row (F00: the 8-bit countdown wraps, 256 ticks). Deliberate:
// F32 and above would set the BPM, which never changes while playing; they are ignored
// (test: ReplayerFlow/SetSpeed.RowLastsTicks/F32).
std::uint8_t RowSetSpeed(SongState& song, ChannelRecord&, const PatternCell&, std::uint8_t,
                         std::uint8_t p) {
  if (p < 32) {
    song.speed = p;
    song.tick_countdown = p;
  }
  return p;
}

std::uint8_t RowNoteDelay(SongState&, ChannelRecord& ch, const PatternCell& cell, std::uint8_t,
                          std::uint8_t p) {
  ch.delay_ticks = p;
  ch.delayed_cell = &cell;
  return p;
}

// Counts the delay down; when it runs out the replayer plays the held-back cell.
void TickNoteDelay(SongState&, ChannelRecord& ch, std::uint8_t) {
  ch.delay_ticks -= 1;
  if (ch.delay_ticks == 0) ch.channel_flags |= CHANNEL_DELAY_DUE;
}

// --- Tracker profile ---------------------------------------------------------------------------
// Jumps wait for the end of their row, as in the trackers: the replayer moves on to jump_order
// and jump_row on the next row tick. A repeated row (pattern delay) does not jump again.
// Breaks and pattern loops share one target row, as in FastTracker 2: a break beside a loop
// takes the loop's row to the next pattern (or the loop's row the break's), and the next
// pattern starts at the row the pattern's last loop returned to. Test cases: PatLoop-Break.xm,
// PatLoop-Various.xm and Tracker/TrackerFlow.RowsPlayed.

// Bxx: order position xx, row 0 (a later break or loop in the row still picks the row).
std::uint8_t RowPositionJump(SongState& song, ChannelRecord&, const PatternCell&, std::uint8_t,
                             std::uint8_t p) {
  if (song.row_repeated) return p;
  song.jump_pending = true;
  song.jump_order = p;
  song.jump_row = 0;
  return p;
}

// Dxy: row x x 10 + y (past 63: row 0) of the next order position, unless a jump in this row
// chose the order.
std::uint8_t RowPatternBreakTracker(SongState& song, ChannelRecord&, const PatternCell&,
                                    std::uint8_t, std::uint8_t p) {
  SongState& s = song;
  if (s.row_repeated) return p;
  constexpr std::uint32_t kHighestBreakRow = 63;
  const std::uint32_t row = (p >> 4) * 10u + (p & 0x0Fu);
  if (!s.jump_pending) s.jump_order = static_cast<std::uint8_t>(s.order_position + 1u);
  s.jump_pending = true;
  s.jump_row = static_cast<std::uint8_t>(row <= kHighestBreakRow ? row : 0);
  return p;
}

// E60 marks the row a loop returns to; E6x returns there x times.
std::uint8_t RowPatternLoop(SongState& song, ChannelRecord& ch, const PatternCell&, std::uint8_t,
                            std::uint8_t p) {
  SongState& s = song;
  if (s.row_repeated) return p;
  if (p == 0) {
    ch.loop_row = static_cast<std::uint8_t>(
        (s.current_row - s.module->order_patterns[s.order_position]) / s.module->channel_count);
    return p;
  }
  if (ch.loop_count == 0) {
    ch.loop_count = p;
  } else if (--ch.loop_count == 0) {
    return p;  // done: play on
  }
  s.jump_row = ch.loop_row;
  s.loop_pending = true;
  return p;
}

// EEx: the row plays x more times (the replayer repeats it; its jumps wait for the end).
std::uint8_t RowPatternDelay(SongState& song, ChannelRecord&, const PatternCell&, std::uint8_t,
                             std::uint8_t p) {
  if (!song.row_repeated) song.pattern_delay = p;
  return p;
}

// Fxx below 32 sets the speed, 32 and above the BPM, which sets the tick's length. Deliberate:
// F00 changes nothing (the song never stops) (test: Tracker/TrackerFlow.RowsPlayed/
// SetSpeedF00ChangesNothing).
std::uint8_t RowSetSpeedTracker(SongState& song, ChannelRecord&, const PatternCell&, std::uint8_t,
                                std::uint8_t p) {
  SongState& s = song;
  if (p == 0) return p;
  if (p < 32) {
    s.speed = p;
    s.tick_countdown = p;
  } else {
    s.bpm = p;
    s.samples_per_tick = s.mixing_rate * 5 / (2 * s.bpm);
  }
  return p;
}
