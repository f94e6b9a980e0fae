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
std::uint8_t NextOrder(const Module& module, std::uint8_t order) {
  const auto next = static_cast<std::uint8_t>(order + 1);
  return next >= module.song_length ? module.restart_position : next;
}

}  // namespace

void ScanRows(const Player& player, std::uint64_t limit_frames,
              const std::function<bool(const RowVisit&)>& visit, std::uint8_t start_order) {
  if (player.song.samples_per_tick == 0) return;
  SongState song = player.song;
  const Module& module = *song.module;
  RewindTo(song, start_order);
  std::uint64_t frame = 0;
  for (;;) {
    const std::uint8_t order_before = song.order_position;
    const std::uint8_t rows_left_before = song.rows_left;
    ReplayerTick(song);
    if (song.row_tick == 0 && !song.row_repeated) {
      // The intro's pattern break moves order_position on while its row plays: the row then
      // belongs to the order position the row tick started in.
      std::uint8_t order = song.order_position;
      if (song.row_jump) {
        order = rows_left_before == 1 ? NextOrder(module, order_before) : order_before;
      }
      const auto row = static_cast<std::uint8_t>((song.current_row - module.order_patterns[order]) /
                                                 module.channel_count);
      if (!visit(RowVisit{order, row, frame, &song})) break;
    }
    frame += TickFrames(song);
    if (frame >= limit_frames) break;
  }
}

namespace {

// Rows by order position and row: bit order << 8 | row.
using RowSet = std::vector<bool>;
std::size_t RowIndex(const RowVisit& v) {
  return std::size_t{v.order} << 8 | v.row;
}

// The span of the song that starts at `start_order`. With `earlier`, the song also ends at the
// first row found there (*joins is then set). With `played`, marks every row the scan meets.
SongSpan ScanSpan(const Player& player, std::uint8_t start_order, std::uint32_t repeats,
                  std::uint64_t limit_frames, const RowSet* earlier, RowSet* played, bool* joins) {
  SongSpan span{false, limit_frames, 0, 0, 0};
  // A row's state: its place and every channel's pattern loop count.
  std::unordered_map<std::string, std::uint64_t> seen;
  std::string key;
  std::uint32_t passes = 0;
  ScanRows(
      player, limit_frames,
      [&](const RowVisit& v) {
        if (played != nullptr) (*played)[RowIndex(v)] = true;
        if (earlier != nullptr && (*earlier)[RowIndex(v)]) {
          span = SongSpan{true, v.frame, v.frame, v.order, v.row};
          *joins = true;
          return false;
        }
        key.assign({static_cast<char>(v.order), static_cast<char>(v.row)});
        for (std::uint32_t c = 0; c < v.song->module->channel_count; ++c) {
          key.push_back(static_cast<char>(v.song->channels[c].loop_count));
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

SongSpan FindSongSpan(const Player& player, std::uint32_t repeats, std::uint64_t limit_frames) {
  return ScanSpan(player, 0, repeats, limit_frames, nullptr, nullptr, nullptr);
}

std::vector<Subsong> FindSubsongs(const Player& player, std::uint32_t repeats,
                                  std::uint64_t limit_frames) {
  std::vector<Subsong> songs;
  if (player.song.samples_per_tick == 0) return songs;
  RowSet played(std::size_t{256} * 256, false);
  for (std::uint32_t order = 0; order < player.song.module->song_length; ++order) {
    bool untouched = true;
    for (std::uint32_t row = 0; row < 256 && untouched; ++row) {
      untouched = !played[order << 8 | row];
    }
    if (!untouched) continue;
    const RowSet earlier = played;
    const RowSet* before = songs.empty() ? nullptr : &earlier;
    const auto start = static_cast<std::uint8_t>(order);
    Subsong song{start, false, {}, {}};
    song.once = ScanSpan(player, start, 0, limit_frames, before, &played, &song.joins);
    played[std::size_t{start} << 8] = true;
    song.repeated = repeats == 0 || song.joins ? song.once
                                               : ScanSpan(player, start, repeats, limit_frames,
                                                          before, nullptr, &song.joins);
    songs.push_back(song);
  }
  return songs;
}

void SkipFrames(Player& player, std::uint64_t frames) {
  Player& p = player;
  if (p.song.samples_per_tick == 0) return;
  const std::uint32_t linear = (p.song.module->profile->behaviour & PLAY_INTERPOLATE_14)
                                   ? MIX_INTERPOLATE_14
                                   : MIX_INTERPOLATE;
  while (frames > 0) {
    const auto n = static_cast<std::uint32_t>(
        std::min<std::uint64_t>({frames, p.samples_left_in_tick, p.mix_frames}));
    frames -= n;
    p.samples_left_in_tick -= n;
    for (std::uint32_t c = 0; n > 0 && c < p.song.module->channel_count; ++c) {
      ChannelRecord& ch = p.song.channels[c];
      if (!(ch.channel_flags & CHANNEL_PLAYING)) continue;
      SkipVoice(ch.step_int < p.interpolate_below ? linear : 0, ch, n);
    }
    if (p.samples_left_in_tick == 0) {
      ReplayerTick(p.song);
      p.samples_left_in_tick = TickFrames(p.song);
    }
  }
  ResetRowTimeline(p);
}
