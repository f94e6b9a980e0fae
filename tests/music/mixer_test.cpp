// MixVoice: the eight variants, end of sample, interpolation, loops.
#include "music/mixer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kHalf = 0x80000000u;  // a fraction of 0.5

// One voice over its own sample: playable data plus the guard sample the loader puts at `end`.
class Voice {
 public:
  Voice(std::vector<std::int16_t> playable, std::uint32_t loop_samples = 0)
      : data_(std::move(playable)) {
    const std::size_t length = data_.size();
    data_.push_back(loop_samples ? data_[length - loop_samples] : data_[length - 1]);
    sample_.flags = loop_samples ? SAMPLE_LOOPED : 0;
    sample_.loop_length = loop_samples * 2;
    sample_.start = data_.data();
    sample_.end = data_.data() + length;
    channel.sample = &sample_;
    channel.channel_flags = CHANNEL_PLAYING;
    channel.mix_volume_left = 1;
    channel.mix_volume_right = 2;
  }
  Voice(const Voice&) = delete;
  Voice& operator=(const Voice&) = delete;

  void Step(std::uint32_t whole, std::uint32_t frac) {
    channel.step_int = whole;
    channel.step_frac = frac;
  }

  // Mono output of `frames` frames from a store variant.
  std::vector<std::int32_t> Mix(std::uint32_t variant, std::uint32_t frames) {
    std::vector<std::int32_t> out(frames * ((variant & MIX_STEREO) ? 2 : 1), 0);
    MixVoice(variant, channel, frames, out.data());
    return out;
  }

  ChannelRecord channel{};

 private:
  std::vector<std::int16_t> data_;
  SampleRecord sample_{};
};

// Every variant over the unlooped sample 1000..5000, 12 frames into a buffer pre-filled with
// 7: nearest variants at step 1, interpolating ones at step 0.5. The sample ends inside.
class MixVariant : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(MixVariant, StoresOrAddsThenEnds) {
  const std::uint32_t variant = GetParam();
  const bool stereo = variant & MIX_STEREO;
  const bool first = variant & MIX_FIRST_VOICE;
  const bool interpolate = variant & MIX_INTERPOLATE;
  Voice v({1000, 2000, 3000, 4000, 5000});
  interpolate ? v.Step(0, kHalf) : v.Step(1, 0);
  const std::vector<std::int32_t> heard =
      interpolate
          ? std::vector<std::int32_t>{1000, 1500, 2000, 2500, 3000, 3500, 4000, 4500, 5000, 5000}
          : std::vector<std::int32_t>{1000, 2000, 3000, 4000, 5000};
  constexpr std::uint32_t kFrames = 12;
  const std::uint32_t width = stereo ? 2 : 1;
  std::vector<std::int32_t> out(kFrames * width, 7);
  MixVoice(variant, v.channel, kFrames, out.data());

  std::vector<std::int32_t> expected;
  const std::int32_t before = first ? 0 : 7;  // stored frames replace, added frames keep
  for (std::uint32_t i = 0; i < kFrames; ++i) {
    const std::int32_t s = i < heard.size() ? heard[i] : 0;
    expected.push_back(before + s * 1);
    if (stereo) expected.push_back(before + s * 2);
  }
  EXPECT_EQ(out, expected);
  EXPECT_FALSE(v.channel.channel_flags & CHANNEL_PLAYING);
  EXPECT_EQ(v.channel.position, 0u);  // not written back after the end
}

INSTANTIATE_TEST_SUITE_P(Mixer, MixVariant, ::testing::Range(0u, 8u),
                         [](const ::testing::TestParamInfo<std::uint32_t>& info) {
                           const std::uint32_t v = info.param;
                           return std::string((v & MIX_STEREO) ? "Stereo" : "Mono") +
                                  ((v & MIX_FIRST_VOICE) ? "Store" : "Add") +
                                  ((v & MIX_INTERPOLATE) ? "Interpolated" : "Nearest");
                         });

TEST(Mixer, StepOneReproducesTheDataScaled) {
  const std::vector<std::int16_t> data = {100, -200, 300, -32768, 32767, 0};
  Voice v(data, 6);
  v.Step(1, 0);
  v.channel.mix_volume_left = 3;
  v.channel.mix_volume_right = 5;
  const std::vector<std::int32_t> out = v.Mix(MIX_STEREO | MIX_FIRST_VOICE, 6);
  for (std::size_t i = 0; i < data.size(); ++i) {
    EXPECT_EQ(out[2 * i], data[i] * 3) << "frame " << i;
    EXPECT_EQ(out[2 * i + 1], data[i] * 5) << "frame " << i;
  }
  EXPECT_EQ(v.channel.position, 0u);  // one full loop
  EXPECT_TRUE(v.channel.channel_flags & CHANNEL_PLAYING);
}

