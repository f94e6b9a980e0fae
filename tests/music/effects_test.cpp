// Each effect's row tick and later ticks, as one table. Row 0 starts C-4 at volume 32, row 1
// may prepare a memory, row 2 holds the effect; the trace is one field on row 2's four ticks.
#include "replayer_fixture.h"

namespace replayer_test {
namespace {

using xmw::Cell;

struct EffectCase {
  const char* name;
  Cell row1;
  Cell row2;
  Field field;
  std::vector<std::int64_t> expected;  // after tick 0, 1, 2, 3 of row 2
  Cell row0 = Cell{kC4, 1, 0x30};      // C-4, instrument 1, volume 32
};

class Effect : public ::testing::TestWithParam<EffectCase> {};

TEST_P(Effect, RowTickThenLaterTicks) {
  const EffectCase& c = GetParam();
  LoadSong(OnePattern(4, {c.row0, c.row1, c.row2}, /*speed=*/4));
  RunTicks(8);
  EXPECT_EQ(TraceTicks(4, [&](const ChannelRecord& ch) { return Read(c.field, ch); }), c.expected);
}

constexpr std::uint8_t kNoteBelowC4 = 47;  // note 46, pitch 5888

// Sine entries used below: w(16) = 98, w(32) = 180, w(48) = 236, w(64) = 255, w(80) = 236,
// w(96) = 180. Vibrato offset = -(w x depth >> 4), tremolo delta = -(w x depth >> 6).
const EffectCase kEffectCases[] = {
    {"Arpeggio", {}, {0, 0, 0, 0x0, 0x37}, Field::kPitchOffset, {0, 384, 896, 0}},
    {"PortaUp", {}, {0, 0, 0, 0x1, 0x02}, Field::kPitch, {6144, 6160, 6176, 6192}},
    {"PortaUpMemory",
     {0, 0, 0, 0x1, 0x02},
     {0, 0, 0, 0x1, 0x00},
     Field::kPitch,
     {6192, 6208, 6224, 6240}},
    {"PortaDown", {}, {0, 0, 0, 0x2, 0x04}, Field::kPitch, {6144, 6112, 6080, 6048}},
    {"PortaMemoriesApart",
     {0, 0, 0, 0x1, 0x02},
     {0, 0, 0, 0x2, 0x00},
     Field::kPitch,
     {6192, 6192, 6192, 6192}},
    {"TonePortaUp", {}, {kD4, 0, 0, 0x3, 0x08}, Field::kPitch, {6144, 6208, 6272, 6336}},
    {"TonePortaDown", {}, {kNoteBelowC4, 0, 0, 0x3, 0x08}, Field::kPitch, {6144, 6080, 6016, 5952}},
    {"TonePortaStopsOnTarget", {}, {kD4, 0, 0, 0x3, 0x40}, Field::kPitch, {6144, 6400, 6400, 6400}},
    {"TonePortaMemory",
     {0, 0, 0, 0x3, 0x08},
     {kD4, 0, 0, 0x3, 0x00},
     Field::kPitch,
     {6144, 6208, 6272, 6336}},
    // Deliberate unsigned direction test: a pitch below 0 is pulled onto the target at once.
    {"TonePortaFromNegativePitch",
     {0, 0, 0, 0x2, 0x10},
     {kC4, 0, 0, 0x3, 0x01},
     Field::kPitch,
     {-384, 6144, 6144, 6144},
     Cell{1, 1, 0x30}},
    {"VolumeColumnTonePorta", {}, {kD4, 0, 0xF1, 0, 0}, Field::kPitch, {6144, 6272, 6400, 6400}},
    {"Vibrato", {}, {0, 0, 0, 0x4, 0x48}, Field::kPitchOffset, {0, -49, -90, -118}},
    {"VibratoMemory",
     {0, 0, 0, 0x4, 0x48},
     {0, 0, 0, 0x4, 0x00},
     Field::kPitchOffset,
     {0, -127, -118, -90}},
    {"VibratoNibbleMemory",
     {0, 0, 0, 0x4, 0x48},
     {0, 0, 0, 0x4, 0x02},
     Field::kPitchOffset,
     {0, -31, -29, -22}},
    {"VolumeColumnVibrato",
     {0, 0, 0, 0x4, 0x40},
     {0, 0, 0xB5, 0, 0},
     Field::kPitchOffset,
     {0, -79, -73, -56}},
    // Both columns set the offset; the effect column runs second and is the one heard.
    {"VolumeColumnVibratoUnderArpeggio",
     {0, 0, 0, 0x4, 0x40},
     {0, 0, 0xB5, 0x0, 0x37},
     Field::kPitchOffset,
     {0, 384, 896, 0}},
    {"TonePortaVolumeSlidePitch",
     {0, 0, 0, 0x3, 0x08},
     {kD4, 0, 0, 0x5, 0x02},
     Field::kPitch,
     {6144, 6208, 6272, 6336}},
    {"TonePortaVolumeSlideVolume",
     {0, 0, 0, 0x3, 0x08},
     {kD4, 0, 0, 0x5, 0x02},
     Field::kVolume,
     {32, 30, 28, 26}},
    {"VibratoVolumeSlidePitch",
     {0, 0, 0, 0x4, 0x48},
     {0, 0, 0, 0x6, 0x01},
     Field::kPitchOffset,
     {0, -127, -118, -90}},
    {"VibratoVolumeSlideVolume",
     {0, 0, 0, 0x4, 0x48},
     {0, 0, 0, 0x6, 0x01},
     Field::kVolume,
     {32, 31, 30, 29}},
    {"Tremolo", {}, {0, 0, 0, 0x7, 0x48}, Field::kTremolo, {0, -12, -22, -29}},
    {"SetPanning", {}, {0, 0, 0, 0x8, 0x40}, Field::kPanning, {64, 64, 64, 64}},
    {"VolumeColumnPanning", {}, {0, 0, 0xC4, 0, 0}, Field::kPanning, {64, 64, 64, 64}},
    {"SampleOffset", {}, {0, 0, 0, 0x9, 0x02}, Field::kPosition, {512, 512, 512, 512}},
    {"SampleOffsetMemory",
     {0, 0, 0, 0x9, 0x03},
     {0, 0, 0, 0x9, 0x00},
     Field::kPosition,
     {768, 768, 768, 768}},
    {"SampleOffsetInside", {}, {0, 0, 0, 0x9, 0x07}, Field::kPlaying, {1, 1, 1, 1}},
    {"SampleOffsetAtEndSilences", {}, {0, 0, 0, 0x9, 0x08}, Field::kPlaying, {0, 0, 0, 0}},
    {"VolumeSlideUp", {}, {0, 0, 0, 0xA, 0x20}, Field::kVolume, {32, 34, 36, 38}},
    {"VolumeSlideUpClamps", {}, {0, 0, 0, 0xA, 0xF0}, Field::kVolume, {32, 47, 62, 64}},
    {"VolumeSlideDown", {}, {0, 0, 0, 0xA, 0x0C}, Field::kVolume, {32, 20, 8, 0}},
    {"VolumeSlideBothNibbles", {}, {0, 0, 0, 0xA, 0x23}, Field::kVolume, {32, 32, 32, 32}},
    {"VolumeSlideMemory",
     {0, 0, 0, 0xA, 0x02},
     {0, 0, 0, 0xA, 0x00},
     Field::kVolume,
     {26, 24, 22, 20}},
    {"VolumeSlideMemorySharedWithColumn",
     {0, 0, 0x62, 0, 0},
     {0, 0, 0, 0xA, 0x00},
     Field::kVolume,
     {26, 24, 22, 20}},
    {"VolumeColumnSlideDown", {}, {0, 0, 0x62, 0, 0}, Field::kVolume, {32, 30, 28, 26}},
    {"VolumeColumnSlideUp", {}, {0, 0, 0x72, 0, 0}, Field::kVolume, {32, 34, 36, 38}},
    {"VolumeColumnFineDown", {}, {0, 0, 0x83, 0, 0}, Field::kVolume, {29, 29, 29, 29}},
    {"VolumeColumnFineUp", {}, {0, 0, 0x93, 0, 0}, Field::kVolume, {35, 35, 35, 35}},
    {"SetVolume", {}, {0, 0, 0, 0xC, 0x10}, Field::kVolume, {16, 16, 16, 16}},
    {"SetVolumeClamps", {}, {0, 0, 0, 0xC, 0x50}, Field::kVolume, {64, 64, 64, 64}},
    {"SetGlobalVolume", {}, {0, 0, 0, 0x10, 0x20}, Field::kGlobalVolume, {32, 32, 32, 32}},
    {"SetGlobalVolumeClamps", {}, {0, 0, 0, 0x10, 0x50}, Field::kGlobalVolume, {64, 64, 64, 64}},
    {"ExtraFinePortaUp", {}, {0, 0, 0, 0x21, 0x13}, Field::kPitch, {6150, 6150, 6150, 6150}},
    {"ExtraFinePortaDown", {}, {0, 0, 0, 0x21, 0x23}, Field::kPitch, {6138, 6138, 6138, 6138}},
    {"ExtraFinePortaMemory",
     {0, 0, 0, 0x21, 0x13},
     {0, 0, 0, 0x21, 0x10},
     Field::kPitch,
     {6156, 6156, 6156, 6156}},
    {"ExtraFinePortaOtherNibble",
     {},
     {0, 0, 0, 0x21, 0x33},
     Field::kPitch,
     {6144, 6144, 6144, 6144}},
    {"FinePortaUp", {}, {0, 0, 0, 0xE, 0x13}, Field::kPitch, {6168, 6168, 6168, 6168}},
    {"FinePortaDown", {}, {0, 0, 0, 0xE, 0x23}, Field::kPitch, {6120, 6120, 6120, 6120}},
    {"FinePortaUpMemory",
     {0, 0, 0, 0xE, 0x12},
     {0, 0, 0, 0xE, 0x10},
     Field::kPitch,
     {6176, 6176, 6176, 6176}},
    {"FineVolumeUp", {}, {0, 0, 0, 0xE, 0xA3}, Field::kVolume, {35, 35, 35, 35}},
    {"FineVolumeDown", {}, {0, 0, 0, 0xE, 0xB3}, Field::kVolume, {29, 29, 29, 29}},
    // Ignored commands leave no trace: position jump, tremor, retrigger, note cut, BPM.
    {"PositionJumpIgnored", {}, {0, 0, 0, 0xB, 0x00}, Field::kVolume, {32, 32, 32, 32}},
    {"NoteCutIgnored", {}, {0, 0, 0, 0xE, 0xC1}, Field::kVolume, {32, 32, 32, 32}},
};

INSTANTIATE_TEST_SUITE_P(Replayer, Effect, ::testing::ValuesIn(kEffectCases),
                         [](const ::testing::TestParamInfo<EffectCase>& info) {
                           return info.param.name;
                         });

// A Gxx is heard at once by its own channel and the later ones, by earlier ones next tick.
TEST(ReplayerEffects, GlobalVolumeReachesLaterChannelsOnItsRowTick) {
  xmw::Module m = OnePattern(
      4, {Cell{kC4, 1}, Cell{kC4, 1}, Cell{kC4, 1}, Cell{}, Cell{0, 0, 0, 0x10, 0x20}, Cell{}}, 6,
      3);
  LoadSong(m);
  RunTicks(7);
  EXPECT_EQ(TestSong().channels[0].mix_volume_left, 64u * 7);
  EXPECT_EQ(TestSong().channels[1].mix_volume_left, 32u * 7);
  EXPECT_EQ(TestSong().channels[2].mix_volume_left, 32u * 7);
  ReplayerTick(TestSong());
  EXPECT_EQ(TestSong().channels[0].mix_volume_left, 32u * 7);
}

// Porta up keeps moving pitch past the table's end; the heard pitch stays at the last entry.
TEST(ReplayerEffects, PortaPastTableEndHoldsLastFrequency) {
  LoadSong(OnePattern(4, {Cell{96, 1, 0, 0x1, 0xFF}}, 31));
  RunTicks(31);
  const ChannelRecord& ch = TestSong().channels[0];
  EXPECT_EQ(ch.pitch, 95 * 128 + 30 * 8 * 255);
  EXPECT_EQ(ch.step_int, 566802u / 44100);
}

}  // namespace
}  // namespace replayer_test
