// What the song-rendering benchmarks share: one timed render of a module (loading included)
// with the player and with libxmp, in thread CPU time. Each executable that includes it links
// the music player and libxmp.
#pragma once

#include <benchmark/benchmark.h>
#include <time.h>
#include <xmp.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "music/load.h"
#include "music/render.h"

namespace bench {

constexpr std::uint32_t kSongRate = 44100;
constexpr std::uint32_t kSongBlockFrames = 4096;

// CPU time of this thread: the machine is shared, so wall time would measure the neighbours.
inline double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Loads `module` with LoadModule under the `options` (16-bit mono at kSongRate), renders
// `frames` frames through RenderFrames in blocks and frees it. Seconds taken; -1 when it is
// refused. `block` holds kSongBlockFrames frames.
inline double RenderWithPlayer(const std::vector<std::uint8_t>& module, std::uint32_t options,
                               std::uint32_t frames, std::vector<std::int16_t>& block) {
  const double start = ThreadSeconds();
  LoadResult loaded = LoadModule(module.data(), static_cast<std::uint32_t>(module.size()), nullptr,
                                 kSongRate, PLAYER_16BIT | options, 7);
  if (loaded.code != PLAYER_OK) return -1;
  Player& player = *loaded.player;
  StartRender(player);
  for (std::uint32_t left = frames; left > 0;) {
    const std::uint32_t n = std::min(left, kSongBlockFrames);
    RenderFrames(player, block.data(), n);
    benchmark::DoNotOptimize(block.data());
    left -= n;
  }
  loaded = {};
  return ThreadSeconds() - start;
}

// The same with libxmp (mono at kSongRate) at `interpolation` (XMP_INTERP_*).
inline double RenderWithLibxmp(std::vector<std::uint8_t>& module, int interpolation,
                               std::uint32_t frames, std::vector<std::int16_t>& block) {
  const double start = ThreadSeconds();
  xmp_context ctx = xmp_create_context();
  if (xmp_load_module_from_memory(ctx, module.data(), static_cast<long>(module.size())) != 0) {
    xmp_free_context(ctx);
    return -1;
  }
  xmp_start_player(ctx, kSongRate, XMP_FORMAT_MONO);
  xmp_set_player(ctx, XMP_PLAYER_INTERP, interpolation);
  for (std::uint32_t left = frames; left > 0;) {
    const std::uint32_t n = std::min(left, kSongBlockFrames);
    xmp_play_buffer(ctx, block.data(), static_cast<int>(n * sizeof(std::int16_t)), 0);
    benchmark::DoNotOptimize(block.data());
    left -= n;
  }
  xmp_end_player(ctx);
  xmp_release_module(ctx);
  xmp_free_context(ctx);
  return ThreadSeconds() - start;
}

}  // namespace bench
