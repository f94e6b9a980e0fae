// Song scans: the replayer's ticks without the mixer.
#include "music/song_scan.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "music/mixer.h"
#include "music/module.h"
#include "music/profile.h"
#include "music/render.h"
#include "music/replayer.h"

namespace {

// The order position that follows `order`, as the replayer moves on at a pattern's end.
std::uint8_t NextOrder(std::uint8_t order) {
  const auto next = static_cast<std::uint8_t>(order + 1);
  return next >= g_song.song_length ? g_song.restart_position : next;
}

}  // namespace

void ScanRows(std::uint64_t limit_frames, const std::function<bool(const RowVisit&)>& visit,
              std::uint8_t start_order) {
  if (g_song.samples_per_tick == 0 || g_player.instruments == nullptr) return;
  const SongState saved = g_song;
  const std::uint32_t saved_left = g_player.samples_left_in_tick;
  RewindTo(start_order);
  std::uint64_t frame = 0;
  for (;;) {
    const std::uint8_t order_before = g_song.order_position;
    const std::uint8_t rows_left_before = g_song.rows_left;
    ReplayerTick();
    if (g_song.row_tick == 0 && !g_song.row_repeated) {
      // The intro's pattern break moves order_position on while its row plays: the row then
      // belongs to the order position the row tick started in.
      std::uint8_t order = g_song.order_position;
      if (g_song.row_jump) {
        order = rows_left_before == 1 ? NextOrder(order_before) : order_before;
      }
      const auto row = static_cast<std::uint8_t>(
          (g_song.current_row - g_song.order_patterns[order]) / g_song.channel_count);
      if (!visit(RowVisit{order, row, frame})) break;
    }
    frame += TickFrames();
    if (frame >= limit_frames) break;
  }
  g_song = saved;
  g_player.samples_left_in_tick = saved_left;
}

namespace {

// Rows by order position and row: bit order << 8 | row.
using RowSet = std::vector<bool>;
std::size_t RowIndex(const RowVisit& v) {
  return std::size_t{v.order} << 8 | v.row;
}

// The span of the song that starts at `start_order`. With `earlier`, the song also ends at the
// first row found there (*joins is then set). With `played`, marks every row the scan meets.
SongSpan ScanSpan(std::uint8_t start_order, std::uint32_t repeats, std::uint64_t limit_frames,
                  const RowSet* earlier, RowSet* played, bool* joins) {
  SongSpan span{false, limit_frames, 0, 0, 0};
  // A row's state: its place and every channel's pattern loop count.
  std::unordered_map<std::string, std::uint64_t> seen;
  std::string key;
  std::uint32_t passes = 0;
  ScanRows(
      limit_frames,
      [&](const RowVisit& v) {
        if (played != nullptr) (*played)[RowIndex(v)] = true;
        if (earlier != nullptr && (*earlier)[RowIndex(v)]) {
          span = SongSpan{true, v.frame, v.frame, v.order, v.row};
          *joins = true;
          return false;
        }
        key.assign({static_cast<char>(v.order), static_cast<char>(v.row)});
        for (std::uint32_t c = 0; c < g_song.channel_count; ++c) {
          key.push_back(static_cast<char>(g_song.channels[c].loop_count));
        }
        const auto [where, first] = seen.emplace(key, v.frame);
        if (first) return true;
        if (passes == 0) {
          span.loop_frame = where->second;
          span.loop_order = v.order;
          span.loop_row = v.row;
        }
        if (passes++ == repeats) {
          span.ends = true;
          span.end_frame = v.frame;
          return false;
        }
        // The next pass starts here: it ends where it first comes back to one of its own rows.
        seen.clear();
        seen.emplace(key, v.frame);
        return true;
      },
      start_order);
  return span;
}

}  // namespace

SongSpan FindSongSpan(std::uint32_t repeats, std::uint64_t limit_frames) {
  return ScanSpan(0, repeats, limit_frames, nullptr, nullptr, nullptr);
}

std::vector<Subsong> FindSubsongs(std::uint32_t repeats, std::uint64_t limit_frames) {
  std::vector<Subsong> songs;
  if (g_song.samples_per_tick == 0 || g_player.instruments == nullptr) return songs;
  RowSet played(std::size_t{256} * 256, false);
  for (std::uint32_t order = 0; order < g_song.song_length; ++order) {
    bool untouched = true;
    for (std::uint32_t row = 0; row < 256 && untouched; ++row) {
      untouched = !played[order << 8 | row];
    }
    if (!untouched) continue;
    const RowSet earlier = played;
    const RowSet* before = songs.empty() ? nullptr : &earlier;
    const auto start = static_cast<std::uint8_t>(order);
    Subsong song{start, false, {}, {}};
    song.once = ScanSpan(start, 0, limit_frames, before, &played, &song.joins);
    played[std::size_t{start} << 8] = true;
    song.repeated = repeats == 0 || song.joins
                        ? song.once
                        : ScanSpan(start, repeats, limit_frames, before, nullptr, &song.joins);
    songs.push_back(song);
  }
  return songs;
}

void SkipFrames(std::uint64_t frames) {
  if (g_song.samples_per_tick == 0) return;
  const std::uint32_t linear =
      (g_song.profile->behaviour & PLAY_INTERPOLATE_14) ? MIX_INTERPOLATE_14 : MIX_INTERPOLATE;
  while (frames > 0) {
    const auto n = static_cast<std::uint32_t>(
        std::min<std::uint64_t>({frames, g_player.samples_left_in_tick, g_player.mix_frames}));
    frames -= n;
    g_player.samples_left_in_tick -= n;
    for (std::uint32_t c = 0; n > 0 && c < g_song.channel_count; ++c) {
      ChannelRecord& ch = g_song.channels[c];
      if (!(ch.channel_flags & CHANNEL_PLAYING)) continue;
      SkipVoice(ch.step_int < g_player.interpolate_below ? linear : 0, ch, n);
    }
    if (g_player.samples_left_in_tick == 0) {
      ReplayerTick();
      g_player.samples_left_in_tick = TickFrames();
    }
  }
  ResetRowTimeline();
}
