// The tracker profile's effects where FastTracker 2 has its own rules: the Amiga frequency
// table, finetune, arpeggio limits and when a global volume change is heard.
#include <cmath>
#include <string>

#include "replayer_fixture.h"

namespace replayer_test {
namespace {

using xmw::Cell;

constexpr std::uint32_t kTracker = PLAYER_16BIT | PLAYER_TRACKER_PROFILE;

// The period a pitch stands for on the Amiga scale.
std::int32_t Period(std::int64_t pitch) {
  return static_cast<std::int32_t>(32000 - pitch / 2);
}

// A global volume command is heard on the same tick by the channels left of it in the tracker
// profile; the intro's profile has already mixed them with the old global volume.
TEST(TrackerEffects, GlobalVolumeReachesEarlierChannelsOnItsTick) {
  for (const std::uint32_t options : {kTracker, std::uint32_t{PLAYER_16BIT}}) {
    LoadSong(OnePattern(2, {Cell{kC4, 1}, Cell{0, 0, 0, 0x10, 0x00}}, 6, 2), options);
    ReplayerTick(TestSong());
    EXPECT_EQ(TestSong().channels[0].mix_volume_left == 0, options == kTracker) << options;
  }
}

// Deliberate FT2 volume slide: with both nibbles set it slides up by x (the intro's profile
// does not slide at all).
TEST(TrackerEffects, VolumeSlideUpWinsOverDown) {
  for (const std::uint32_t options : {kTracker, std::uint32_t{PLAYER_16BIT}}) {
    LoadSong(OnePattern(2, {Cell{kC4, 1, 0x30, 0xA, 0x4F}}, 4), options);
    EXPECT_EQ(TraceTicks(4, [](const ChannelRecord& ch) { return ch.volume; }),
              options == kTracker ? (std::vector<std::int64_t>{32, 36, 40, 44})
                                  : (std::vector<std::int64_t>{32, 32, 32, 32}))
        << options;
  }
}

// The trackers' linear frequencies are exact to 1/256 Hz in modules OpenMPT wrote (the
// intro's round to whole Hz): a long sample tuned to the mixing rate must not drift.
TEST(TrackerEffects, LinearFrequencyIsExactToA256thHz) {
  xmw::Module m = OnePattern(2, {});
  m.tracker = "OpenMPT 1.31.06.00";
  LoadSong(m, kTracker);
  const std::int32_t pitch = kPitchC4 + 29 * 128 - 28;  // 44099.13 Hz
  EXPECT_NEAR(TestModule().pitches->frequency(pitch, TestSong().mixing_rate) / 256.0,
              8363 * std::exp2((pitch - 6144) / 1536.0), 1 / 256.0);
}

// A portamento down past C-0 keeps lowering the frequency in the tracker profile for modules
// OpenMPT wrote (the intro's stops at C-0's): 2FF for five ticks is nearly 80 semitones below
// C-4. (FastTracker 2's own frequencies fall to 0 there: TrackerProfile.LinearFrequencies.)
TEST(TrackerEffects, PortamentoGoesOnBelowC0) {
  for (const std::uint32_t options : {kTracker, std::uint32_t{PLAYER_16BIT}}) {
    xmw::Module m = OnePattern(2, {Cell{kC4, 1, 0, 0x2, 0xFF}});
    m.tracker = "OpenMPT 1.31.06.00";
    LoadSong(m, options);
    RunTicks(6);
    const double f =
        TestModule().pitches->frequency(TestSong().channels[0].pitch, TestSong().mixing_rate) /
        256.0;
    if (options == kTracker) {
      EXPECT_NEAR(f, 8363 * std::exp2(-5 * 8 * 255 / 1536.0), 0.01);
    } else {
      EXPECT_EQ(f, Tables().pitch_table[0]);
    }
  }
}

// 9xx needs a note that starts in its cell: without one (or with a tone portamento) it neither
// jumps nor changes the memory, so row 2's 900 jumps to row 0's 02.
TEST(TrackerEffects, SampleOffsetMemoryOnlyWithANote) {
  for (const Cell row1 : {Cell{0, 0, 0, 0x9, 0x05}, Cell{kC4, 0, 0xF1, 0x9, 0x05}}) {
    xmw::Module m = OnePattern(4, {Cell{kC4, 1, 0, 0x9, 0x02}, row1, Cell{kC4, 1, 0, 0x9, 0x00}});
    LoadSong(m, kTracker);
    RunTicks(7);
    EXPECT_NE(TestSong().channels[0].position, 0x500u) << int{row1.volume};
    RunTicks(6);
    EXPECT_EQ(TestSong().channels[0].position, 0x200u) << int{row1.volume};
  }
}

// Tracker tremolo: sounds on the row tick, reads the phase before advancing it, rises first;
// its ramp grows over both halves and falls instead while the vibrato's phase is in its second
// half. Speed 4; the tremolo's change of the volume on row 2's ticks.
struct TremoloCase {
  const char* name;
  Cell row0;  // with the C-4
  Cell row1;
  std::vector<std::int64_t> expected;
};

class Tremolo : public ::testing::TestWithParam<TremoloCase> {};

TEST_P(Tremolo, ChangeOfVolume) {
  const TremoloCase& c = GetParam();
  Cell row0 = c.row0;
  row0.note = kC4;
  row0.instrument = 1;
  row0.volume = 0x30;
  LoadSong(OnePattern(4, {row0, c.row1, Cell{0, 0, 0, 0x7, 0x4F}}, 4), kTracker);
  RunTicks(8);
  EXPECT_EQ(TraceTicks(4, [](const ChannelRecord& ch) { return ch.tremolo_delta; }), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    TrackerEffects, Tremolo,
    ::testing::Values(TremoloCase{"Sine", {}, {}, {0, 0, 22, 42}},
                      TremoloCase{"Ramp", {0, 0, 0, 0xE, 0x71}, {}, {0, 0, 7, 15}},
                      // Row 1's vibrato leaves its phase at 180.
                      TremoloCase{"RampWhileVibratoInSecondHalf",
                                  {0, 0, 0, 0xE, 0x71},
                                  {0, 0, 0, 0x4, 0xF1},
                                  {59, 59, 52, 44}}),
    [](const ::testing::TestParamInfo<TremoloCase>& info) { return info.param.name; });

// XM's ramp down vibrato lowers the pitch over the first half of its cycle.
TEST(TrackerEffects, VibratoRampDownLowersThePitchFirst) {
  LoadSong(OnePattern(4, {Cell{kC4, 1, 0, 0xE, 0x41}, Cell{0, 0, 0, 0x4, 0x4F}}, 4), kTracker);
  RunTicks(4);
  EXPECT_EQ(TraceTicks(4, [](const ChannelRecord& ch) { return ch.effect_pitch_offset; }),
            (std::vector<std::int64_t>{0, 0, -30, -60}));
}

// A vibrato in both columns runs twice per tick: the phase moves twice as fast and the effect
// column's depth (4) is heard.
TEST(TrackerEffects, VibratoInBothColumnsRunsTwice) {
  LoadSong(OnePattern(4, {Cell{kC4, 1}, Cell{0, 0, 0xB8, 0x4, 0x44}}, 4), kTracker);
  RunTicks(4);
  EXPECT_EQ(TraceTicks(4, [](const ChannelRecord& ch) { return ch.effect_pitch_offset; }),
            (std::vector<std::int64_t>{0, -24, -58, -58}));
}

// Rxy counts the row tick too (restarting the note on it when due), except in a row with a note,
// where the count only moves on. R52 (-16 every 2 ticks) in rows 1 and 2, speed 3.
TEST(TrackerEffects, MultiRetriggerCountsRowTicks) {
  const Cell r52{0, 0, 0, 0x1B, 0x52};
  const Cell note_r52{kC4, 1, 0, 0x1B, 0x52};
  for (const Cell row2 : {r52, note_r52}) {
    LoadSong(OnePattern(4, {Cell{kC4, 1}, r52, row2}, 3), kTracker);
    RunTicks(3);
    EXPECT_EQ(TraceTicks(6, [](const ChannelRecord& ch) { return ch.volume; }),
              row2.note == 0 ? (std::vector<std::int64_t>{64, 64, 48, 48, 32, 32})
                             : (std::vector<std::int64_t>{64, 64, 48, 64, 48, 48}));
  }
}

// Amiga periods: C-4 is period 1712 at 8363 Hz; a portamento moves the period by 4 x xx
// per tick, so the same slide rises by a smaller interval than on the linear scale.
TEST(TrackerEffects, AmigaTableSlidesPeriods) {
  xmw::Module m = OnePattern(2, {Cell{kC4, 1, 0, 0x1, 0x10}}, 2);
  m.flags = 0;
  m.tracker = "OpenMPT 1.31.06.00";  // exact frequencies (FastTracker 2's: AmigaPeriods)
  LoadSong(m, kTracker);
  ReplayerTick(TestSong());
  const ChannelRecord& ch = TestSong().channels[0];
  EXPECT_EQ(Period(ch.pitch), 1712);
  EXPECT_EQ(TestModule().pitches->frequency(ch.pitch, TestSong().mixing_rate), 8363u << 8);
  ReplayerTick(TestSong());
  EXPECT_EQ(Period(ch.pitch), 1712 - 64);
  EXPECT_EQ(TestModule().pitches->frequency(ch.pitch, TestSong().mixing_rate),
            (8363u * 1712 << 8) / 1648);

  // The intro's profile plays every module on the linear scale.
  LoadSong(m);
  EXPECT_EQ(TestModule().pitches, &kLinearPitches);
}

// An arpeggio after a long portamento up on the Amiga scale (periods below 1) still ends.
TEST(TrackerEffects, AmigaArpeggioBeyondTheTable) {
  xmw::Module m = OnePattern(
      4, {Cell{kC4, 1, 0, 0x1, 0xFF}, Cell{0, 0, 0, 0x1, 0xFF}, Cell{0, 0, 0, 0x0, 0x37}}, 31);
  m.flags = 0;
  LoadSong(m, kTracker);
  RunTicks(70);
  EXPECT_GT(TestSong().channels[0].pitch, 2 * 32000);
}

// A tone portamento on the Amiga scale stops exactly on the note's period.
TEST(TrackerEffects, AmigaTonePortamentoStopsOnTheNote) {
  xmw::Module m = OnePattern(4, {Cell{kC4, 1}, Cell{kD4, 0, 0, 0x3, 0xFF}}, 4);
  m.flags = 0;
  LoadSong(m, kTracker);
  RunTicks(6);
  // D-4: ProTracker's 762 x 2 in FastTracker 2's table (1712 x 2^(-2/12) rounds to 1525).
  EXPECT_EQ(Period(TestSong().channels[0].pitch), 1524);
}

// E5x: the row's note plays with finetune (x - 8) x 16; without a note the pitch stays.
struct FinetuneCase {
  const char* name;
  Cell row1;
  std::uint16_t flags;
  std::int32_t expected_pitch;
};

class SetFinetune : public ::testing::TestWithParam<FinetuneCase> {};

TEST_P(SetFinetune, PitchAfterTheRow) {
  const FinetuneCase& c = GetParam();
  xmw::Module m = OnePattern(4, {Cell{kC4, 1}, c.row1}, 2);
  m.flags = c.flags;
  LoadSong(m, kTracker);
  RunTicks(3);
  EXPECT_EQ(TestSong().channels[0].pitch, c.expected_pitch);
}

INSTANTIATE_TEST_SUITE_P(
    TrackerEffects, SetFinetune,
    ::testing::Values(FinetuneCase{"HighestWithNote", {kC4, 0, 0, 0xE, 0x5F}, 1, kPitchC4 + 112},
                      FinetuneCase{"LowestWithNote", {kD4, 0, 0, 0xE, 0x50}, 1, kPitchD4 - 128},
                      FinetuneCase{"WithoutNote", {0, 0, 0, 0xE, 0x5F}, 1, kPitchC4},
                      // Amiga C-4 a semitone lower: period 1712 x 2^(1/12) = 1814.
                      FinetuneCase{"AmigaWithNote", {kC4, 0, 0, 0xE, 0x50}, 0, 2 * (32000 - 1814)}),
    [](const ::testing::TestParamInfo<FinetuneCase>& info) { return info.param.name; });

// The arpeggio's order follows the writer: FastTracker 2's files step by the ticks left in the
// row (speed 5: note, +x, note, +y, +x; speed 20: +y while more than 16 are left, the note at
// 16 and 15), other trackers' by the ticks since the row tick. 047: +x 512, +y 896.
TEST(TrackerEffects, ArpeggioOrderFollowsTheWriter) {
  struct Case {
    const char* tracker;
    std::uint16_t speed;
    std::vector<std::int64_t> offsets;  // ticks 0..5 of the row
  };
  const Case cases[] = {
      {"FastTracker v2.00", 5, {0, 512, 0, 896, 512}},
      {"FastTracker v2.00", 20, {0, 896, 896, 896, 0, 0}},
      {"MadTracker 2.0", 5, {0, 512, 896, 0, 512}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tracker) + " speed " + std::to_string(c.speed));
    xmw::Module m = OnePattern(4, {Cell{kC4, 1, 0, 0x0, 0x47}}, c.speed);
    m.tracker = c.tracker;
    LoadSong(m, kTracker);
    EXPECT_EQ(TraceTicks(static_cast<int>(c.offsets.size()),
                         [](const ChannelRecord& ch) { return ch.effect_pitch_offset; }),
              c.offsets);
  }
}

// Arpeggio notes above C-8 (relative note included) play C-8 with the note's finetune, even
// below the base note; the base note itself is not limited.
TEST(TrackerEffects, ArpeggioNotesStopAtC8) {
  xmw::Sample high = PlainSample();
  high.relative_note = 36;
  high.finetune = 64;
  xmw::Module m = OnePattern(4, {Cell{kD4 + 24, 1, 0, 0x0, 0x3F}}, 4);
  m.instruments = {PlainInstrument(high)};
  LoadSong(m, kTracker);
  const std::int32_t base = (74 + 36) * 128 + 64;
  const std::int32_t c8 = 96 * 128 + 64;
  EXPECT_EQ(TraceTicks(4, [](const ChannelRecord& ch) { return ch.effect_pitch_offset; }),
            (std::vector<std::int64_t>{0, c8 - base, c8 - base, 0}));
  EXPECT_EQ(TestSong().channels[0].pitch, base);
}

// Tone portamento targets: only a note given with the portamento sets one, and a portamento in
// both columns slides twice per tick at the volume column's speed. Speed 2; the pitch after
// `ticks` ticks.
struct PortaCase {
  const char* name;
  std::vector<Cell> cells;
  int ticks;
  std::int32_t expected_pitch;
};

class TonePortaTarget : public ::testing::TestWithParam<PortaCase> {};

TEST_P(TonePortaTarget, PitchReached) {
  const PortaCase& c = GetParam();
  xmw::Sample sample = PlainSample();
  sample.relative_note = 1;
  xmw::Module m = OnePattern(8, c.cells, 2);
  m.instruments = {PlainInstrument(sample)};
  LoadSong(m, kTracker);
  RunTicks(c.ticks);
  EXPECT_EQ(TestSong().channels[0].pitch, c.expected_pitch);
}

constexpr std::uint8_t kF4 = 54;
constexpr std::int32_t kPitchF4 = 53 * 128;

INSTANTIATE_TEST_SUITE_P(
    TrackerEffects, TonePortaTarget,
    ::testing::Values(
        // Row 2's plain C-4 leaves the target at row 1's D-4.
        PortaCase{"PlainNoteKeepsTarget",
                  {{kC4, 1}, {kD4, 0, 0, 0x3, 0xFF}, {kC4, 1}, {0, 0, 0, 0x3, 0x00}},
                  8,
                  kPitchD4 + 128},
        // Row 2's note comes with an instrument that does not exist: its target has no
        // relative note.
        PortaCase{"InvalidInstrumentTargetHasNoRelativeNote",
                  {{kC4, 1}, {kC4, 0x7F}, {kF4, 0, 0, 0x3, 0xFF}, {kC4, 1}, {0, 0, 0, 0x3, 0}},
                  10,
                  kPitchF4},
        // K00 beside the volume column's tone portamento does nothing: row 2's C-4 becomes
        // the target, as in FastTracker 2.
        PortaCase{"K00BesideVolumeColumnPortaIsIgnored",
                  {{kC4, 1}, {kD4, 0, 0, 0x3, 0xFF}, {kC4, 0, 0xFF, 0x14, 0}, {0, 0, 0, 0x3, 0}},
                  8,
                  kPitchC4 + 128},
        // F1 with 3A4: two slides of 0x10 per tick (the A4 is dropped).
        PortaCase{"BothColumnsSlideTwice",
                  {{kC4, 1}, {kF4, 0, 0xF1, 0x3, 0xA4}},
                  4,
                  kPitchC4 + 128 + 2 * 8 * 0x10}),
    [](const ::testing::TestParamInfo<PortaCase>& info) { return info.param.name; });

}  // namespace
}  // namespace replayer_test
