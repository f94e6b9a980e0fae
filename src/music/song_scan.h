// Walks through the loaded song without mixing it: where each row starts, where the song ends
// and loops, and moving the render on without output (seeking).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "music/playback.h"

// A row as a scan meets it: its order position, its row, and the output frame it starts at
// (frames counted from the song's beginning, as RenderFrames counts them after StartRender).
struct RowVisit {
  std::uint8_t order;
  std::uint8_t row;
  std::uint64_t frame;
  const SongState* song;  // the scan's replayer state as the row starts
};

// Plays the player's song's ticks, on a copy of its replayer state, from its beginning (row 0 of
// order position `start_order`, below the song length) without mixing and calls `visit` at the
// start of every row (a delayed row's repeats are not new rows); frames count from that start.
// Stops when `visit` returns false or when the next row would start at or after `limit_frames`. The
// player itself is only read: any thread that does not render it at the same time.
void ScanRows(const Player& player, std::uint64_t limit_frames,
              const std::function<bool(const RowVisit&)>& visit, std::uint8_t start_order = 0);

// Where the song ends: at the first row that plays again a row already played in the same
// state of the channels' pattern loops (a jump back, the restart position, a pattern loop
// that never ends). With `repeats` the song plays that many more times from there.
struct SongSpan {
  bool ends;                 // false: no end found before the limit (end_frame is the limit)
  std::uint64_t end_frame;   // the frame at which the song (and its repeats) ends
  std::uint64_t loop_frame;  // where the row the song goes back to first started
  std::uint8_t loop_order;   // that row's order position and row (valid when `ends`)
  std::uint8_t loop_row;
};
SongSpan FindSongSpan(const Player& player, std::uint32_t repeats, std::uint64_t limit_frames);

// The tunes a module holds. The first starts at order position 0; each further one at the
// first order position none of the tunes before it played a row of, and it ends where it comes
// back to a row it played itself (as FindSongSpan) or reaches a row an earlier tune played
// (then it joins that tune: `joins` is set, the loop point is that row at the end frame, and
// no repeats are played). Frames count from each tune's own start.
struct Subsong {
  std::uint8_t order;  // where it starts: this order position, row 0
  bool joins;          // it ends by running into an earlier tune's rows
  SongSpan once;       // played once: its duration and loop point
  SongSpan repeated;   // with `repeats` more passes from its loop point
};
std::vector<Subsong> FindSubsongs(const Player& player, std::uint32_t repeats,
                                  std::uint64_t limit_frames);

// Moves the render on by `frames` output frames exactly as RenderFrames would, without mixing
// or writing anything: the voices move on, the ticks run. After StartRender, on the thread
// that renders.
void SkipFrames(Player& player, std::uint64_t frames);
