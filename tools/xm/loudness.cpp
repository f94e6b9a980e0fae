// Measuring a render's loudness with libebur128.
#include "loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

// The loudness is measured over the plan's own render, so the result matches what RenderInto
// writes only while both use the same player settings, fade and mute mask.
bool MeasureLoudness(const RenderPlan& plan, Loudness* loudness) {
  constexpr std::uint32_t kBlockFrames = 4096;
  const unsigned channels = plan.stereo ? 2 : 1;
  // Integrated loudness and true peak are the only two measures asked for, so
  // ebur128_loudness_global and ebur128_true_peak are the only queries made below.
  ebur128_state* state = ebur128_init(channels, plan.rate, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
  if (state == nullptr) {
    std::fprintf(Err(), "tessaly-xm: libebur128 could not start a loudness measure\n");
    return false;
  }
  // A mono render is heard from both speakers.
  if (channels == 1) ebur128_set_channel(state, 0, EBUR128_DUAL_MONO);
  std::vector<std::int16_t> block(kBlockFrames * channels);
  // 8-bit renders land here first and are widened into `block`, because libebur128 is fed 16-bit
  // samples only.
  std::vector<std::uint8_t> block8(kBlockFrames * channels);
  StartPlan(plan, plan.mute_mask);
  bool ok = true;
  for (std::uint64_t done = 0; done < plan.frames && ok;) {
    // The last block is shorter: 10000 frames go in as 4096, 4096 and 1808.
    const auto count =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(plan.frames - done, kBlockFrames));
    if (plan.eight_bit) {
      ok = RenderPlanFrames(plan, block8.data(), count);
      ApplyFade8(plan, done, block8.data(), count);
      for (std::size_t i = 0; i < count * channels; ++i) {
        // Unsigned 8-bit is centred on 128, so 0 becomes -32768, 128 becomes 0 and 255 becomes
        // 32512.
        block[i] = static_cast<std::int16_t>((block8[i] - 128) * 256);
      }
    } else {
      ok = RenderPlanFrames(plan, block.data(), count);
      ApplyFade(plan, done, block.data(), count);
    }
    // Once `ok` is false, no frames are added and the loop ends after this block.
    ok = ok && ebur128_add_frames_short(state, block.data(), count) == EBUR128_SUCCESS;
    done += count;
  }
  double integrated = 0;
  ok = ok && ebur128_loudness_global(state, &integrated) == EBUR128_SUCCESS;
  double peak = 0;
  for (unsigned c = 0; c < channels && ok; ++c) {
    double channel_peak = 0;
    ok = ebur128_true_peak(state, c, &channel_peak) == EBUR128_SUCCESS;
    // The louder channel sets the render's true peak.
    peak = std::max(peak, channel_peak);
  }
  // The state is freed before `ok` is checked, so every path after ebur128_init releases it.
  ebur128_destroy(&state);
  if (!ok) {
    std::fprintf(Err(), "tessaly-xm: libebur128 failed to measure the loudness\n");
    return false;
  }
  loudness->integrated_lufs = integrated;
  loudness->true_peak_dbtp =
      peak > 0 ? 20 * std::log10(peak) : -std::numeric_limits<double>::infinity();
  return true;
}

// For a render at -20 LUFS peaking at -3 dBTP with a target of -14, the gain is 6 dB, but the peak
// would reach +3. The result is limited to -1 - (-3) = 2 dB, and `limited` is set.
double NormalizeGainDb(const Loudness& measured, double target_lufs, bool* limited) {
  double gain = target_lufs - measured.integrated_lufs;
  *limited = measured.true_peak_dbtp + gain > kTruePeakCeilingDbtp;
  if (*limited) gain = kTruePeakCeilingDbtp - measured.true_peak_dbtp;
  return gain;
}
