// ComputeVoice: final volume, panning in mono and stereo, and the 32.32 step.
#include "replayer_fixture.h"

namespace replayer_test {
namespace {

// Shared fixture for the ComputeVoice tests. Each test gets the same song from SetUp, and each
// test case fills in its own ChannelRecord before calling ComputeVoice once.
class ComputeVoiceTest : public ::testing::Test {
 protected:
  // Global volume 64 is the full scale. Volume scale 7 is why the expected mixer volumes below are
  // final volumes times 7. The 44100 Hz mixing rate is the divisor in the step cases.
  void SetUp() override {
    song_.module = &module_;
    song_.global_volume = 64;
    song_.volume_scale = 7;
    song_.mixing_rate = 44100;
  }

  // Volume cases call this so mono and stereo paths can be compared from one table.
  void SetStereo(bool stereo) { song_.stereo = stereo; }

  const Module module_;  // no patterns, no instruments: the linear pitch scale
  SongState song_{};
};

// One row of the volume table: song and channel inputs plus the expected left and right final
// volumes. For example, ProductBeyond32Bits gives 48 x 56 / 64 = 42, then 42 x 20000 / 32768 ≈
// 25.6, which is truncated to 25.
struct VolumeCase {
  const char* name;
  std::uint8_t global_volume, volume, env_volume;
  std::uint32_t fadeout_volume;
  std::int8_t tremolo_delta;
  std::uint8_t panning, env_panning;
  bool stereo;
  std::uint32_t left, right;  // final volumes (mixer volume / volume_scale)
};

class ComputeVoiceVolume : public ComputeVoiceTest,
                           public ::testing::WithParamInterface<VolumeCase> {};

// Copies one case into a fresh song and channel and checks both mixer volumes. The pitch stays at
// C4 so only the volume and panning inputs differ between cases.
TEST_P(ComputeVoiceVolume, MixerVolumes) {
  const VolumeCase& c = GetParam();
  SetStereo(c.stereo);
  song_.global_volume = c.global_volume;
  ChannelRecord ch{};
  ch.volume = c.volume;
  ch.env_volume = c.env_volume;
  ch.fadeout_volume = c.fadeout_volume;
  ch.tremolo_delta = c.tremolo_delta;
  ch.panning = c.panning;
  ch.env_panning = c.env_panning;
  ch.pitch = kPitchC4;
  ComputeVoice(song_, ch);
  // The factor 7 must match volume_scale in SetUp; change both together.
  EXPECT_EQ(ch.mix_volume_left, c.left * 7);
  EXPECT_EQ(ch.mix_volume_right, c.right * 7);
}

INSTANTIATE_TEST_SUITE_P(
    ChannelOutput, ComputeVoiceVolume,
    ::testing::Values(
        VolumeCase{"Full", 64, 64, 64, 32768, 0, 128, 32, false, 64, 64},
        VolumeCase{"GlobalHalf", 32, 64, 64, 32768, 0, 128, 32, false, 32, 32},
        VolumeCase{"FadeoutHalf", 64, 64, 64, 16384, 0, 128, 32, false, 32, 32},
        VolumeCase{"ProductBeyond32Bits", 64, 48, 56, 20000, 0, 128, 32, false, 25, 25},
        VolumeCase{"TremoloRaises", 64, 40, 64, 32768, 20, 128, 32, false, 60, 60},
        VolumeCase{"TremoloClampsAt64", 64, 60, 64, 32768, 10, 128, 32, false, 64, 64},
        VolumeCase{"TremoloClampsAt0", 64, 30, 64, 32768, -59, 128, 32, false, 0, 0},
        VolumeCase{"MonoIgnoresPanning", 64, 64, 64, 32768, 0, 0, 64, false, 64, 64},
        VolumeCase{"StereoCentre", 64, 64, 64, 32768, 0, 128, 32, true, 64, 64},
        VolumeCase{"StereoHardLeft", 64, 64, 64, 32768, 0, 0, 32, true, 64, 0},
        VolumeCase{"StereoHardRight", 64, 64, 64, 32768, 0, 255, 32, true, 1, 64},
        VolumeCase{"StereoRightOfCentre", 64, 64, 64, 32768, 0, 192, 32, true, 32, 64},
        VolumeCase{"CentreEnvelopeRight", 64, 64, 64, 32768, 0, 128, 64, true, 0, 64},
        VolumeCase{"CentreEnvelopeLeft", 64, 64, 64, 32768, 0, 128, 0, true, 64, 0},
        // d = 64, P = 64 + (16 x 64 >> 5) = 96, t = (-32 x 40) >> 7 = -10.
        VolumeCase{"EnvelopeInProportion", 64, 40, 64, 32768, 0, 64, 48, true, 40, 30}),
    [](const ::testing::TestParamInfo<VolumeCase>& info) { return info.param.name; });

// Pitch plus the two offsets is the pitch that is heard. The expected step is split into its
// integer part and its 2^-32 fraction.
struct StepCase {
  const char* name;
  std::int32_t pitch, effect_offset, autovib_offset;
  std::uint32_t step_int, step_frac;
};

class ComputeVoiceStep : public ComputeVoiceTest, public ::testing::WithParamInterface<StepCase> {};

// In OffsetsAdd, 6000 + 100 + 44 = 6144, the C4 pitch, so it expects C4's step. In OctaveUp, 7680
// = 6144 + 1536, which doubles the fraction.
TEST_P(ComputeVoiceStep, FixedPointStep) {
  const StepCase& c = GetParam();
  ChannelRecord ch{};
  ch.pitch = c.pitch;
  ch.effect_pitch_offset = c.effect_offset;
  ch.autovib_pitch_offset = c.autovib_offset;
  ComputeVoice(song_, ch);
  // step_int and step_frac together form one 32.32 value. AboveTablePlaysLastEntry is the only
  // case with a nonzero integer part.
  EXPECT_EQ(ch.step_int, c.step_int);
  EXPECT_EQ(ch.step_frac, c.step_frac);
}

// step = f / 44100 in 32.32: 8363 Hz -> 0 + 814485521 / 2^32.
INSTANTIATE_TEST_SUITE_P(
    ChannelOutput, ComputeVoiceStep,
    ::testing::Values(StepCase{"C4", 6144, 0, 0, 0, 814485521},
                      StepCase{"OctaveUp", 7680, 0, 0, 0, 1628971042},
                      StepCase{"OffsetsAdd", 6000, 100, 44, 0, 814485521},
                      StepCase{"BelowZeroPlaysFirstEntry", 100, -300, 0, 0, 50838388},
                      StepCase{"AboveTablePlaysLastEntry", 15000, 400, 200, 12, 3662117012u}),
    [](const ::testing::TestParamInfo<StepCase>& info) { return info.param.name; });

}  // namespace
}  // namespace replayer_test
