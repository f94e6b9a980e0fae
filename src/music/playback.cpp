// CreatePlayer: a player of a loaded module, its song state at the start and its mixer set up
// from the options.
#include "music/playback.h"

#include <new>

#include "music/options.h"

namespace {

constexpr std::uint32_t kDefaultGlobalVolume = 64;
constexpr std::uint32_t kLowestBpm = 32;  // Fxx below 32 sets the speed instead

}  // namespace

PlayerResult CreatePlayer(std::shared_ptr<const Module> module, std::uint32_t mixing_rate,
                          std::uint32_t options, std::uint32_t volume_scale) {
  // Frames per tick at the module's starting tempo: at 44100 Hz and 125 BPM, 44100 x 5 / 250 = 882
  // frames.
  const std::uint64_t samples_per_tick =
      std::uint64_t{mixing_rate} * 5 / (2 * std::uint64_t{module->default_bpm});
  // A rate too low for even one frame per tick, or ticks over UINT32_MAX / 8 frames, is refused
  // before anything is allocated.
  if (samples_per_tick == 0 || samples_per_tick > UINT32_MAX / 8) {
    return {PLAYER_BAD_MODULE, nullptr,
            "mixing rate " + std::to_string(mixing_rate) + " Hz is out of range"};
  }
  // The nothrow new turns a failed allocation into PLAYER_NO_MEMORY instead of an exception.
  auto player = std::unique_ptr<Player>(new (std::nothrow) Player{});
  if (player == nullptr) return {PLAYER_NO_MEMORY, nullptr, ""};
  Player& p = *player;
  p.module = std::move(module);
  SongState& song = p.song;
  // A raw pointer, valid because the player owns the module through p.module.
  song.module = p.module.get();
  song.mixing_rate = mixing_rate;
  song.stereo = (options & PLAYER_STEREO) != 0;
  song.speed = song.module->default_speed;
  song.global_volume = kDefaultGlobalVolume;
  song.samples_per_tick = static_cast<std::uint32_t>(samples_per_tick);
  song.volume_scale = volume_scale;
  song.bpm = song.module->default_bpm;

  // Linear is tested first, so it wins over nearest. The default of 1 interpolates only voices
  // whose whole step is 0, slower than the output rate.
  p.interpolate_below = (options & PLAYER_LINEAR_INTERPOLATION)    ? UINT32_MAX
                        : (options & PLAYER_NEAREST_INTERPOLATION) ? 0
                                                                   : 1;
  const bool tracker = (options & PLAYER_TRACKER_PROFILE) != 0;
  // Cubic and sinc count only in the tracker profile; sinc16 wins over sinc8, and sinc8 over
  // cubic.
  p.resampling = !tracker                                  ? 0
                 : (options & PLAYER_SINC16_INTERPOLATION) ? MIX_SINC16
                 : (options & PLAYER_SINC8_INTERPOLATION)  ? MIX_SINC8
                 : (options & PLAYER_CUBIC_INTERPOLATION)  ? MIX_CUBIC
                                                           : 0;
  if (p.resampling != 0) p.interpolate_below = UINT32_MAX;
  p.volume_ramping = tracker && (options & PLAYER_VOLUME_RAMPING) != 0;
  p.sixteen_bit = (options & PLAYER_16BIT) != 0;
  // The tracker profile changes the BPM while playing: its mix buffer holds the longest tick.
  const std::uint64_t mix_frames =
      tracker ? std::uint64_t{mixing_rate} * 5 / (2 * kLowestBpm) : samples_per_tick;
  p.mix_frames = static_cast<std::uint32_t>(mix_frames);
  try {
    // Stereo frames take two interleaved samples each.
    p.mix_buffer.resize(mix_frames * (song.stereo ? 2 : 1));
  } catch (const std::bad_alloc&) {
    return {PLAYER_NO_MEMORY, nullptr, ""};
  }
  return {PLAYER_OK, std::move(player), ""};
}
