// Song-flow effects: pattern break, set speed, note delay.
#include "music/effects.h"

void AdvanceOrderPosition() {
  g_song.order_position += 1;
  if (g_song.order_position >= g_song.song_length) g_song.order_position = g_song.restart_position;
}

// Breaks to row p of the next order position; a second break in the same row keeps the order
// position and only changes the row. Deliberate: p is a plain binary row number (D10 is row
// 16), and a row at or past the pattern's end becomes row 0.
std::uint8_t RowPatternBreak(ChannelRecord&, const PatternCell&, std::uint8_t, std::uint8_t p) {
  SongState& s = g_song;
  if (!s.row_jump) {
    s.row_jump = true;
    AdvanceOrderPosition();
  }
  const std::uint8_t rows = s.order_rows[s.order_position];
  std::uint8_t row = p;
  // Deliberate: a 256-row pattern holds 0 rows here, so a break into it goes to row 0 with
  // one row left and the song moves on after that row.
  if (row >= rows) row = 0;
  s.rows_left = static_cast<std::uint8_t>(rows + 1 - row);
  s.row_pointer = s.order_patterns[s.order_position] + std::size_t{row} * s.channel_count;
  return p;
}

// F below 32 sets ticks per row (F00: the 8-bit countdown wraps, 256 ticks). Deliberate:
// F32 and above would set the BPM, which never changes while playing; they are ignored.
std::uint8_t RowSetSpeed(ChannelRecord&, const PatternCell&, std::uint8_t, std::uint8_t p) {
  if (p < 32) {
    g_song.speed = p;
    g_song.tick_countdown = p;
  }
  return p;
}

std::uint8_t RowNoteDelay(ChannelRecord& ch, const PatternCell& cell, std::uint8_t,
                          std::uint8_t p) {
  ch.delay_ticks = p;
  ch.delayed_cell = &cell;
  return p;
}

// Counts the delay down; when it runs out the replayer plays the held-back cell.
void TickNoteDelay(ChannelRecord& ch, std::uint8_t) {
  ch.delay_ticks -= 1;
  if (ch.delay_ticks == 0) ch.channel_flags |= CHANNEL_DELAY_DUE;
}
