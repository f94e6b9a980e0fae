// The embedded tune played by our own player at the intro's settings (44100 Hz, mono, 16-bit,
// volume scale 7): levels, every channel heard, and a loop that wraps on time into order 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "assets/embedded_module.h"
#include "music/load.h"
#include "music/module.h"
#include "music/render.h"
#include "sound/player.h"
#include "test_player.h"

namespace {

// Two passes of the song rendered tick by tick, with what the replayer said about each tick.
struct Render {
  std::uint32_t loop_ticks = 0;       // song length x rows x speed
  std::uint32_t frames_per_tick = 0;  // 882
  std::vector<std::int16_t> pcm;      // both passes
  std::vector<std::uint8_t> order;    // order position during each tick
  std::vector<bool> heard[4];         // per channel and tick: playing at a volume above 0
};

double Decibels(double level) {
  return 20 * std::log10(level / 32768.0);
}

class TuneRender : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    BuildPitchTables();
    init_result_ =
        KeepLoad(LoadModule(kEmbeddedModule, kEmbeddedModuleSize, nullptr, 44100, PLAYER_16BIT, 7));
    if (init_result_ != PLAYER_OK) return;

    Render& r = render_;
    r.frames_per_tick = TestSong().samples_per_tick;
    for (std::uint32_t i = 0; i < TestModule().song_length; ++i) {
      r.loop_ticks +=
          (TestModule().order_rows[i] ? TestModule().order_rows[i] : 256) * TestSong().speed;
    }
    // What PlayerStart does before its first fill, without the streaming thread.
    StartRender(TestPlayer());

    const std::uint32_t ticks = 2 * r.loop_ticks;
    r.pcm.resize(std::size_t{ticks} * r.frames_per_tick);
    for (std::uint32_t t = 0; t < ticks; ++t) {
      r.order.push_back(TestSong().order_position);
      for (std::uint32_t c = 0; c < 4; ++c) {
        const ChannelRecord& ch = TestSong().channels[c];
        r.heard[c].push_back((ch.channel_flags & CHANNEL_PLAYING) && ch.mix_volume_left > 0);
      }
      RenderFrames(TestPlayer(), &r.pcm[std::size_t{t} * r.frames_per_tick], r.frames_per_tick);
    }
  }
  static void TearDownTestSuite() { music_test::LastLoad() = {}; }

  void SetUp() override {
    ASSERT_EQ(init_result_, PLAYER_OK) << TestRefusal();
    ASSERT_EQ(render_.frames_per_tick, 882u);
  }

  static std::size_t LoopFrames() { return render_.pcm.size() / 2; }

  static inline std::uint32_t init_result_ = 0;
  static inline Render render_;
};

TEST_F(TuneRender, LastsAboutAMinute) {
  const double seconds = LoopFrames() / 44100.0;
  EXPECT_GE(seconds, 50.0);
  EXPECT_LE(seconds, 75.0);
}

TEST_F(TuneRender, PeakAndLoudnessOfOneLoop) {
  double peak = 0, energy = 0;
  for (std::size_t i = 0; i < LoopFrames(); ++i) {
    const double v = render_.pcm[i];
    peak = std::max(peak, std::fabs(v));
    energy += v * v;
  }
  const double rms = std::sqrt(energy / LoopFrames());
  EXPECT_LE(Decibels(peak), -1.0) << "peak in dBFS";
  EXPECT_GE(Decibels(rms), -20.0) << "loudness (RMS) in dBFS";
  EXPECT_LE(Decibels(rms), -12.0) << "loudness (RMS) in dBFS";
}

TEST_F(TuneRender, EveryChannelIsHeardInTheLoop) {
  for (std::uint32_t c = 0; c < 4; ++c) {
    const auto& heard = render_.heard[c];
    const auto ticks = std::count(heard.begin(), heard.begin() + render_.loop_ticks, true);
    EXPECT_GT(ticks, 0) << "channel " << c << " is silent for the whole loop";
  }
}

TEST_F(TuneRender, WrapsIntoOrderZeroOnTime) {
  const auto& order = render_.order;
  const std::uint32_t end = render_.loop_ticks;
  EXPECT_EQ(order[0], 0u);
  EXPECT_EQ(order[end - 1], TestModule().song_length - 1) << "the last order plays to its end";
  EXPECT_EQ(order[end], 0u) << "the next tick starts order 0";
  // Every order position in turn, none skipped or cut short.
  for (std::uint32_t t = 1; t < end; ++t) {
    ASSERT_TRUE(order[t] == order[t - 1] || order[t] == order[t - 1] + 1) << "tick " << t;
  }
}

TEST_F(TuneRender, SecondPassSoundsLikeTheFirst) {
  // Nothing rings over the seam into the start of the song: after the wrap the song starts
  // exactly as it did the first time.
  const std::size_t half = LoopFrames();
  std::size_t first_difference = half;
  for (std::size_t i = 0; i < half; ++i) {
    if (render_.pcm[i] != render_.pcm[half + i]) {
      first_difference = i;
      break;
    }
  }
  EXPECT_EQ(first_difference, half) << "the passes differ from frame " << first_difference;
}

TEST_F(TuneRender, NoClickAtTheSeam) {
  // The step from the last frame of the loop into its first is no larger than the steps the
  // song makes anyway (99.9 % of them).
  const auto& pcm = render_.pcm;
  const std::size_t seam = LoopFrames();
  std::vector<int> steps;
  for (std::size_t i = 1; i < seam; ++i) steps.push_back(std::abs(pcm[i] - pcm[i - 1]));
  const auto usual = steps.begin() + steps.size() * 999 / 1000;
  std::nth_element(steps.begin(), usual, steps.end());
  EXPECT_LE(std::abs(pcm[seam] - pcm[seam - 1]), *usual);
}

// The intro's playback must not move by one sample: a checksum of one loop of its render.
TEST_F(TuneRender, OneLoopRendersToTheSameSamples) {
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a over the 16-bit samples
  for (std::size_t i = 0; i < LoopFrames(); ++i) {
    hash = (hash ^ static_cast<std::uint16_t>(render_.pcm[i])) * 1099511628211ull;
  }
  EXPECT_EQ(hash, 18319068451471136033ull) << "the intro's render of its tune changed";
}

}  // namespace
