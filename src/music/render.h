// The render loop shared by the sound output and the tools: each call works on the player it
// is given. One thread renders a player at a time; players of one module render in parallel.
#pragma once

#include <cstdint>

#include "music/playback.h"

// Starts a render of the player's song from its beginning: rewinds the replayer, forgets the
// rows rendered so far, plays the first tick and arms the tick counter, so that the next
// RenderFrames call begins with row 0 of order position 0. Called on the thread that renders,
// or by PlayerStart before the streaming thread runs.
void StartRender(Player& player);
// StartRender for a song that begins elsewhere: the next RenderFrames call begins with row 0 of
// order position `order` (below the song length).
void StartRenderAt(Player& player, std::uint8_t order);

// The output frames of the tick the replayer has just played: samples_per_tick, scaled by
// tick_scale when set (at least 1).
std::uint32_t TickFrames(const SongState& song);

// Rewinds the replayer (RewindReplayer) so that its next tick plays row 0 of order position
// `order` (below the song length). The rendering thread.
void RewindTo(SongState& song, std::uint8_t order);

// Renders `frames` output frames in the player's output format (8- or 16-bit, mono or stereo,
// as the player was made) to `output`: chunks that never cross a replayer tick, every playing
// channel mixed into mix_buffer, the chunk converted, and ReplayerTick run each time a tick's
// frames are complete. Only on the thread that renders: the streaming thread while playing,
// the caller's thread otherwise.
void RenderFrames(Player& player, void* output, std::uint32_t frames);

// Silences the channels whose bit is set (bit c: channel c); their voices still move on. Takes
// effect from the next chunk rendered. Any thread.
void SetMutedChannels(Player& player, std::uint32_t mask);

// Where the song stood, for a display on another thread: the order position and row that
// were playing at output frame `frame` (frames rendered since the replayer was rewound). False
// when that frame lies before the first row or too far back to be remembered. Any thread.
bool RowAtFrame(const Player& player, std::uint64_t frame, unsigned* order, unsigned* row);
// RowAtFrame, with each channel's level as that row began, for a level meter: its mixer
// volumes (left plus right; up to 2 x 64 x volume_scale), 0 when it was silent or muted; into
// levels[0..MAX_CHANNELS) when `levels` is given. Any thread.
bool RowAndLevelsAtFrame(const Player& player, std::uint64_t frame, unsigned* order, unsigned* row,
                         std::uint32_t* levels);
// Forgets the rows rendered so far; frame 0 is the next frame rendered. Also forgets the
// voices' volume ramps: every voice plays on at its volume as it stands. The rendering thread.
void ResetRowTimeline(Player& player);