// At half steps every second frame is the midpoint, rounded down to an even offset from a.
TEST(Mixer, InterpolationMidpoint) {
  Voice v({0, 3, -3, 10, 13});
  v.Step(0, kHalf);
  EXPECT_EQ(v.Mix(MIX_FIRST_VOICE | MIX_INTERPOLATE, 8),
            (std::vector<std::int32_t>{0, 0, 3, -1, -3, 3, 10, 10}));
}

TEST(Mixer, FullVolumeMaximum) {
  Voice v({32767, 32767});
  v.Step(1, 0);
  v.channel.mix_volume_left = 64 * 7;
  EXPECT_EQ(v.Mix(MIX_FIRST_VOICE, 1)[0], 14679616);
}

// Loop 20, 30, 40 (start 1): the position wraps from the loop end to the loop start with its
// fraction, and interpolation at the last loop sample reads the loop start through the guard.
TEST(Mixer, LoopSeamNearest) {
  Voice v({10, 20, 30, 40}, 3);
  v.Step(1, kHalf);
  EXPECT_EQ(v.Mix(MIX_FIRST_VOICE, 6), (std::vector<std::int32_t>{10, 20, 40, 20, 40, 20}));
  EXPECT_EQ(v.channel.position, 3u);
  EXPECT_EQ(v.channel.position_frac, 0u);
}

TEST(Mixer, LoopSeamInterpolated) {
  Voice v({10, 20, 30, 40}, 3);
  v.Step(0, kHalf);
  v.channel.position = 3;
  EXPECT_EQ(v.Mix(MIX_FIRST_VOICE | MIX_INTERPOLATE, 6),
            (std::vector<std::int32_t>{40, 30, 20, 24, 30, 34}));
}

// A step longer than the loop is brought back inside it, never read beyond the data.
TEST(Mixer, StepLargerThanLoopStaysInside) {
  Voice v({0, 1, 2, 3, 4, 5}, 2);
  v.Step(5, 0);
  EXPECT_EQ(v.Mix(MIX_FIRST_VOICE, 6), (std::vector<std::int32_t>{0, 5, 4, 5, 4, 5}));
  EXPECT_LT(v.channel.position, 6u);
}

