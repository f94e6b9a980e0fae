// The tracker profile: per-tick traces of the commands the intro's profile ignores or plays
// its own way, and the song-flow commands as the sequence of rows played.
#include "replayer_fixture.h"

namespace replayer_test {
namespace {

using xmw::Cell;

constexpr std::uint32_t kTracker = PLAYER_16BIT | PLAYER_TRACKER_PROFILE;

// Row 0 starts C-4 at volume 32 (sample panning 128), row 1 may prepare a memory, row 2 holds
// the command; the trace is one field after each of row 2's four ticks (speed 4).
struct TrackerCase {
  const char* name;
  Cell row1;
  Cell row2;
  Field field;
  std::vector<std::int64_t> expected;
};

class TrackerEffect : public ::testing::TestWithParam<TrackerCase> {};

TEST_P(TrackerEffect, RowTickThenLaterTicks) {
  const TrackerCase& c = GetParam();
  LoadSong(OnePattern(4, {Cell{kC4, 1, 0x30}, c.row1, c.row2}, /*speed=*/4), kTracker);
  RunTicks(8);
  EXPECT_EQ(TraceTicks(4, [&](const ChannelRecord& ch) { return Read(c.field, ch); }), c.expected);
}

const TrackerCase kTrackerCases[] = {
    // E43 (random) plays the square, as E42 does: the offset stays at its extreme.
    {"VibratoRandomWaveformPlaysSquare",
     {0, 0, 0, 0xE, 0x43},
     {0, 0, 0, 0x4, 0x48},
     Field::kPitchOffset,
     {-127, -127, -127, -127}},
    // Arpeggio steps note, +x, +y from the row tick on, also at speeds that are no multiple of 3.
    {"ArpeggioFollowsRowTicks", {}, {0, 0, 0, 0x0, 0x37}, Field::kPitchOffset, {0, 384, 896, 0}},
    // Vibrato sounds on the row tick and reads the phase before moving it: row 1 left the
    // phase at 48, so row 2 reads 48, 48, 64, 80.
    {"VibratoRowTickReadsPhaseFirst",
     {0, 0, 0, 0x4, 0x48},
     {0, 0, 0, 0x4, 0x00},
     Field::kPitchOffset,
     {-116, -116, -126, -116}},
    {"GlobalVolumeSlideUp",
     {0, 0, 0, 0x10, 0x20},
     {0, 0, 0, 0x11, 0x20},
     Field::kGlobalVolume,
     {32, 34, 36, 38}},
    {"GlobalVolumeSlideMemory",
     {0, 0, 0, 0x11, 0x02},
     {0, 0, 0, 0x11, 0x00},
     Field::kGlobalVolume,
     {58, 56, 54, 52}},
    {"PanningSlideRight", {}, {0, 0, 0, 0x19, 0x20}, Field::kPanning, {128, 130, 132, 134}},
    {"PanningSlideLeftInVolumeColumn",
     {},
     {0, 0, 0xD3, 0, 0},
     Field::kPanning,
     {128, 125, 122, 119}},
    {"SetPanningCoarse", {}, {0, 0, 0, 0xE, 0x84}, Field::kPanning, {64, 64, 64, 64}},
    // The volume column's slides keep no memory: 60 (slide by 0) does nothing after A02.
    {"VolumeColumnSlideHasNoMemory",
     {0, 0, 0, 0xA, 0x02},
     {0, 0, 0x60, 0, 0},
     Field::kVolume,
     {26, 26, 26, 26}},
    {"FineVolumeUpMemory",
     {0, 0, 0, 0xE, 0xA3},
     {0, 0, 0, 0xE, 0xA0},
     Field::kVolume,
     {38, 38, 38, 38}},
    // On for x + 1 ticks, off for y + 1, counted on the later ticks.
    {"Tremor", {}, {0, 0, 0, 0x1D, 0x11}, Field::kMixVolume, {224, 224, 224, 0}},
    // A tremor's silence lasts into the next row without Txy (row 1's T01 ends silent) ...
    {"TremorSilenceOutlastsItsRow", {0, 0, 0, 0x1D, 0x01}, {}, Field::kMixVolume, {0, 0, 0, 0}},
    // ... until an instrument number brings the volume back.
    {"InstrumentEndsTremorSilence",
     {0, 0, 0, 0x1D, 0x01},
     {0, 1, 0, 0, 0},
     Field::kMixVolume,
     {448, 448, 448, 448}},
    // A note with an instrument number counts the tremor afresh: T02 on row 1 ends in its
    // silence, yet row 2's T00 sounds on tick 1 before falling silent.
    {"NoteWithInstrumentRestartsTremor",
     {0, 0, 0, 0x1D, 0x02},
     {kC4, 1, 0, 0x1D, 0x00},
     Field::kMixVolume,
     {448, 448, 0, 0}},
    {"KeyOffOnTick2Mutes", {}, {0, 0, 0, 0x14, 0x02}, Field::kVolume, {32, 32, 0, 0}},
    // A note delay on a cell without a note plays the last note again: the slid pitch goes
    // back to C-4 on tick 2.
    {"DelayWithoutNoteReplaysLastNote",
     {0, 0, 0, 0x1, 0x10},
     {0, 0, 0, 0xE, 0xD2},
     Field::kPitch,
     {6528, 6528, 6144, 6144}},
    // A delayed note starts afresh on its tick even beside a tone portamento (volume column).
    {"DelayedNoteIgnoresTonePorta",
     {},
     {kD4, 0, 0xF8, 0xE, 0xD1},
     Field::kPitch,
     {6144, 6400, 6400, 6400}},
    // A note with an instrument that does not exist silences the channel.
    {"MissingInstrumentSilences", {}, {kD4, 5, 0, 0, 0}, Field::kVolume, {0, 0, 0, 0}},
    // An instrument number after it brings back the volume of the sample it names for the
    // channel's note, not the missing instrument's 0 (libxmp and libopenmpt play it so).
    {"InstrumentAfterMissingInstrumentRestoresVolume",
     {kD4, 5, 0, 0, 0},
     {0, 1, 0, 0, 0},
     Field::kVolume,
     {64, 64, 64, 64}},
    // An instrument number alone picks the instrument of the next bare note: here one that
    // does not exist, so D-4 finds no sample and the channel falls silent.
    {"LoneInstrumentPicksNextNotes",
     {0, 2, 0, 0, 0},
     {kD4, 0, 0, 0, 0},
     Field::kVolume,
     {0, 0, 0, 0}},
    // K00 releases the note before the cell's volume: a volume beside it (or beside the note
    // it turns into a key off) brings the volume back; alone it mutes (no volume envelope).
    {"K00BeforeTheCellsVolume", {}, {0, 0, 0x40, 0x14, 0x00}, Field::kVolume, {48, 48, 48, 48}},
    {"K00WithNoteBeforeTheCellsVolume",
     {},
     {kD4, 0, 0x40, 0x14, 0x00},
     Field::kVolume,
     {48, 48, 48, 48}},
    {"K00AloneMutes", {}, {0, 0, 0, 0x14, 0x00}, Field::kVolume, {0, 0, 0, 0}},
    // K00 beside a note turns the cell into a key off: D-4 never plays.
    {"K00ReplacesTheNote", {}, {kD4, 1, 0, 0x14, 0x00}, Field::kPitch, {6144, 6144, 6144, 6144}},
    // A key off with an instrument number mutes the note, then the number brings the sample's
    // volume back; the note stays released (its fadeout runs).
    {"KeyOffWithInstrumentRestoresVolume",
     {},
     {kKeyOff, 1, 0, 0, 0},
     Field::kVolume,
     {64, 64, 64, 64}},
    {"NoteCutOnTick2", {}, {0, 0, 0, 0xE, 0xC2}, Field::kVolume, {32, 32, 0, 0}},
    {"NoteCutOnRowTick", {}, {0, 0, 0, 0xE, 0xC0}, Field::kVolume, {0, 0, 0, 0}},
    {"MultiRetriggerLowersVolume", {}, {0, 0, 0, 0x1B, 0x11}, Field::kVolume, {32, 31, 30, 29}},
    {"MultiRetriggerDoubles", {}, {0, 0, 0, 0x1B, 0xF2}, Field::kVolume, {32, 32, 64, 64}},
};

INSTANTIATE_TEST_SUITE_P(Tracker, TrackerEffect, ::testing::ValuesIn(kTrackerCases),
                         [](const ::testing::TestParamInfo<TrackerCase>& info) {
                           return info.param.name;
                         });

// A pattern delay (EE2 in channel 1, speed 2) lengthens its row to six ticks: channel 0's
// command runs on through the repeats, whose notes are not read again; a delayed note plays
// again on the same tick of each repeat.
struct DelayedRowCase {
  const char* name;
  Cell cell;  // channel 0's cell on the delayed row
  Field field;
  std::vector<std::int64_t> expected;  // after each of the row's six ticks
};

class TrackerDelayedRow : public ::testing::TestWithParam<DelayedRowCase> {};

TEST_P(TrackerDelayedRow, CommandRunsThroughRepeats) {
  const DelayedRowCase& c = GetParam();
  LoadSong(OnePattern(2, {c.cell, Cell{0, 0, 0, 0xE, 0xE2}}, /*speed=*/2, /*channels=*/2),
           kTracker);
  EXPECT_EQ(TraceTicks(6, [&](const ChannelRecord& ch) { return Read(c.field, ch); }), c.expected);
}

const DelayedRowCase kDelayedRowCases[] = {
    {"KeyOffOnTick3", {kC4, 1, 0, 0x14, 0x03}, Field::kVolume, {64, 64, 64, 0, 0, 0}},
    {"VolumeSlideOnEveryLaterTick",
     {kC4, 1, 0x30, 0xA, 0x01},
     Field::kVolume,
     {32, 31, 30, 29, 28, 27}},
    {"NoteDelayInEachRepeat", {kC4, 1, 0x61, 0xE, 0xD1}, Field::kVolume, {0, 64, 63, 64, 63, 64}},
};

INSTANTIATE_TEST_SUITE_P(Tracker, TrackerDelayedRow, ::testing::ValuesIn(kDelayedRowCases),
                         [](const ::testing::TestParamInfo<DelayedRowCase>& info) {
                           return info.param.name;
                         });

// A note that the sample's relative note (+24) takes to B-9 is not played: B-7 on row 1 leaves
// C-4 (C-6 heard) playing.
TEST(TrackerNoteRange, NoteOutOfRangeIsNotPlayed) {
  xmw::Sample high = PlainSample();
  high.relative_note = 24;
  xmw::Module m = OnePattern(4, {Cell{kC4, 1}, Cell{96, 1}}, /*speed=*/2);
  m.instruments = {PlainInstrument(high)};
  LoadSong(m, kTracker);
  RunTicks(3);
  EXPECT_TRUE(Playing(TestSong().channels[0]));
  EXPECT_EQ(TestSong().channels[0].pitch, kPitchC4 + 24 * 128);
}

// The row each row tick plays, for `ticks` ticks at speed 1.
std::vector<std::int64_t> RowsPlayed(int ticks) {
  std::vector<std::int64_t> rows;
  for (int i = 0; i < ticks; ++i) {
    ReplayerTick(TestSong());
    rows.push_back(
        TestSong().order_position * 100 +
        (TestSong().current_row - TestModule().order_patterns[TestSong().order_position]) /
            TestModule().channel_count);
  }
  return rows;
}

// Song-flow commands: the order position x 100 + the row played on each tick (speed 1).
struct FlowCase {
  const char* name;
  std::vector<Cell> cells;  // one pattern of 4 rows, played at order positions 0 and 1
  std::vector<std::int64_t> expected;
  std::uint16_t channels = 1;
};

class TrackerFlow : public ::testing::TestWithParam<FlowCase> {};

TEST_P(TrackerFlow, RowsPlayed) {
  const FlowCase& c = GetParam();
  xmw::Module m = OnePattern(4, c.cells, /*speed=*/1, c.channels);
  m.orders = {0, 0};
  LoadSong(m, kTracker);
  EXPECT_EQ(RowsPlayed(static_cast<int>(c.expected.size())), c.expected);
}

const FlowCase kFlowCases[] = {
    {"PositionJump", {{}, {0, 0, 0, 0xB, 0x01}}, {0, 1, 100, 101, 100, 101}},
    // F00 changes nothing: the song goes on at its speed (the intro's would wrap to 256 ticks).
    {"SetSpeedF00ChangesNothing", {{0, 0, 0, 0xF, 0x00}}, {0, 1, 2, 3, 100, 101}},
    // Deliberate FT2 break row: D12 is row 12 (decimal), past the pattern's end: row 0.
    {"PatternBreakDecimal", {{0, 0, 0, 0xD, 0x02}}, {0, 102, 103, 0}},
    {"PatternBreakPastEnd", {{0, 0, 0, 0xD, 0x12}}, {0, 100, 0}},
    // A later break in the row picks the row of a jump's order position.
    {"JumpThenBreakInOneRow",
     {{}, {}, {0, 0, 0, 0xB, 0x00}, {0, 0, 0, 0xD, 0x03}},
     {0, 1, 3, 100, 101, 3},
     2},
    {"PatternLoopTwice",
     {{0, 0, 0, 0xE, 0x60}, {}, {0, 0, 0, 0xE, 0x62}},
     {0, 1, 2, 0, 1, 2, 0, 1, 2, 3, 100}},
    {"PatternDelay", {{}, {0, 0, 0, 0xE, 0xE2}}, {0, 1, 1, 1, 2, 3, 100}},
    // Breaks and loops share the row the next pattern starts at, as in FastTracker 2: a break
    // beside a loop goes to the next pattern (at the break's row, or at the loop's when the
    // loop comes later in the row), and after a loop the next pattern starts at its row.
    {"LoopThenBreakGoesToNextPattern",
     {{}, {}, {}, {}, {0, 0, 0, 0xE, 0x61}, {0, 0, 0, 0xD, 0x01}},
     {0, 1, 2, 101, 102, 1, 2, 101, 102, 1},
     2},
    {"BreakThenLoopStartsNextPatternAtLoopRow",
     {{}, {}, {}, {0, 0, 0, 0xE, 0x60}, {0, 0, 0, 0xD, 0x00}, {0, 0, 0, 0xE, 0x61}},
     {0, 1, 2, 101, 102, 0, 1, 2, 101},
     2},
    {"NextPatternStartsAtLoopRow",
     {{}, {0, 0, 0, 0xE, 0x60}, {0, 0, 0, 0xE, 0x61}},
     {0, 1, 2, 1, 2, 3, 101, 102, 101, 102, 103, 1}},
};

INSTANTIATE_TEST_SUITE_P(Tracker, TrackerFlow, ::testing::ValuesIn(kFlowCases),
                         [](const ::testing::TestParamInfo<FlowCase>& info) {
                           return info.param.name;
                         });

// F with 32 or more sets the BPM and with it the tick's length; a rewind restores the
// module's own.
TEST(TrackerProfile, BpmChangesTheTickAndRewindRestoresIt) {
  LoadSong(OnePattern(4, {Cell{0, 0, 0, 0xF, 0x40}}), kTracker);
  EXPECT_EQ(TestSong().samples_per_tick, 882u);
  ReplayerTick(TestSong());
  EXPECT_EQ(TestSong().samples_per_tick, 44100u * 5 / (2 * 64));
  RewindReplayer(TestSong());
  EXPECT_EQ(TestSong().samples_per_tick, 882u);
}

// The intro's profile keeps its own arpeggio and vibrato (the same cells as above).
TEST(TrackerProfile, IntroProfileKeepsItsOwnArpeggioAndVibrato) {
  LoadSong(OnePattern(4, {Cell{kC4, 1, 0x30}, Cell{}, Cell{0, 0, 0, 0x0, 0x37}}, 4));
  RunTicks(8);
  EXPECT_EQ(TraceTicks(4, [](const ChannelRecord& ch) { return ch.effect_pitch_offset; }),
            (std::vector<std::int64_t>{0, 384, 896, 0}));
}

// An instrument number without a note restarts the playing note's envelope (the intro's
// profile lets it run on).
TEST(TrackerProfile, LoneInstrumentRestartsTheEnvelope) {
  for (const std::uint32_t options : {kTracker, std::uint32_t{PLAYER_16BIT}}) {
    xmw::Module m = OnePattern(4, {Cell{kC4, 1}, Cell{}, Cell{0, 1}}, /*speed=*/2);
    m.instruments[0].vol_env.points = {{0, 64}, {40, 0}};
    m.instruments[0].vol_env.type = 1;
    LoadSong(m, options);
    RunTicks(5);  // row 2's tick
    EXPECT_EQ(TestSong().channels[0].vol_env_tick, options == kTracker ? 0 : 4) << options;
  }
}

// A sample's finetune keeps 16 steps a semitone (the low three bits dropped, -28 plays as -32)
// unless OpenMPT wrote the module before it played finetunes so; the intro's profile keeps all
// 256. The pitch of C-4 on its row tick, and the target of a tone portamento to D-4.
TEST(TrackerProfile, FinetuneSteps) {
  struct Case {
    const char* tracker;
    std::uint32_t options;
    std::int8_t finetune;
    std::int32_t expected;
  };
  const Case cases[] = {
      {"FastTracker v2.00", kTracker, -28, -32},     {"MilkyTracker 1.03", kTracker, 15, 8},
      {"FastTracker v2.00", kTracker, 127, 120},     {"OpenMPT 1.22.07.19", kTracker, -28, -32},
      {"OpenMPT 1.20.00.39", kTracker, -28, -28},    {"OpenMPT 1.22.07.11", kTracker, 15, 15},
      {"FastTracker v2.00", PLAYER_16BIT, -28, -28},
  };
  for (const Case& c : cases) {
    xmw::Sample sample = PlainSample();
    sample.finetune = c.finetune;
    xmw::Module m = OnePattern(4, {Cell{kC4, 1}, Cell{kC4 + 2, 0, 0, 0x3, 0x01}}, /*speed=*/2);
    m.tracker = c.tracker;
    m.instruments = {PlainInstrument(sample)};
    LoadSong(m, c.options);
    RunTicks(3);
    EXPECT_EQ(TestSong().channels[0].finetune, c.expected) << c.tracker << " " << int{c.finetune};
    if (c.options == kTracker) {
      EXPECT_EQ(TestSong().channels[0].porta_target, kPitchC4 + 2 * 128 + c.expected) << c.tracker;
    }
  }
}

// A tone portamento moves the way its note set it (C-4 playing, speed 4): once it has reached
// D-4 it turns downwards, so after a slide below D-4 the next 301 jumps back onto it; a note
// at the pitch playing sets no direction, so after a slide above it 301 stays put. OpenMPT's
// modules before 1.30.00.40 (and the intro's profile) slide towards the target either way.
// The pitch after each tick of row 3, relative to C-4.
TEST(TrackerProfile, PortaDirection) {
  struct Case {
    const char* tracker;
    std::uint32_t options;
    Cell row1;
    Cell row2;
    std::vector<std::int64_t> expected;
  };
  const Cell to_d4{kC4 + 2, 0, 0, 0x3, 0xFF};
  const Cell down{0, 0, 0, 0x2, 0x08};
  const Cell to_c4{kC4, 0, 0, 0x3, 0x01};
  const Cell up{0, 0, 0, 0x1, 0x08};
  const Case cases[] = {
      {"FastTracker v2.00", kTracker, to_d4, down, {64, 256, 256, 256}},
      {"OpenMPT 1.30.00.40", kTracker, to_d4, down, {64, 256, 256, 256}},
      {"OpenMPT 1.29.00.00", kTracker, to_d4, down, {64, 72, 80, 88}},
      {"FastTracker v2.00", PLAYER_16BIT, to_d4, down, {64, 72, 80, 88}},
      {"FastTracker v2.00", kTracker, to_c4, up, {192, 192, 192, 192}},
      {"OpenMPT 1.29.00.00", kTracker, to_c4, up, {192, 184, 176, 168}},
  };
  for (const Case& c : cases) {
    xmw::Module m = OnePattern(4, {Cell{kC4, 1}, c.row1, c.row2, Cell{0, 0, 0, 0x3, 0x01}}, 4);
    m.tracker = c.tracker;
    LoadSong(m, c.options);
    RunTicks(12);
    EXPECT_EQ(TraceTicks(4, [](const ChannelRecord& ch) { return ch.pitch - kPitchC4; }),
              c.expected)
        << c.tracker << " " << c.options;
  }
}

// Linear frequencies as FastTracker 2 computes them: a 16.16 step at the mixing rate that
// loses an octave's worth of precision each octave down, so C-1 plays at 1045.03 Hz instead of
// 1045.375 (C-4 at 8362.96 Hz), and a pitch slid below the lowest note's period (9216) plays
// at 0 Hz; OpenMPT's modules keep the exact frequency. In 1/256 Hz.
TEST(TrackerProfile, LinearFrequencies) {
  struct Case {
    const char* tracker;
    std::int64_t pitch;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {"FastTracker v2.00", kPitchC4, 2140917},    {"FastTracker v2.00", 12 * 128, 267528},
      {"FastTracker v2.00", 12 * 128 + 8, 268562}, {"OpenMPT 1.31.06.00", 12 * 128, 267616},
      {"OpenMPT 1.31.06.00", kPitchC4, 2140928},   {"FastTracker v2.00", -4056, 0},
  };
  for (const Case& c : cases) {
    xmw::Module m = OnePattern(4, {Cell{kC4, 1}});
    m.tracker = c.tracker;
    LoadSong(m, kTracker);
    EXPECT_EQ(TestModule().pitches->frequency(c.pitch, TestSong().mixing_rate), c.expected)
        << c.tracker << " " << c.pitch;
  }
}

// FastTracker 2's Amiga periods: ProTracker's periods at 1/8 semitones (G-4 is 1140, not
// 1712 x 2^(-7/12) = 1143), the 1/16 steps between them their neighbours' mean (C-4 -1/16 is
// 1718), octaves halved to the nearer period (B-6 227, G-7 142); OpenMPT's modules keep the
// rounded exponential. Arpeggio 037 on C-4 (speed 3; FastTracker 2's files step it +7 before
// +3), one period a tick, then the frequencies in 1/256 Hz at 44100 Hz. Test case: roadblas.xm
// (FastTracker 2, Amiga frequencies).
TEST(TrackerProfile, AmigaPeriods) {
  struct Case {
    const char* tracker;
    std::int8_t finetune;
    std::vector<std::int64_t> expected;
  };
  const Case cases[] = {
      {"FastTracker v2.00", 0, {1712, 1140, 1440}},
      {"FastTracker v2.00", 16, {1700, 1134, 1430}},
      {"OpenMPT 1.31.06.00", 0, {1712, 1440, 1143}},
  };
  for (const Case& c : cases) {
    xmw::Sample sample = PlainSample();
    sample.finetune = c.finetune;
    xmw::Module m = OnePattern(4, {Cell{kC4, 1, 0, 0x0, 0x37}}, /*speed=*/3);
    m.tracker = c.tracker;
    m.flags = 0;
    m.instruments = {PlainInstrument(sample)};
    LoadSong(m, kTracker);
    EXPECT_EQ(TraceTicks(3,
                         [](const ChannelRecord& ch) {
                           return 32000 - (ch.pitch + ch.effect_pitch_offset) / 2;
                         }),
              c.expected)
        << c.tracker << " " << int{c.finetune};
  }

  struct Period {
    std::int32_t note;
    std::int32_t finetune;
    std::int32_t period;
  };
  const Period periods[] = {
      {48, 0, 1712},  {48, -8, 1718}, {48, -128, 1814}, {51, 16, 1430},
      {5, 16, 20352}, {-1, 0, 29024}, {0, 0, 27392},    {76, 0, 339},
      {83, 0, 227},   {91, 0, 142},   {95, 127, 107},
  };
  xmw::Module m = OnePattern(4, {Cell{kC4, 1}});
  m.tracker = "FastTracker v2.00";
  m.flags = 0;
  LoadSong(m, kTracker);
  for (const Period& p : periods) {
    EXPECT_EQ(TestModule().pitches->note_pitch(p.note, p.finetune), 2 * (32000 - p.period))
        << p.note << " " << p.finetune;
  }
  // The Amiga clock over the period as a 16.16 step at 44100 Hz, its fraction cut.
  EXPECT_EQ(TestModule().pitches->frequency(2 * (32000 - 1712), TestSong().mixing_rate), 2140917u);
  EXPECT_EQ(TestModule().pitches->frequency(2 * (32000 - 1140), TestSong().mixing_rate), 3214993u);
}

// Sine vibrato moves by whole periods (2 pitch units), as FastTracker 2 plays it: ProTracker's
// half sine (255 x sin rounded down: 97, 180, 235, 253 where a rounded sine has 98, 180, 236,
// 254) times depth / 32, rounded down, on both scales. Speed 4 then 15, depth 15, one offset a
// tick from the row tick on (it and the tick after it read phase 0). Test case: roadblas.xm
// (vibrato on FastTracker 2's Amiga scale).
TEST(TrackerProfile, VibratoWholePeriods) {
  struct Case {
    std::uint16_t flags;
    std::uint8_t param;
    std::vector<std::int64_t> expected;
  };
  const Case cases[] = {
      {0, 0x4F, {0, 0, -90, -168, -220}},
      {0, 0xFF, {0, 0, -236, -44, 228}},
      {xm::kFlagLinearFrequencies, 0xFF, {0, 0, -236, -44, 228}},
  };
  for (const Case& c : cases) {
    xmw::Module m =
        OnePattern(4, {Cell{kC4, 1, 0, 0x4, c.param}, Cell{0, 0, 0, 0x4, 0x00}}, /*speed=*/4);
    m.tracker = "FastTracker v2.00";
    m.flags = c.flags;
    LoadSong(m, kTracker);
    EXPECT_EQ(TraceTicks(5, [](const ChannelRecord& ch) { return ch.effect_pitch_offset; }),
              c.expected)
        << c.flags << " " << int{c.param};
  }
}

}  // namespace
}  // namespace replayer_test
