// Volume ramping as the tracker profile plays it, and the cubic and sinc resamplers.
#include <cmath>
#include <numbers>
#include <vector>

#include "music/mixer.h"
#include "music/render.h"
#include "replayer_fixture.h"
#include "test_player.h"

namespace replayer_test {
namespace {

using xmw::Cell;

constexpr std::uint32_t kTick = 882;       // 44100 Hz at 125 BPM
constexpr std::uint32_t kRow = 6 * kTick;  // speed 6
constexpr std::uint32_t kQuick = 220;      // 5 ms at 44100 Hz

// The 16-bit output of the constant sample 16000 heard alone at volume `v`, scale 7.
int Heard(int v) {
  return (16000 * v * 7) >> 10;
}

// A ramp mixes each frame at the whole part of its volume: up to one unit of the mixer volume
// (16000 / 1024 in the output) below the straight line.
constexpr int kUnit = 16;

// One channel over a looped constant sample: a note, a volume set to 32 on row 1, a slide down
// by 4 a tick on row 2 and a new note on row 3.
std::vector<std::int16_t> RenderRamps(std::uint32_t options) {
  xmw::Sample s;
  s.sixteen_bit = true;
  s.data.assign(64, 16000);
  s.loop_type = 1;
  s.loop_length = 64;
  xmw::Module m =
      OnePattern(4, {Cell{kC4, 1}, Cell{0, 0, 0x10 + 32}, Cell{0, 0, 0, 0xA, 0x04}, Cell{kC4, 1}});
  m.instruments = {PlainInstrument(s)};
  LoadSong(m, PLAYER_16BIT | PLAYER_TRACKER_PROFILE | options);
  StartRender(TestPlayer());
  std::vector<std::int16_t> out(4 * kRow);
  RenderFrames(TestPlayer(), out.data(), static_cast<std::uint32_t>(out.size()));
  return out;
}

// A note rises from silence over 5 ms, a volume set moves over 5 ms, a slide over its whole
// tick; a new note fades the old voice out while it fades in, so their sum moves straight from
// the old level to the new one. Without ramping every change is a step.
TEST(VolumeRamping, LengthsAndTriggers) {
  const std::vector<std::int16_t> on = RenderRamps(PLAYER_VOLUME_RAMPING);
  EXPECT_EQ(on[0], 0);
  EXPECT_NEAR(on[kQuick / 2], Heard(64) / 2, kUnit);
  EXPECT_EQ(on[kQuick], Heard(64));
  EXPECT_EQ(on[kRow], Heard(64));  // the set's first frame still at the old volume
  EXPECT_NEAR(on[kRow + kQuick / 2], Heard(48), kUnit);
  EXPECT_EQ(on[kRow + kQuick], Heard(32));
  const std::uint32_t slide = 2 * kRow + kTick;  // the slide's first tick: 32 to 28
  EXPECT_EQ(on[slide], Heard(32));
  EXPECT_NEAR(on[slide + kTick / 2], Heard(30), kUnit);
  EXPECT_GT(on[slide + kTick / 4], on[slide + 3 * kTick / 4]);
  EXPECT_EQ(on[slide + kTick], Heard(28));
  // Row 3: the old voice at 12 (five slides) fades out as the new one rises to 64.
  EXPECT_EQ(on[3 * kRow], Heard(12));
  EXPECT_NEAR(on[3 * kRow + kQuick / 2], (Heard(12) + Heard(64)) / 2, 2 * kUnit);
  EXPECT_EQ(on[3 * kRow + kQuick], Heard(64));

  const std::vector<std::int16_t> off = RenderRamps(0);
  EXPECT_EQ(off[0], Heard(64));
  EXPECT_EQ(off[kRow], Heard(32));
  EXPECT_EQ(off[slide], Heard(28));
  EXPECT_EQ(off[3 * kRow], Heard(64));
}

// The intro profile never ramps, whatever the options say.
TEST(VolumeRamping, NotInTheIntroProfile) {
  xmw::Module m = OnePattern(1, {Cell{kC4, 1}});
  LoadSong(m, PLAYER_16BIT | PLAYER_VOLUME_RAMPING | PLAYER_SINC8_INTERPOLATION);
  EXPECT_FALSE(TestPlayer().volume_ramping);
  EXPECT_EQ(TestPlayer().resampling, 0u);
}

// A ramp mixed in one call (eight frames at a time where the processor has AVX2) gives the
// same values as frame by frame, for each resampler the ramp goes through.
TEST(VolumeRamping, OneCallEqualsFrameByFrame) {
  std::vector<std::int16_t> data(512);
  for (std::size_t i = 0; i < data.size(); ++i) {
    data[i] = static_cast<std::int16_t>((i * 7919) % 60000 - 30000);
  }
  data.push_back(data[0]);
  SampleRecord sample{};
  sample.flags = SAMPLE_LOOPED;
  sample.loop_length = 2 * 512;
  sample.start = data.data();
  sample.end = data.data() + 512;
  for (const std::uint32_t resampling : {0u, MIX_INTERPOLATE_14, MIX_SINC8}) {
    SCOPED_TRACE(resampling);
    const auto run = [&](std::uint32_t chunk) {
      ChannelRecord ch{};
      ch.sample = &sample;
      ch.channel_flags = CHANNEL_PLAYING;
      ch.mix_volume_left = 448;
      ch.mix_volume_right = 100;
      ch.step_int = 1;
      ch.step_frac = 0x3456789Au;
      VolumeRamp ramp{5 << kRampFractionBits, 400 << kRampFractionBits, 1234, -1717, 300};
      std::vector<std::int32_t> out(2 * 400, 3);
      for (std::uint32_t done = 0; done < 400; done += chunk) {
        MixVoice(MIX_STEREO | resampling, ch, chunk, out.data() + 2 * done, &ramp);
      }
      EXPECT_EQ(ramp.frames, 0u);
      return out;
    };
    EXPECT_EQ(run(400), run(1));
  }
}

// The filters over a voice of their own: a constant passes unchanged, and a sine (16 samples a
// cycle, looped) comes out close to the sine at every position, including fractions just
// below a whole sample.
TEST(Resamplers, ConstantAndSine) {
  const struct {
    const char* name;
    std::uint32_t variant;
    double tolerance;  // largest error, in sample units of the 10000 amplitude
  } cases[] = {{"cubic", MIX_CUBIC, 60}, {"sinc8", MIX_SINC8, 3}, {"sinc16", MIX_SINC16, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool sine : {false, true}) {
      std::vector<std::int16_t> data(256);
      for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] =
            sine
                ? static_cast<std::int16_t>(std::lround(10000 * std::sin(i * std::numbers::pi / 8)))
                : 1000;
      }
      data.push_back(data[0]);  // the guard sample
      SampleRecord sample{};
      sample.flags = SAMPLE_LOOPED;
      sample.loop_length = 2 * 256;
      sample.start = data.data();
      sample.end = data.data() + 256;
      ChannelRecord ch{};
      ch.sample = &sample;
      ch.channel_flags = CHANNEL_PLAYING;
      ch.mix_volume_left = 1;
      ch.position = 100;
      ch.position_frac = 0xFFFFF800u;  // just below 101
      ch.step_int = 0;
      ch.step_frac = 0x5C28F5C3u;  // 0.36
      std::vector<std::int32_t> out(600);
      MixVoice(MIX_FIRST_VOICE | c.variant, ch, static_cast<std::uint32_t>(out.size()), out.data());
      for (std::size_t i = 0; i < out.size(); ++i) {
        const double x = 101 - std::ldexp(2048, -32) + i * 0.36;
        const double expected = sine ? 10000 * std::sin(x * std::numbers::pi / 8) : 1000;
        if (sine) {
          ASSERT_NEAR(out[i], expected, c.tolerance) << "frame " << i;
        } else {
          ASSERT_EQ(out[i], 1000) << "frame " << i;
        }
      }
    }
  }
}