TEST(Mixer, FractionCarriesIntoPosition) {
  Voice v({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  v.Step(1, 0xC0000000u);  // 1.75
  EXPECT_EQ(v.Mix(MIX_FIRST_VOICE, 5), (std::vector<std::int32_t>{0, 1, 3, 5, 7}));
  EXPECT_EQ(v.channel.position, 8u);
  EXPECT_EQ(v.channel.position_frac, 0xC0000000u);
}

// A voice heard at volume 0 is only moved on: SkipVoice leaves the position, fraction and
// playing flag exactly where MixVoice would, across loop ends and the end of the data.
TEST(Mixer, SkipVoiceMovesLikeMixVoice) {
  const struct {
    const char* name;
    std::uint32_t loop_samples;  // of the 9 samples; 0 unlooped
    std::uint32_t step_int;
    std::uint32_t step_frac;
    std::uint32_t frames;
  } cases[] = {
      {"slow, odd fraction, looped", 4, 0, 0x12345677u, 200},
      {"slow, even fraction, looped", 4, 0, 0x30000000u, 200},
      {"fast, looped", 4, 1, 0x60000001u, 200},
      {"step past the loop", 2, 5, 0x00000003u, 50},
      {"ends inside", 0, 0, 0x40000001u, 200},
      {"does not reach the end", 0, 0, 0x01000001u, 100},
  };
  for (const auto& c : cases) {
    for (const std::uint32_t variant : {0u, MIX_INTERPOLATE}) {
      SCOPED_TRACE(std::string(c.name) + (variant ? ", interpolated" : ", nearest"));
      Voice mixed({1, 2, 3, 4, 5, 6, 7, 8, 9}, c.loop_samples);
      Voice skipped({1, 2, 3, 4, 5, 6, 7, 8, 9}, c.loop_samples);
      for (Voice* v : {&mixed, &skipped}) {
        v->Step(c.step_int, c.step_frac);
        v->channel.position = 1;
        v->channel.position_frac = 0x00000001u;
      }
      // In three calls, as the render loop makes them tick by tick while the voice plays.
      for (const std::uint32_t part : {c.frames / 2, 1u, c.frames - c.frames / 2 - 1}) {
        if (mixed.channel.channel_flags & CHANNEL_PLAYING)
          mixed.Mix(variant | MIX_FIRST_VOICE, part);
        if (skipped.channel.channel_flags & CHANNEL_PLAYING)
          SkipVoice(variant, skipped.channel, part);
      }
      EXPECT_EQ(skipped.channel.position, mixed.channel.position);
      EXPECT_EQ(skipped.channel.position_frac, mixed.channel.position_frac);
      EXPECT_EQ(skipped.channel.channel_flags, mixed.channel.channel_flags);
    }
  }
}

// Every resampling, mixed four frames at a time where it can be, gives the same values as one
// frame at a time: the sample below the position; (a * (16384 - w) + b * w) >> 14 with w the
// fraction's top 14 bits; or the intro's a + 2 * ((b - a) * w >> 32) with w the position's
// 31-bit fraction in half units, which steps half the step per frame (and may reach -32770:
// -32767 then -32768). Each times the volumes; volumes from 32768 up take the frame-by-frame
// loop.
TEST(Mixer, FourFramesAtATimeMatchTheFormula) {
  const std::vector<std::int16_t> data = {0, 32767, -32768, 1000, -999,   12345,  -20000, 30000,
                                          7, -7,    256,    -256, -32767, -32768, 32767,  32767};
  const std::uint32_t loop = 9;
  const struct {
    std::uint32_t step_int;
    std::uint32_t step_frac;
    std::uint32_t left;
    std::uint32_t right;
  } cases[] = {
      {0, 0x2C4A3F71u, 448, 200}, {1, 0x9E3779B9u, 32767, 1},     {0, 0xFFFFFFFFu, 0, 448},
      {3, 0x00000001u, 7, 7},     {0, 0x12345678u, 32768, 65536}, {0, 0x0000F001u, 32767, 32767},
  };
  for (const auto& c : cases) {
    // Starting before the loop, and inside it: a short loop passed more than once in one call
    // is mixed from a repeated copy of it.
    for (const std::uint32_t start : {3u, 10u}) {
      for (const std::uint32_t frames : {1u, 3u, 4u, 13u, 64u, 200u}) {
        for (std::uint32_t variant = 0; variant < 16; ++variant) {
          const bool intro = (variant & (MIX_INTERPOLATE | MIX_INTERPOLATE_14)) == MIX_INTERPOLATE;
          SCOPED_TRACE(::testing::Message()
                       << "start " << start << ", step " << c.step_int << "+" << c.step_frac
                       << ", volumes " << c.left << "/" << c.right << ", " << frames
                       << " frames, variant " << variant);
          const bool stereo = variant & MIX_STEREO;
          Voice v(data, loop);
          v.Step(c.step_int, c.step_frac);
          v.channel.mix_volume_left = c.left;
          v.channel.mix_volume_right = c.right;
          v.channel.position = start;
          v.channel.position_frac = 0x7FFFFFFFu;
          const std::uint32_t width = stereo ? 2 : 1;
          std::vector<std::int32_t> out(frames * width, 5);
          MixVoice(variant, v.channel, frames, out.data());

          std::vector<std::int32_t> expected;
          const std::uint32_t end = static_cast<std::uint32_t>(data.size());
          std::uint64_t p = std::uint64_t{start} << 32 | 0x7FFFFFFFu;
          const std::uint64_t step = std::uint64_t{c.step_int} << 32 | c.step_frac;
          for (std::uint32_t i = 0; i < frames; ++i) {
            const std::uint32_t index = static_cast<std::uint32_t>(p >> 32);
            const std::int32_t a = data[index];
            const std::int32_t b = index + 1 < end ? data[index + 1] : data[end - loop];
            const std::int32_t w = static_cast<std::int32_t>(static_cast<std::uint32_t>(p) >> 18);
            const std::int64_t w31 = static_cast<std::int64_t>(p >> 1 & 0x7FFFFFFF);
            const std::uint32_t s = static_cast<std::uint32_t>(
                intro ? a + 2 * static_cast<std::int32_t>((std::int64_t{b - a} * w31) >> 32)
                : (variant & MIX_INTERPOLATE_14) ? (a * (16384 - w) + b * w) >> 14
                                                 : a);
            const std::uint32_t base = (variant & MIX_FIRST_VOICE) ? 0 : 5;
            expected.push_back(static_cast<std::int32_t>(base + s * c.left));
            if (stereo) expected.push_back(static_cast<std::int32_t>(base + s * c.right));
            p = intro ? ((p >> 1) + (step >> 1)) << 1 | (step & 1) : p + step;
            while ((p >> 32) >= end) p -= std::uint64_t{loop} << 32;
          }
          EXPECT_EQ(out, expected);
          EXPECT_EQ(std::uint64_t{v.channel.position} << 32 | v.channel.position_frac, p);
        }
      }
    }
  }
}

}  // namespace
