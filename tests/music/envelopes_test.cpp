// Volume and panning envelopes, fadeout and auto-vibrato, traced tick by tick from a trigger.
#include "replayer_fixture.h"

namespace replayer_test {
namespace {

using xmw::Cell;

constexpr std::uint8_t kEnvOn = 0x01;
constexpr std::uint8_t kEnvSustain = 0x02;
constexpr std::uint8_t kEnvLoop = 0x04;

// C-4 on row 0 and, when `key_off_row` is not 0, a key off on that row (speed 6).
void LoadWithInstrument(const xmw::Instrument& ins, int key_off_row = 0,
                        std::uint32_t options = PLAYER_16BIT) {
  std::vector<Cell> cells(64);
  cells[0] = Cell{kC4, 1};
  if (key_off_row != 0) cells[key_off_row] = Cell{kKeyOff};
  xmw::Module m = OnePattern(64, cells);
  m.instruments = {ins};
  LoadSong(m, options);
}

struct EnvelopeCase {
  const char* name;
  xmw::EnvelopeDesc env;
  int key_off_row;
  std::vector<std::int64_t> env_volume;  // from the trigger tick on
};

class VolumeEnvelope : public ::testing::TestWithParam<EnvelopeCase> {};

TEST_P(VolumeEnvelope, Trace) {
  const EnvelopeCase& c = GetParam();
  xmw::Instrument ins = PlainInstrument();
  ins.vol_env = c.env;
  LoadWithInstrument(ins, c.key_off_row);
  EXPECT_EQ(TraceTicks(static_cast<int>(c.env_volume.size()),
                       [](const ChannelRecord& ch) { return ch.env_volume; }),
            c.env_volume);
}

// values: sustain shape 0, 32, 64, 48, 32; loop shape 64, 32, 0, 32, 64 (loop ticks 0..4).
const xmw::EnvelopeDesc kSustainShape{{{0, 0}, {2, 64}, {4, 32}}, kEnvOn | kEnvSustain, 1};
const xmw::EnvelopeDesc kLoopShape{{{0, 64}, {2, 0}, {4, 64}}, kEnvOn | kEnvLoop, 0, 0, 2};
const xmw::EnvelopeDesc kFallShape{{{0, 64}, {2, 16}}, kEnvOn};  // 64, 40, 16
const xmw::EnvelopeDesc kSustainInLoop{
    {{0, 64}, {2, 0}, {4, 64}}, kEnvOn | kEnvSustain | kEnvLoop, 1, 0, 2};

INSTANTIATE_TEST_SUITE_P(
    Envelopes, VolumeEnvelope,
    ::testing::Values(
        // Holds at the sustain tick until the key off on tick 6, then runs to its end and
        // keeps its last value.
        EnvelopeCase{"Sustain", kSustainShape, 1, {0, 32, 64, 64, 64, 64, 48, 32, 32, 32}},
        EnvelopeCase{"HeldWithoutKeyOff", kSustainShape, 0, {0, 32, 64, 64, 64, 64, 64, 64}},
        EnvelopeCase{"Loop", kLoopShape, 0, {64, 32, 0, 32, 64, 64, 32, 0, 32, 64, 64, 32}},
        // A released loop still loops; the sustain point no longer holds it.
        EnvelopeCase{"SustainInsideLoop",
                     kSustainInLoop,
                     1,
                     {64, 32, 0, 0, 0, 0, 32, 64, 64, 32, 0, 32, 64, 64}},
        EnvelopeCase{"HeldPastItsEnd", kFallShape, 0, {64, 40, 16, 16, 16, 16, 16}}),
    [](const ::testing::TestParamInfo<EnvelopeCase>& info) { return info.param.name; });

// In the tracker profile a key off reaches the envelope one tick later: the sustain value holds
// for the key off's row tick too (tick 6), as FastTracker 2 plays it.
TEST(TrackerVolumeEnvelope, KeyOffHoldsTheSustainForItsOwnTick) {
  xmw::Instrument ins = PlainInstrument();
  ins.vol_env = kSustainShape;
  LoadWithInstrument(ins, 1, PLAYER_16BIT | PLAYER_TRACKER_PROFILE);
  EXPECT_EQ(TraceTicks(10, [](const ChannelRecord& ch) { return ch.env_volume; }),
            (std::vector<std::int64_t>{0, 32, 64, 64, 64, 64, 64, 48, 32, 32}));
}

// A note without an instrument number (row 2, tick 12) starts the sample again but leaves the
// released envelope where it was; with the number it would start over at 0.
TEST(TrackerVolumeEnvelope, NoteWithoutInstrumentKeepsTheEnvelope) {
  xmw::Module m = OnePattern(4, {Cell{kC4, 1}, Cell{kKeyOff}, Cell{kD4}});
  m.instruments[0].vol_env = kSustainShape;
  LoadSong(m, PLAYER_16BIT | PLAYER_TRACKER_PROFILE);
  EXPECT_EQ(TraceTicks(14, [](const ChannelRecord& ch) { return ch.env_volume; }),
            (std::vector<std::int64_t>{0, 32, 64, 64, 64, 64, 64, 48, 32, 32, 32, 32, 32, 32}));
  EXPECT_EQ(TestSong().channels[0].pitch, kPitchD4);
  EXPECT_TRUE(TestSong().channels[0].channel_flags & CHANNEL_RELEASED);
}

// The kept envelope moves on through the bare note's own row tick (tick 2, speed 2) as on any
// other tick, as libxmp and libopenmpt play it: 64 - tick throughout.
TEST(TrackerVolumeEnvelope, BareNoteMovesTheEnvelopeOnItsRowTick) {
  xmw::Module m = OnePattern(4, {Cell{kC4, 1}, Cell{kD4}}, /*speed=*/2);
  m.instruments[0].vol_env = {{{0, 64}, {64, 0}}, kEnvOn};
  LoadSong(m, PLAYER_16BIT | PLAYER_TRACKER_PROFILE);
  EXPECT_EQ(TraceTicks(5, [](const ChannelRecord& ch) { return ch.env_volume; }),
            (std::vector<std::int64_t>{64, 63, 62, 61, 60}));
  EXPECT_EQ(TestSong().channels[0].pitch, kPitchD4);
}

// A note delay (ED1 on row 1, speed 2) plays its note afresh: the envelope starts over on tick 3
// even without an instrument number, while the volume (32) and panning (64) set on row 0 stay.
TEST(TrackerVolumeEnvelope, DelayedBareNoteRestartsTheEnvelope) {
  xmw::Module m = OnePattern(4, {Cell{kC4, 1, 0x30, 0x8, 0x40}, Cell{kD4, 0, 0, 0xE, 0xD1}},
                             /*speed=*/2);
  m.instruments[0].vol_env = {{{0, 64}, {64, 0}}, kEnvOn};
  LoadSong(m, PLAYER_16BIT | PLAYER_TRACKER_PROFILE);
  RunTicks(3);
  EXPECT_EQ(TraceTicks(2, [](const ChannelRecord& ch) { return ch.env_volume; }),
            (std::vector<std::int64_t>{64, 63}));
  const ChannelRecord& ch = TestSong().channels[0];
  EXPECT_EQ(ch.pitch, kPitchD4);
  EXPECT_EQ(ch.volume, 32);
  EXPECT_EQ(ch.panning, 64);
}

// A key off held back by a note delay (ED2) restarts the envelope when it comes (tick 8): the
// note is held at its sustain again rather than released, and the volume set on row 0 (16)
// goes back to the sample's.
TEST(TrackerVolumeEnvelope, DelayedKeyOffRestartsTheEnvelope) {
  xmw::Module m = OnePattern(4, {Cell{kC4, 1, 0x20}, Cell{kKeyOff, 0, 0, 0xE, 0xD2}});
  m.instruments[0].vol_env = kSustainShape;
  LoadSong(m, PLAYER_16BIT | PLAYER_TRACKER_PROFILE);
  EXPECT_EQ(TraceTicks(12, [](const ChannelRecord& ch) { return ch.env_volume; }),
            (std::vector<std::int64_t>{0, 32, 64, 64, 64, 64, 64, 64, 0, 32, 64, 64}));
  EXPECT_EQ(TestSong().channels[0].volume, 64);
}

// L20 on row 1 moves the volume envelope to tick 32; the panning envelope follows only when
// the volume envelope has its sustain point on, as in FastTracker 2.
TEST(TrackerEnvelopes, SetEnvelopePositionMovesPanningOnlyWithVolumeSustain) {
  for (const bool sustain : {false, true}) {
    SCOPED_TRACE(sustain ? "with sustain" : "without sustain");
    xmw::Module m = OnePattern(4, {Cell{kC4, 1}, Cell{0, 0, 0, 0x15, 0x20}});
    m.instruments[0].vol_env = sustain ? kSustainShape : kFallShape;
    m.instruments[0].pan_env = {{{0, 0}, {40, 64}}, kEnvOn};
    LoadSong(m, PLAYER_16BIT | PLAYER_TRACKER_PROFILE);
    RunTicks(7);
    const ChannelRecord& ch = TestSong().channels[0];
    EXPECT_EQ(ch.vol_env_tick, 32);
    EXPECT_EQ(ch.pan_env_tick, sustain ? 32 : 6);
  }
}

TEST(Envelopes, FadeoutAfterReleaseEndsTheNote) {
  xmw::Instrument ins = PlainInstrument();
  ins.vol_env = {{{0, 64}, {2, 64}}, kEnvOn};
  ins.fadeout = 8192;
  LoadWithInstrument(ins, 1);
  RunTicks(5);
  const auto fade = TraceTicks(6, [](const ChannelRecord& ch) { return ch.fadeout_volume; });
  EXPECT_EQ(fade, (std::vector<std::int64_t>{32768, 24576, 16384, 8192, 0, 0}));
  EXPECT_FALSE(Playing(TestSong().channels[0]));
}

TEST(Envelopes, FadeoutReachingZeroKeepsPlayingForOneTick) {
  xmw::Instrument ins = PlainInstrument();
  ins.vol_env = {{{0, 64}, {2, 64}}, kEnvOn};
  ins.fadeout = 8192;
  LoadWithInstrument(ins, 1);
  EXPECT_EQ(TraceTicks(11, Playing), (std::vector<std::int64_t>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}));
}

TEST(Envelopes, FadeoutZeroRingsForEver) {
  xmw::Instrument ins = PlainInstrument();
  ins.vol_env = {{{0, 64}, {2, 64}}, kEnvOn};
  LoadWithInstrument(ins, 1);
  RunTicks(6 * 60);
  EXPECT_TRUE(Playing(TestSong().channels[0]));
  EXPECT_EQ(TestSong().channels[0].fadeout_volume, 32768u);
}

TEST(Envelopes, ReleasedVolumeEnvelopeEndingOnZeroSilences) {
  xmw::Instrument ins = PlainInstrument();
  ins.vol_env = {{{0, 64}, {2, 0}}, kEnvOn};
  LoadWithInstrument(ins, 1);
  EXPECT_EQ(TraceTicks(7, Playing), (std::vector<std::int64_t>{1, 1, 1, 1, 1, 1, 0}));
}

TEST(Envelopes, PanningEnvelopeHasNoEndTest) {
  xmw::Instrument ins = PlainInstrument();
  ins.vol_env = {{{0, 64}, {1, 64}}, kEnvOn};
  ins.pan_env = {{{0, 32}, {2, 0}}, kEnvOn};
  LoadWithInstrument(ins, 1);
  EXPECT_EQ(TraceTicks(8, [](const ChannelRecord& ch) { return ch.env_panning; }),
            (std::vector<std::int64_t>{32, 16, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(Playing(TestSong().channels[0]));
}

TEST(Envelopes, WithoutEnvelopesVolumeIs64AndPanningCentred) {
  LoadWithInstrument(PlainInstrument());
  ReplayerTick(TestSong());
  EXPECT_EQ(TestSong().channels[0].env_volume, 64);
  EXPECT_EQ(TestSong().channels[0].env_panning, 32);
}

// Auto-vibrato with the square wave (+255 for phases 1..127), rate 1, depth 64: v = 255,
// scaled during the sweep by factor / 256. Not negated: the offset is positive.
struct SweepCase {
  std::uint8_t sweep;
  std::vector<std::int64_t> factors;  // after ticks 1..4 from the trigger
  std::vector<std::int64_t> offsets;  // ticks 0..5
};

class AutoVibratoSweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(AutoVibratoSweep, FactorsAndOffsets) {
  const SweepCase& c = GetParam();
  xmw::Instrument ins = PlainInstrument();
  ins.vibrato_type = 1;
  ins.vibrato_rate = 1;
  ins.vibrato_depth = 64;
  ins.vibrato_sweep = c.sweep;
  LoadWithInstrument(ins);
  std::vector<std::int64_t> factors;
  std::vector<std::int64_t> offsets;
  for (int tick = 0; tick < 6; ++tick) {
    ReplayerTick(TestSong());
    const ChannelRecord& ch = TestSong().channels[0];
    if (tick >= 1 && tick <= 4) factors.push_back(ch.autovib_sweep_factor);
    offsets.push_back(ch.autovib_pitch_offset);
  }
  if (!c.factors.empty()) {
    EXPECT_EQ(factors, c.factors);
  }
  EXPECT_EQ(offsets, c.offsets);
}

INSTANTIATE_TEST_SUITE_P(Envelopes, AutoVibratoSweep,
                         ::testing::Values(SweepCase{0, {}, {0, 255, 255, 255, 255, 255}},
                                           SweepCase{1, {}, {0, 255, 255, 255, 255, 255}},
                                           SweepCase{
                                               5, {1, 51, 102, 153}, {0, 0, 50, 101, 152, 255}},
                                           SweepCase{16, {1, 16, 32, 48}, {0, 0, 15, 31, 47, 63}}),
                         [](const ::testing::TestParamInfo<SweepCase>& info) {
                           return std::string("Sweep").append(std::to_string(info.param.sweep));
                         });

}  // namespace
}  // namespace replayer_test