// A short loop that one call passes many times is mixed from a repeated copy of it: the filters
// give there what they give frame by frame over the loop itself.
TEST(Resamplers, ShortLoopCopyEqualsFrameByFrame) {
  std::vector<std::int16_t> data = {0, 500, -700, 900, 3000, -3000, 1234, -4321, 77};
  SampleRecord sample{};
  sample.flags = SAMPLE_LOOPED;
  sample.loop_length = 2 * 5;
  sample.start = data.data();
  sample.end = data.data() + 8;  // the loop is samples 3..7; the guard sample follows
  for (const std::uint32_t resampling : {MIX_CUBIC, MIX_SINC8, MIX_SINC16}) {
    SCOPED_TRACE(resampling);
    const auto run = [&](std::uint32_t chunk) {
      ChannelRecord ch{};
      ch.sample = &sample;
      ch.channel_flags = CHANNEL_PLAYING;
      ch.mix_volume_left = 1;
      ch.position = 4;
      ch.step_int = 0;
      ch.step_frac = 0x9E3779B9u;  // 0.618
      std::vector<std::int32_t> out(256);
      for (std::uint32_t done = 0; done < out.size(); done += chunk) {
        MixVoice(MIX_FIRST_VOICE | resampling, ch, chunk, out.data() + done);
      }
      return out;
    };
    EXPECT_EQ(run(256), run(1));
  }
}

}  // namespace
}  // namespace replayer_test
