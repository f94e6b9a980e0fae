// Pitch table and waveform rows, and the translation of XM commands into effect codes.
#include <gtest/gtest.h>

#include "music/effect_tables.h"
#include "music/module.h"
#include "sound/player.h"

namespace {

// Builds the pitch and waveform tables once for the suite, before any test reads Tables().
class TablesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { BuildPitchTables(); }
};

TEST_F(TablesTest, PitchTableRows) {
  // 128 indices make a semitone and 1536 an octave. 6144 is 8363 Hz, 6272 is 8363 * 2^(1/12) =
  // 8860, 7680 doubles to 16726, and 12288 is 16 times, 133808.
  const struct {
    std::uint32_t index;
    std::uint32_t hz;
  } rows[] = {{0, 522},     {1, 522},     {128, 553},    {1536, 1045},    {6144, 8363},
              {6145, 8366}, {6272, 8860}, {7680, 16726}, {12288, 133808}, {15487, 566802}};
  for (const auto& row : rows) {
    EXPECT_EQ(Tables().pitch_table[row.index], row.hz) << "pitch index " << row.index;
  }
  // ASSERT stops at the first fall, so only that one index is reported and none after it.
  for (std::uint32_t p = 1; p < PITCH_TABLE_SIZE; ++p) {
    ASSERT_LE(Tables().pitch_table[p - 1], Tables().pitch_table[p]) << "table falls at " << p;
  }
}

TEST_F(TablesTest, WaveformRows) {
  // Each row has 256 entries with amplitude 255. Sine is round(255 * sin(2 pi k / 256)), so k = 4
  // gives 24.99, which rounds to 25. Square is 255 and then -255. Ramp down is -2k up to 127, then
  // 511 - 2k (255 at 128, 1 at 255), and ramp up is its negation.
  const struct {
    std::uint32_t wave;
    std::uint32_t k;
    std::int32_t value;
  } rows[] = {
      {WAVE_SINE, 0, 0},         {WAVE_SINE, 1, 6},           {WAVE_SINE, 2, 13},
      {WAVE_SINE, 3, 19},        {WAVE_SINE, 4, 25},          {WAVE_SINE, 62, 255},
      {WAVE_SINE, 64, 255},      {WAVE_SINE, 66, 255},        {WAVE_SINE, 61, 254},
      {WAVE_SINE, 128, 0},       {WAVE_SINE, 190, -255},      {WAVE_SINE, 192, -255},
      {WAVE_SINE, 194, -255},    {WAVE_SQUARE, 0, 255},       {WAVE_SQUARE, 127, 255},
      {WAVE_SQUARE, 128, -255},  {WAVE_SQUARE, 255, -255},    {WAVE_RAMP_DOWN, 0, 0},
      {WAVE_RAMP_DOWN, 1, -2},   {WAVE_RAMP_DOWN, 127, -254}, {WAVE_RAMP_DOWN, 128, 255},
      {WAVE_RAMP_DOWN, 255, 1},  {WAVE_RAMP_UP, 1, 2},        {WAVE_RAMP_UP, 127, 254},
      {WAVE_RAMP_UP, 128, -255}, {WAVE_RAMP_UP, 255, -1},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(Tables().waveforms[row.wave][row.k], row.value)
        << "waveform " << row.wave << " entry " << row.k;
  }
}

