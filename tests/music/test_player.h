// The player a music test works on: the one its last LoadModule gave (kept by KeepLoad), or,
// while the intro's player holds a song (PlayerInit), that one.
#pragma once

#include <utility>

#include "music/load.h"
#include "music/playback.h"
#include "sound/player.h"

namespace music_test {

inline LoadResult& LastLoad() {
  static LoadResult last{};
  return last;
}

// Keeps `result` as the test's song and returns its code.
inline std::uint32_t KeepLoad(LoadResult result) {
  const std::uint32_t code = result.code;
  LastLoad() = std::move(result);
  return code;
}

// Why the test's last LoadModule refused its module.
inline const char* TestRefusal() {
  return LastLoad().refusal.c_str();
}

inline Player& TestPlayer() {
  if (LoadedPlayer() != nullptr) return *LoadedPlayer();
  return *LastLoad().player;
}
inline SongState& TestSong() {
  return TestPlayer().song;
}
inline const Module& TestModule() {
  return *TestPlayer().module;
}

}  // namespace music_test

using music_test::KeepLoad;
using music_test::TestModule;
using music_test::TestPlayer;
using music_test::TestRefusal;
using music_test::TestSong;
