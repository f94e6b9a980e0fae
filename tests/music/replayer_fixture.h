// Shared set-up for the replayer tests: load a module built with the in-memory XM writer and
// rewind the replayer, then step ticks and read channel state.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "music/load.h"
#include "music/module.h"
#include "music/replayer.h"
#include "sound/player.h"
#include "support/xm_writer.h"
#include "test_player.h"

namespace replayer_test {

// XM note numbers (1-based) of the notes the tests use.
constexpr std::uint8_t kC4 = 49;  // note 48: pitch 6144, 8363 Hz
constexpr std::uint8_t kD4 = 51;  // note 50: pitch 6400
constexpr std::uint8_t kKeyOff = 97;
constexpr std::int32_t kPitchC4 = 6144;
constexpr std::int32_t kPitchD4 = 6400;

// An 8-bit unlooped sample of `length` samples rising slowly from 0.
inline xmw::Sample PlainSample(std::uint32_t length = 2048) {
  xmw::Sample s;
  for (std::uint32_t i = 0; i < length; ++i) s.data.push_back(static_cast<int>(i % 100));
  return s;
}

// An instrument whose every note plays one sample.
inline xmw::Instrument PlainInstrument(xmw::Sample sample = PlainSample()) {
  xmw::Instrument ins;
  ins.samples.push_back(sample);
  return ins;
}

// A module of `channels` channels with one pattern of `rows` rows, one plain instrument, the
// given cells (row by row) and speed.
inline xmw::Module OnePattern(std::uint16_t rows, std::vector<xmw::Cell> cells,
                              std::uint16_t speed = 6, std::uint16_t channels = 1) {
  xmw::Module m;
  m.channels = channels;
  m.speed = speed;
  m.patterns = {xmw::Pattern{rows, std::move(cells), {}}};
  m.instruments = {PlainInstrument()};
  return m;
}

// Loads `m` at 44100 Hz with volume scale 7 (mono 16-bit unless `options` says otherwise) into
// a fresh player (TestPlayer), and rewinds the replayer.
inline void LoadSong(const xmw::Module& m, std::uint32_t options = PLAYER_16BIT) {
  PlayerFree();
  const std::vector<std::uint8_t> bytes = xmw::WriteXm(m);
  LoadResult loaded = LoadModule(bytes.data(), static_cast<std::uint32_t>(bytes.size()), nullptr,
                                 44100, options, 7);
  const std::string refusal = loaded.refusal;
  ASSERT_EQ(KeepLoad(std::move(loaded)), PLAYER_OK) << refusal;
  RewindReplayer(TestSong());
  TestPlayer().samples_left_in_tick = TestSong().samples_per_tick;
}

// Runs `ticks` replayer ticks.
inline void RunTicks(int ticks) {
  for (int i = 0; i < ticks; ++i) ReplayerTick(TestSong());
}

// Runs `ticks` ticks and collects `field` of channel `c` after each.
template <class Field>
std::vector<std::int64_t> TraceTicks(int ticks, Field field, std::uint32_t c = 0) {
  std::vector<std::int64_t> trace;
  for (int i = 0; i < ticks; ++i) {
    ReplayerTick(TestSong());
    trace.push_back(field(TestSong().channels[c]));
  }
  return trace;
}

// The row of the current pattern that the next row tick will read.
inline std::uint32_t NextRow() {
  return static_cast<std::uint32_t>(
      (TestSong().row_pointer - TestModule().order_patterns[TestSong().order_position]) /
      TestModule().channel_count);
}

inline bool Playing(const ChannelRecord& ch) {
  return ch.channel_flags & CHANNEL_PLAYING;
}

// One field of a channel (or the song) for per-tick traces.
enum class Field {
  kPitch,
  kPitchOffset,
  kVolume,
  kTremolo,
  kPanning,
  kPosition,
  kPlaying,
  kGlobalVolume,
  kMixVolume
};

inline std::int64_t Read(Field f, const ChannelRecord& ch) {
  switch (f) {
    case Field::kPitch:
      return ch.pitch;
    case Field::kPitchOffset:
      return ch.effect_pitch_offset;
    case Field::kVolume:
      return ch.volume;
    case Field::kTremolo:
      return ch.tremolo_delta;
    case Field::kPanning:
      return ch.panning;
    case Field::kPosition:
      return ch.position;
    case Field::kPlaying:
      return Playing(ch);
    case Field::kGlobalVolume:
      return TestSong().global_volume;
    case Field::kMixVolume:
      return ch.mix_volume_left;
  }
  return 0;
}

}  // namespace replayer_test
