// One playback of a module: the replayer's song state, the mixer's buffer and settings, the
// volume ramps and the row timeline a display reads. Any number of players may play one module
// at once, each on its own thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "music/mixer.h"
#include "music/module.h"

// The start of every row rendered, as frame << 16 | order << 8 | row, in a ring that the
// render thread writes and display threads read.
constexpr std::uint32_t kRowMarks = 256;
struct RowTimeline {
  std::uint64_t frames = 0;          // frames rendered since the rewind (render thread only)
  std::uint32_t last_row_key = ~0u;  // order and rows left of the last mark (render thread only)
  std::atomic<std::uint64_t> marks[kRowMarks] = {};
  std::atomic<std::uint32_t> count{0};
  // Each channel's mixer volumes (left + right) as each marked row began; 0: silent or muted.
  std::atomic<std::uint32_t> levels[kRowMarks][MAX_CHANNELS] = {};
};

// Volume ramping (Player::volume_ramping): a channel's ramp, the voice as the last tick left
// it, and the old voice that fades out beside a new note. Render thread only.
struct VoiceTrack {
  VolumeRamp ramp;  // the channel's voice
  // The voice as mixed up to the tick's start: what the mixer reads of a channel.
  struct {
    const SampleRecord* sample;
    std::uint32_t position;
    std::uint32_t position_frac;
    std::uint32_t step_int;
    std::uint32_t step_frac;
    std::uint32_t mix_volume_left;
    std::uint32_t mix_volume_right;
    std::uint8_t channel_flags;
  } before;
  ChannelRecord fade;    // the old voice, playing on while it fades out
  VolumeRamp fade_ramp;  // frames 0: no fade-out
};

// Storage on 64-byte boundaries: the mixer's eight-frame stores into the mix buffer never
// straddle two cache lines.
template <typename T>
struct CacheLineAllocator {
  using value_type = T;
  static constexpr std::align_val_t kAlignment{64};
  CacheLineAllocator() = default;
  template <typename U>
  CacheLineAllocator(const CacheLineAllocator<U>&) {}
  T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), kAlignment)); }
  void deallocate(T* p, std::size_t) { ::operator delete(p, kAlignment); }
  template <typename U>
  bool operator==(const CacheLineAllocator<U>&) const {
    return true;
  }
};

// Made by CreatePlayer; rendered by one thread at a time (render.h). The row timeline and the
// muted channels may be read and set from any thread.
struct Player {
  std::shared_ptr<const Module> module;  // song.module points into it
  SongState song;
  std::vector<std::int32_t, CacheLineAllocator<std::int32_t>>
      mix_buffer;                       // mix_frames frames, x2 in stereo
  std::uint32_t mix_frames = 0;         // frames mix_buffer holds: the longest possible tick
  std::uint32_t interpolate_below = 1;  // voices with a smaller step_int are interpolated
  std::uint32_t resampling = 0;         // MIX_RESAMPLING bits of interpolated voices; 0: profile's
  bool volume_ramping = false;          // voices ramp their volume changes (tracker profile)
  bool sixteen_bit = false;             // output samples are 16-bit signed, else 8-bit unsigned
  std::uint32_t samples_left_in_tick = 0;        // output frames left before the next ReplayerTick
  std::atomic<std::uint32_t> muted_channels{0};  // bit c: channel c is silenced
  RowTimeline timeline;
  VoiceTrack tracks[MAX_CHANNELS];
};

// A player, or why none could be made.
struct PlayerResult {
  std::uint32_t code;              // PLAYER_OK, PLAYER_BAD_MODULE or PLAYER_NO_MEMORY
  std::unique_ptr<Player> player;  // null unless code is PLAYER_OK
  std::string refusal;             // why not; "" for PLAYER_OK and PLAYER_NO_MEMORY
};

// A player of `module` at its start: `mixing_rate` output frames per second, the output format
// and interpolation the options (music/options.h) choose, final volumes scaled by
// `volume_scale`. Refuses a mixing rate whose ticks would not fit (PLAYER_BAD_MODULE). Any
// thread; the module is only read.
PlayerResult CreatePlayer(std::shared_ptr<const Module> module, std::uint32_t mixing_rate,
                          std::uint32_t options, std::uint32_t volume_scale);
