// Song flow: the first tick, order wrap, pattern breaks, speed changes and note delays.
#include "replayer_fixture.h"

namespace replayer_test {
namespace {

using xmw::Cell;

TEST(ReplayerFlow, FirstTickPlaysRowZeroOfOrderZero) {
  xmw::Module m = OnePattern(4, {Cell{kC4, 1}});
  m.orders = {0, 0};
  LoadSong(m);
  ReplayerTick(TestSong());
  const ChannelRecord& ch = TestSong().channels[0];
  EXPECT_EQ(TestSong().order_position, 0);
  EXPECT_EQ(NextRow(), 1u);
  EXPECT_EQ(TestSong().rows_left, 4);
  EXPECT_EQ(TestSong().tick_countdown, 6);
  EXPECT_TRUE(Playing(ch));
  EXPECT_EQ(ch.pitch, kPitchC4);
  EXPECT_EQ(ch.volume, 64);  // the sample's default volume, from the instrument number
}

TEST(ReplayerFlow, SongWrapsToRestartPositionForEver) {
  xmw::Module m = OnePattern(1, {}, /*speed=*/1);
  m.patterns = {xmw::Pattern{1, {}, {}}, xmw::Pattern{2, {}, {}}, xmw::Pattern{1, {}, {}}};
  m.orders = {0, 1, 2};
  m.restart = 1;
  LoadSong(m);
  const std::vector<std::int64_t> orders =
      TraceTicks(10, [](const ChannelRecord&) { return TestSong().order_position; });
  EXPECT_EQ(orders, (std::vector<std::int64_t>{0, 1, 1, 2, 1, 1, 2, 1, 1, 2}));
}

TEST(ReplayerFlow, TwoHundredFiftySixRowPatternPlaysAllItsRows) {
  xmw::Module m = OnePattern(256, {}, 1);
  m.orders = {0, 0};
  LoadSong(m);
  RunTicks(256);
  EXPECT_EQ(TestSong().order_position, 0);
  EXPECT_EQ(NextRow(), 256u);
  ReplayerTick(TestSong());
  EXPECT_EQ(TestSong().order_position, 1);
  EXPECT_EQ(NextRow(), 1u);
}

// Pattern breaks in row 0 of order 0 (two channels); orders 0, 1, 2 play patterns 0, 1, 2.
struct BreakCase {
  const char* name;
  std::uint16_t target_rows;  // rows of pattern 1
  Cell first;                 // channel 0's cell
  Cell second;                // channel 1's cell
  int order;                  // order position after the row tick
  std::uint32_t next_row;     // row the next row tick reads
  int rows_left;              // rows_left after the row tick
};

class PatternBreak : public ::testing::TestWithParam<BreakCase> {};

TEST_P(PatternBreak, MovesToRowOfNextOrder) {
  const BreakCase& c = GetParam();
  xmw::Module m;
  m.channels = 2;
  m.speed = 1;
  m.patterns = {xmw::Pattern{4, {c.first, c.second}, {}}, xmw::Pattern{c.target_rows, {}, {}},
                xmw::Pattern{4, {}, {}}};
  m.orders = {0, 1, 2};
  m.instruments = {PlainInstrument()};
  LoadSong(m);
  ReplayerTick(TestSong());
  EXPECT_EQ(TestSong().order_position, c.order);
  EXPECT_EQ(NextRow(), c.next_row);
  EXPECT_EQ(TestSong().rows_left, c.rows_left);
}

INSTANTIATE_TEST_SUITE_P(
    ReplayerFlow, PatternBreak,
    ::testing::Values(
        // Deliberate: the parameter is binary, D10 is row 16 (rows_left = n + 1 - r).
        BreakCase{"BinaryRow", 32, Cell{0, 0, 0, 0x0D, 0x10}, Cell{}, 1, 16, 17},
        BreakCase{"RowZero", 32, Cell{0, 0, 0, 0x0D, 0x00}, Cell{}, 1, 0, 33},
        BreakCase{"RowPastEndBecomesZero", 32, Cell{0, 0, 0, 0x0D, 0x20}, Cell{}, 1, 0, 33},
        BreakCase{"LastRow", 32, Cell{0, 0, 0, 0x0D, 0x1F}, Cell{}, 1, 31, 2},
        // Two breaks in one row advance once; the later channel sets the row.
        BreakCase{"TwoBreaksInOneRow", 32, Cell{0, 0, 0, 0x0D, 0x05}, Cell{0, 0, 0, 0x0D, 0x03}, 1,
                  3, 30},
        // A 256-row pattern holds 0 rows: any break goes to its row 0 with one row left.
        BreakCase{"IntoTwoHundredFiftySixRows", 256, Cell{0, 0, 0, 0x0D, 0x05}, Cell{}, 1, 0, 1}),
    [](const ::testing::TestParamInfo<BreakCase>& info) { return info.param.name; });

// Deliberate: with one row left the next row tick already moves on, so the pattern is skipped.
TEST(ReplayerFlow, BreakIntoTwoHundredFiftySixRowsMovesOnAtTheNextRow) {
  xmw::Module m = OnePattern(4, {Cell{0, 0, 0, 0x0D, 0x05}}, 1);
  m.patterns.push_back(xmw::Pattern{256, {}, {}});
  m.patterns.push_back(xmw::Pattern{4, {}, {}});
  m.orders = {0, 1, 2};
  LoadSong(m);
  ReplayerTick(TestSong());  // the break
  EXPECT_EQ(TestSong().order_position, 1);
  ReplayerTick(TestSong());
  EXPECT_EQ(TestSong().order_position, 2);
  EXPECT_EQ(NextRow(), 1u);
}

TEST(ReplayerFlow, BreakOnLastOrderContinuesAtRestartPosition) {
  xmw::Module m = OnePattern(2, {}, 1);
  m.patterns.push_back(xmw::Pattern{4, {Cell{0, 0, 0, 0x0D, 0x02}}, {}});
  m.orders = {0, 0, 1};
  m.restart = 1;
  LoadSong(m);
  RunTicks(5);  // orders 0 and 1 (two rows each), then the break in order 2
  EXPECT_EQ(TestSong().order_position, 1);
  EXPECT_EQ(NextRow(), 0u);  // row 2 is past pattern 0's two rows
}

// Fxx on row 0 (speed 6): how many ticks row 0 lasts.
struct SpeedCase {
  std::uint8_t param;
  int ticks_per_row;
};

class SetSpeed : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(SetSpeed, RowLastsTicks) {
  const SpeedCase& c = GetParam();
  LoadSong(OnePattern(4, {Cell{0, 0, 0, 0x0F, c.param}}, 6));
  RunTicks(c.ticks_per_row);
  EXPECT_EQ(NextRow(), 1u) << "row 0 ended early";
  ReplayerTick(TestSong());
  EXPECT_EQ(NextRow(), 2u) << "row 0 lasted longer";
}

INSTANTIATE_TEST_SUITE_P(ReplayerFlow, SetSpeed,
                         ::testing::Values(SpeedCase{0x00, 256},  // the 8-bit countdown wraps
                                           SpeedCase{0x01, 1}, SpeedCase{0x03, 3},
                                           SpeedCase{0x1F, 31}, SpeedCase{0x20, 6},  // BPM: ignored
                                           SpeedCase{0xFF, 6}),
                         [](const ::testing::TestParamInfo<SpeedCase>& info) {
                           return std::string("F").append(std::to_string(info.param.param));
                         });

// EDx with a note on row 0 (speed 6): whether the channel plays on each of the first 8 ticks.
struct DelayCase {
  std::uint8_t ticks;
  std::vector<std::int64_t> playing;
};

class NoteDelay : public ::testing::TestWithParam<DelayCase> {};

TEST_P(NoteDelay, TriggersOnItsTick) {
  const DelayCase& c = GetParam();
  LoadSong(OnePattern(4, {Cell{kC4, 1, 0, 0x0E, static_cast<std::uint8_t>(0xD0 | c.ticks)}}));
  EXPECT_EQ(TraceTicks(8, Playing), c.playing);
}

INSTANTIATE_TEST_SUITE_P(ReplayerFlow, NoteDelay,
                         ::testing::Values(DelayCase{0, {1, 1, 1, 1, 1, 1, 1, 1}},
                                           DelayCase{2, {0, 0, 1, 1, 1, 1, 1, 1}},
                                           DelayCase{5, {0, 0, 0, 0, 0, 1, 1, 1}},
                                           // Beyond the row: the next row tick drops it.
                                           DelayCase{6, {0, 0, 0, 0, 0, 0, 0, 0}},
                                           DelayCase{15, {0, 0, 0, 0, 0, 0, 0, 0}}),
                         [](const ::testing::TestParamInfo<DelayCase>& info) {
                           return std::string("ED").append(std::to_string(info.param.ticks));
                         });

TEST(ReplayerFlow, DelayedVolumeWaitsOnlyOnAPlayingChannel) {
  // Channel 0 plays a note from row 0, channel 1 is silent; row 1 gives both volume 16 with ED3.
  const Cell volume_delay{0, 0, 0x20, 0x0E, 0xD3};
  xmw::Module m = OnePattern(4, {Cell{kC4, 1}, Cell{}, volume_delay, volume_delay}, 6, 2);
  LoadSong(m);
  RunTicks(6);
  const auto volumes = [] {
    return std::vector<std::int64_t>{TestSong().channels[0].volume, TestSong().channels[1].volume};
  };
  ReplayerTick(TestSong());
  EXPECT_EQ(volumes(), (std::vector<std::int64_t>{64, 16}));
  RunTicks(2);
  EXPECT_EQ(volumes(), (std::vector<std::int64_t>{64, 16}));
  ReplayerTick(TestSong());
  EXPECT_EQ(volumes(), (std::vector<std::int64_t>{16, 16}));
}

}  // namespace
}  // namespace replayer_test