TEST(EffectTables, EffectColumn) {
  // Effects 1, 3, 5, 9, A, C and D keep their code and parameter, B is dropped, F becomes 0x0E and
  // G becomes 0x0F. Of the E commands only E1, E2, EA, EB and ED are kept, as 0x15 plus the
  // subcommand with the low nibble as parameter, so EA4 gives 0x1F, 4.
  const struct {
    std::uint8_t type;
    std::uint8_t param;
    bool kept;
    std::uint8_t code;
    std::uint8_t out_param;
  } cases[] = {
      {0x00, 0x00, false, 0, 0},       // empty effect column
      {0x00, 0x37, true, 0x00, 0x37},  // arpeggio
      {0x01, 0x10, true, 0x01, 0x10}, {0x03, 0x08, true, 0x03, 0x08},
      {0x05, 0x0F, true, 0x05, 0x0F}, {0x09, 0x80, true, 0x09, 0x80},
      {0x0A, 0x40, true, 0x0A, 0x40}, {0x0B, 0x02, false, 0, 0},  // position jump ignored
      {0x0C, 0x40, true, 0x0C, 0x40}, {0x0D, 0x10, true, 0x0D, 0x10},
      {0x0F, 0x00, true, 0x0E, 0x00}, {0x0F, 0x03, true, 0x0E, 0x03},
      {0x0F, 0x7D, true, 0x0E, 0x7D},  // BPM values pass through; the replayer ignores them
      {0x10, 0x20, true, 0x0F, 0x20}, {0x11, 0x01, false, 0, 0},  // H..W ignored
      {0x14, 0x00, false, 0, 0},      {0x20, 0x11, false, 0, 0},
      {0x21, 0x15, true, 0x15, 0x15}, {0x22, 0x01, false, 0, 0},  // beyond X
      {0xFF, 0xFF, false, 0, 0},      {0x0E, 0x05, false, 0, 0},  // E0
      {0x0E, 0x15, true, 0x16, 0x05}, {0x0E, 0x2F, true, 0x17, 0x0F},
      {0x0E, 0x31, false, 0, 0},      {0x0E, 0x42, false, 0, 0},  // E4 vibrato waveform
      {0x0E, 0x53, false, 0, 0},      {0x0E, 0x61, false, 0, 0},
      {0x0E, 0x72, false, 0, 0},      {0x0E, 0x88, false, 0, 0},
      {0x0E, 0x93, false, 0, 0},      {0x0E, 0xA4, true, 0x1F, 0x04},
      {0x0E, 0xB2, true, 0x20, 0x02}, {0x0E, 0xC3, false, 0, 0},
      {0x0E, 0xD0, true, 0x22, 0x00}, {0x0E, 0xD3, true, 0x22, 0x03},
      {0x0E, 0xE1, false, 0, 0},      {0x0E, 0xF1, false, 0, 0},
  };
  for (const auto& c : cases) {
    // 0xEE marks the outputs before the call, and they are checked only for kept commands.
    std::uint8_t code = 0xEE;
    std::uint8_t param = 0xEE;
    EXPECT_EQ(TranslateEffect(c.type, c.param, &code, &param), c.kept)
        << std::hex << "effect " << int{c.type} << " " << int{c.param};
    if (c.kept) {
      EXPECT_EQ(code, c.code) << std::hex << "effect " << int{c.type} << " " << int{c.param};
      EXPECT_EQ(param, c.out_param) << std::hex << "effect " << int{c.type} << " " << int{c.param};
    }
  }
}

TEST(EffectTables, VolumeColumn) {
  // A byte such as 0x50 sets a volume and is no command. 6x and 7x become slide 0x0A, with x for
  // down or x << 4 for up. 8x and 9x take EB's and EA's codes, and Bx is 0x04. Cx and Fx put x <<
  // 4 into panning 0x08 and tone portamento 0x03. Ax, Dx and Ex are dropped.
  const struct {
    std::uint8_t v;
    bool kept;
    std::uint8_t code;
    std::uint8_t param;
  } cases[] = {
      {0x60, true, 0x0A, 0x00}, {0x6F, true, 0x0A, 0x0F},  // slide down: x
      {0x7F, true, 0x0A, 0xF0}, {0x71, true, 0x0A, 0x10},  // slide up: x << 4
      {0x83, true, 0x20, 0x03}, {0x9E, true, 0x1F, 0x0E},  // fine slides
      {0xA3, false, 0, 0},                                 // set vibrato speed: dropped
      {0xB5, true, 0x04, 0x05},                            // vibrato depth 5
      {0xC8, true, 0x08, 0x80},                            // panning
      {0xD3, false, 0, 0},      {0xE3, false, 0, 0},       // panning slides: dropped
      {0xF5, true, 0x03, 0x50}, {0xFF, true, 0x03, 0xF0},  // tone portamento
      {0x50, false, 0, 0},                                 // a volume, not a command
  };
  for (const auto& c : cases) {
    std::uint8_t code = 0xEE;
    std::uint8_t param = 0xEE;
    EXPECT_EQ(TranslateVolumeCommand(c.v, &code, &param), c.kept) << std::hex << int{c.v};
    if (c.kept) {
      EXPECT_EQ(code, c.code) << std::hex << "volume byte " << int{c.v};
      EXPECT_EQ(param, c.param) << std::hex << "volume byte " << int{c.v};
    }
  }
}

}  // namespace
