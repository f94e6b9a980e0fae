// Song settings, order tables, the module name and the unpacking of pattern cells.
#include <cstring>

#include "loader_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Flags shorthand for the expectations below.
constexpr std::uint8_t N = CELL_HAS_NOTE;
constexpr std::uint8_t T = CELL_TRIGGER;
constexpr std::uint8_t V = CELL_HAS_VOLUME;
constexpr std::uint8_t VE = CELL_HAS_VOL_EFFECT;
constexpr std::uint8_t E = CELL_HAS_EFFECT;

// One packed cell and what it must unpack to; the value fields are compared only under the flag
// that covers them, so the fields of unflagged parts are left 0 in the table.
struct CellCase {
  const char* name;
  Bytes packed;        // one cell, XM-packed
  std::uint8_t flags;  // expected cell_flags
  std::uint8_t note, instrument, volume, vol_effect, vol_param, effect, param;  // when flagged
};

class PatternCellTest : public LoaderTest {};

TEST_F(PatternCellTest, UnpacksEachCase) {
  // Notes and instruments are stored one lower (0x31 = 49 gives 48, instrument 5 gives 4); a key
  // off (97) becomes 96 without a trigger and skips its instrument byte. An instrument without a
  // volume byte sets CELL_HAS_VOLUME with 0xFF. Volume bytes 0x10 to 0x50 give 0 to 64, and 0x63,
  // 0x7F, 0xB5 and 0xF5 become volume effects A, A, 4 and 3. Effects 3 and 5 and a volume-column 3
  // clear the trigger; when both columns hold the same effect, the effect column's parameter goes
  // into the volume-effect fields.
  const CellCase cases[] = {
      {"full cell", {0x31, 0x02, 0x30, 0x0C, 0x20}, N | T | V | E, 48, 1, 0x20, 0, 0, 0x0C, 0x20},
      {"note only", {0x81, 0x01}, N | T, 0, 0xFF, 0, 0, 0, 0, 0},
      {"note 96", {0x81, 96}, N | T, 95, 0xFF, 0, 0, 0, 0, 0},
      {"note with instrument", {0x83, 0x19, 0x05}, N | T | V, 24, 4, 0xFF, 0, 0, 0, 0},
      {"key off skips its instrument", {0x83, 97, 0x05}, N, 96, 0, 0, 0, 0, 0, 0},
      {"key off keeps its volume", {0x85, 97, 0x30}, N | V, 96, 0, 0x20, 0, 0, 0, 0},
      {"instrument without note", {0x82, 0x03}, V, 0, 0, 0xFF, 0, 0, 0, 0},
      {"note 0 with instrument", {0x83, 0x00, 0x03}, V, 0, 0, 0xFF, 0, 0, 0, 0},
      {"note 98 with instrument", {0x83, 98, 0x03}, V, 0, 0, 0xFF, 0, 0, 0, 0},
      {"instrument 0 is none", {0x83, 0x10, 0x00}, N | T, 15, 0xFF, 0, 0, 0, 0, 0},
      {"volume 0x10", {0x84, 0x10}, V, 0, 0, 0, 0, 0, 0, 0},
      {"volume 0x50", {0x84, 0x50}, V, 0, 0, 64, 0, 0, 0, 0},
      {"volume replaces default", {0x87, 0x20, 0x01, 0x28}, N | T | V, 31, 0, 0x18, 0, 0, 0, 0},
      {"volume byte 0x05 ignored", {0x84, 0x05}, 0, 0, 0, 0, 0, 0, 0, 0},
      {"volume byte 0x55 ignored", {0x84, 0x55}, 0, 0, 0, 0, 0, 0, 0, 0},
      {"volume byte 0xA3 dropped", {0x84, 0xA3}, 0, 0, 0, 0, 0, 0, 0, 0},
      {"volume slide up", {0x84, 0x7F}, VE, 0, 0, 0, 0x0A, 0xF0, 0, 0},
      {"volume vibrato", {0x84, 0xB5}, VE, 0, 0, 0, 0x04, 0x05, 0, 0},
      {"volume tone porta clears trigger",
       {0x85, 0x31, 0xF5},
       N | VE,
       48,
       0xFF,
       0,
       0x03,
       0x50,
       0,
       0},
      {"tone porta in both columns",
       {0x9D, 0x31, 0xF5, 0x03, 0x12},
       N | VE,
       48,
       0xFF,
       0,
       0x03,
       0x12,
       0,
       0},
      {"vibrato in both columns", {0x9C, 0xB5, 0x04, 0x37}, VE, 0, 0, 0, 0x04, 0x37, 0, 0},
      {"volume slide and different effect",
       {0x9C, 0x63, 0x0C, 0x10},
       VE | E,
       0,
       0,
       0,
       0x0A,
       0x03,
       0x0C,
       0x10},
      {"effect 3 clears trigger", {0x99, 0x31, 0x03, 0x08}, N | E, 48, 0xFF, 0, 0, 0, 0x03, 0x08},
      {"effect 5 clears trigger", {0x99, 0x31, 0x05, 0x02}, N | E, 48, 0xFF, 0, 0, 0, 0x05, 0x02},
      {"effect 0 param 0 stores nothing", {0x98, 0x00, 0x00}, 0, 0, 0, 0, 0, 0, 0, 0},
      {"effect 0 with param is arpeggio", {0x90, 0x37}, E, 0, 0, 0, 0, 0, 0x00, 0x37},
      {"effect without param byte", {0x88, 0x0F}, E, 0, 0, 0, 0, 0, 0x0E, 0x00},
      {"extended effect", {0x98, 0x0E, 0xD3}, E, 0, 0, 0, 0, 0, 0x22, 0x03},
      {"ignored extended effect", {0x98, 0x0E, 0x42}, 0, 0, 0, 0, 0, 0, 0, 0},
      {"effect beyond X", {0x98, 0x22, 0x01}, 0, 0, 0, 0, 0, 0, 0, 0},
      {"empty mask", {0x80}, 0, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const CellCase& c : cases) {
    SCOPED_TRACE(c.name);
    xmw::Module m;
    m.channels = 2;
    // Two channels of one row: the cell under test is channel 0 and the known cell is channel 1.
    m.patterns[0].rows = 1;
    // The cell under test, then a known cell that shows every byte of the first was consumed.
    Bytes raw = c.packed;
    // 0x81 0x0D is a mask with only the note bit and note 13, which unpacks to 12; if the first
    // cell left a byte unread, that byte would be taken as the second cell's mask instead.
    raw.insert(raw.end(), {0x81, 0x0D});
    m.patterns[0].raw = raw;
    ASSERT_EQ(Load(m), PLAYER_OK) << TestRefusal();
    const PatternCell& cell = TestModule().order_patterns[0][0];
    EXPECT_EQ(cell.cell_flags, c.flags);
    // Only the flagged parts are compared; whatever the loader leaves in unflagged fields goes
    // unchecked.
    if (c.flags & N) {
      EXPECT_EQ(cell.note, c.note);
    }
    if (c.flags & T) {
      EXPECT_EQ(cell.instrument, c.instrument);
    }
    if (c.flags & V) {
      EXPECT_EQ(cell.volume, c.volume);
    }
    if (c.flags & VE) {
      EXPECT_EQ(cell.vol_effect, c.vol_effect);
      EXPECT_EQ(cell.vol_param, c.vol_param);
    }
    if (c.flags & E) {
      EXPECT_EQ(cell.effect, c.effect);
      EXPECT_EQ(cell.param, c.param);
    }
    const PatternCell& next = TestModule().order_patterns[0][1];
    EXPECT_EQ(next.cell_flags, N | T);
    EXPECT_EQ(next.note, 12);
  }
}

TEST_F(LoaderTest, SongSettingsAndOrderTables) {
  xmw::Module m;
  m.channels = 3;
  m.speed = 3;
  m.restart = 1;
  m.orders = {2, 0, 1, 2};
  m.patterns.resize(3);
  m.patterns[0].rows = 64;
  m.patterns[1].rows = 256;
  m.patterns[2].rows = 5;
  m.patterns[2].cells.resize(15);
  m.patterns[2].cells[14] = {0x0D, 0, 0, 0, 0};  // row 4, channel 2
  ASSERT_EQ(Load(m), PLAYER_OK) << TestRefusal();
  EXPECT_TRUE(TestPlayer().sixteen_bit);
  EXPECT_FALSE(TestSong().stereo);
  EXPECT_EQ(TestSong().mixing_rate, 44100u);
  // 882 = 44100 × 5 / (2 × 125): one tick at 125 BPM, and the mono mix buffer holds exactly one
  // tick.
  EXPECT_EQ(TestSong().samples_per_tick, 882u);
  EXPECT_EQ(TestPlayer().mix_buffer.size(), 882u);
  // The song length is the 4 entries of the order table.
  EXPECT_EQ(TestModule().song_length, 4);
  EXPECT_EQ(TestModule().restart_position, 1);
  EXPECT_EQ(TestSong().speed, 3);
  EXPECT_EQ(TestModule().channel_count, 3u);
  EXPECT_EQ(TestSong().global_volume, 64);
  EXPECT_EQ(TestSong().volume_scale, 7u);
  // Patterns lie back to back in file order; a 256-row pattern's count is held as 0.
  const PatternCell* block = TestModule().pattern_block;
  // Pattern 2 starts after pattern 0's 64 rows and pattern 1's 256 rows of 3 channels each,
  // although the order table names it first.
  EXPECT_EQ(TestModule().order_patterns[0], block + (64 + 256) * 3);
  EXPECT_EQ(TestModule().order_patterns[1], block);
  EXPECT_EQ(TestModule().order_patterns[2], block + 64 * 3);
  EXPECT_EQ(TestModule().order_patterns[3], TestModule().order_patterns[0]);
  // Row counts per order entry, whose patterns are 2, 0, 1 and 2.
  const std::uint8_t rows[] = {5, 64, 0, 5};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(TestModule().order_rows[i], rows[i]) << "order " << i;
  // Cell 14 of pattern 2 is the note 0x0D written above, stored one lower.
  EXPECT_EQ(TestModule().order_patterns[0][14].note, 12);
}

TEST_F(LoaderTest, SamplesPerTickFollowsRateAndBpm) {
  xmw::Module m;
  m.bpm = 0x17D;  // only the low byte counts: 125
  ASSERT_EQ(Load(m), PLAYER_OK);
  EXPECT_EQ(TestSong().samples_per_tick, 882u);
  m.bpm = 32;
  const Bytes bytes = xmw::WriteXm(m);
  // A second load straight through LoadModule, so that the rate and output options can change.
  ASSERT_EQ(KeepLoad(LoadModule(bytes.data(), static_cast<std::uint32_t>(bytes.size()), nullptr,
                                22050, PLAYER_STEREO, 7)),
            PLAYER_OK);
  // 22050 × 5 / (2 × 32) = 1722 in integer arithmetic.
  EXPECT_EQ(TestSong().samples_per_tick, 22050u * 5 / 64);
  EXPECT_TRUE(TestSong().stereo);
  // Without PLAYER_16BIT the output is 8-bit; PLAYER_STEREO alone turns stereo on.
  EXPECT_FALSE(TestPlayer().sixteen_bit);
}

TEST_F(LoaderTest, PackedSizeZeroIsAnEmptyPattern) {
  xmw::Module m;
  m.channels = 2;
  m.patterns.resize(2);
  m.patterns[0].rows = 4;
  // An empty raw block is written with packed size 0, which must give four empty rows rather than
  // a refusal.
  m.patterns[0].raw = Bytes{};
  m.patterns[1].rows = 1;
  m.patterns[1].cells = {{0x31, 0, 0, 0, 0}};
  m.orders = {0, 1};
  ASSERT_EQ(Load(m), PLAYER_OK) << TestRefusal();
  // 4 rows × 2 channels = 8 cells, all without flags.
  for (int c = 0; c < 8; ++c) EXPECT_EQ(TestModule().order_patterns[0][c].cell_flags, 0) << c;
  // The next pattern is still found: 0x31 = 49 unpacks to 48.
  EXPECT_EQ(TestModule().order_patterns[1][0].note, 48);
}

TEST_F(LoaderTest, ModuleName) {
  const struct {
    const char* stored;
    const char* expected;
  } cases[] = {
      {"four", "four"},
      {"a name with blanks", "a name with blanks"},
      {"", " "},  // twenty blanks: the first one stays
      {"exactly twenty chars", "exactly twenty chars"},
  };
  for (const auto& c : cases) {
    xmw::Module m;
    m.name = c.stored;
    char name[21];
    // Filling the buffer with 'x' exposes both a missing terminator and any byte the loader left
    // unset.
    std::memset(name, 'x', sizeof name);
    // Only PLAYER_KEEP_MODULE, with the buffer passed as the name to fill.
    ASSERT_EQ(Load(xmw::WriteXm(m), PLAYER_KEEP_MODULE, name), PLAYER_OK);
    EXPECT_STREQ(name, c.expected);
    EXPECT_EQ(name[20], 0);
  }
}

TEST_F(LoaderTest, SecondLoadReleasesTheFirst) {
  xmw::Module m = OneSampleModule({1, 2, 3});
  ASSERT_EQ(Load(m), PLAYER_OK);
  // A weak pointer watches the module without keeping it alive.
  const std::weak_ptr<const Module> first = TestPlayer().module;
  ASSERT_EQ(Load(m), PLAYER_OK);  // the leak checker sees a block left behind
  // The second load has let go of the first module.
  EXPECT_TRUE(first.expired());
  const std::weak_ptr<const Module> second = TestPlayer().module;
  // LastLoad still holds the second module after the load; clearing it must release the last
  // owner.
  music_test::LastLoad() = {};
  EXPECT_TRUE(second.expired());
}

}  // namespace
