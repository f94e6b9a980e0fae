// tessaly-xm play's pattern view on a terminal (ncurses): the song, its tracker, the position
// and time, the current pattern's rows scrolling with the playing row highlighted (note,
// instrument, volume column and effect per channel, as trackers print them), a level meter per
// channel and the instrument names. As many channels as the width holds; the rest are reached
// with Shift+Left/Right (or , and .). Redrawn on resize. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "play_keys.h"
#include "tessaly/xm.h"

constexpr unsigned kViewChannels = 32;  // levels the view shows at most

// What the view shows besides the pattern.
struct ViewStatus {
  std::string place;  // "2/5 " in a playlist
  std::string path;
  unsigned order = 0;
  unsigned row = 0;
  bool row_known = false;
  std::string time;                          // "0:12.3 / 1:01.4"
  std::string settings;                      // tempo, pitch, paused, muted channels
  std::uint32_t levels[kViewChannels] = {};  // each channel's level as the row began
};

class PatternView {
 public:
  // Takes over the terminal (ncurses) to show `module` (kept; the caller's), which plays
  // `song_length` order positions.
  PatternView(const tessaly_xm_module* module, std::uint32_t song_length);
  ~PatternView();  // gives the terminal back
  PatternView(const PatternView&) = delete;
  PatternView& operator=(const PatternView&) = delete;

  void Draw(const ViewStatus& status);
  // Waits up to `ms` for a key.
  Key ReadKey(int ms, int* channel);

 private:
  // The file's order entry played at song position `order`.
  int PatternAt(unsigned order) const;

  const tessaly_xm_module* module_;
  std::uint32_t song_length_;
  unsigned first_channel_ = 0;
  unsigned visible_channels_ = 1;
  std::uint32_t peak_level_ = 1;
};
