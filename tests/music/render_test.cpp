// RenderFrames: ticks between chunks, silence, the 16- and 8-bit conversions.
#include "music/render.h"

#include <vector>

#include "replayer_fixture.h"
#include "test_player.h"

namespace replayer_test {
namespace {

using xmw::Cell;

// A 16-bit looped sample holding one value.
xmw::Instrument ConstantInstrument(std::int16_t value) {
  xmw::Sample s;
  s.sixteen_bit = true;
  s.data.assign(64, value);
  s.loop_type = 1;
  s.loop_length = 64;
  return PlainInstrument(s);
}

// Loads `channels` channels that all start a constant sample on row 0, and plays the first
// tick as the sound output does before its first fill.
void LoadConstant(std::int16_t value, std::uint16_t channels, std::uint32_t options) {
  std::vector<Cell> cells(channels, Cell{kC4, 1});
  xmw::Module m = OnePattern(64, cells, 6, channels);
  m.instruments = {ConstantInstrument(value)};
  LoadSong(m, options);
  StartRender(TestPlayer());
}

TEST(Render, FiftyTicksPerSecondAt882FramesPerTick) {
  LoadSong(OnePattern(64, {}, /*speed=*/1));
  StartRender(TestPlayer());
  EXPECT_EQ(TestSong().samples_per_tick, 882u);
  std::vector<std::int16_t> out(44100);
  RenderFrames(TestPlayer(), out.data(), 44100);
  EXPECT_EQ(NextRow(), 51u);
  EXPECT_EQ(TestPlayer().samples_left_in_tick, 882u);
}

// A tempo or pitch set for one song (tessaly-xm play's keys) ends with it: the next load plays
// at its own tempo.
TEST(Render, ALoadForgetsTheTickScale) {
  LoadSong(OnePattern(64, {}, /*speed=*/1));
  TestSong().tick_scale = 32768;  // twice as fast
  const std::vector<std::uint8_t> bytes = xmw::WriteXm(OnePattern(64, {}, /*speed=*/1));
  ASSERT_EQ(KeepLoad(LoadModule(bytes.data(), static_cast<std::uint32_t>(bytes.size()), nullptr,
                                44100, PLAYER_16BIT, 7)),
            PLAYER_OK);
  StartRender(TestPlayer());
  EXPECT_EQ(TickFrames(TestSong()), 882u);
}

TEST(Render, ChunkingDoesNotChangeTheOutput) {
  LoadSong(OnePattern(64, {Cell{kC4, 1, 0, 0x4, 0x8F}}, 2));  // vibrato: a new step each tick
  StartRender(TestPlayer());
  std::vector<std::int16_t> whole(5000);
  RenderFrames(TestPlayer(), whole.data(), 5000);

  LoadSong(OnePattern(64, {Cell{kC4, 1, 0, 0x4, 0x8F}}, 2));
  StartRender(TestPlayer());
  std::vector<std::int16_t> pieces(5000);
  RenderFrames(TestPlayer(), pieces.data(), 1);
  RenderFrames(TestPlayer(), pieces.data() + 1, 881);
  RenderFrames(TestPlayer(), pieces.data() + 882, 1000);
  RenderFrames(TestPlayer(), pieces.data() + 1882, 3118);
  EXPECT_EQ(pieces, whole);
}

TEST(Render, RowAtFrameTellsWhichRowWasPlaying) {
  LoadSong(OnePattern(64, {}, /*speed=*/3));  // rows of 3 ticks of 882 frames
  StartRender(TestPlayer());
  unsigned order = 99;
  unsigned row = 99;
  EXPECT_FALSE(RowAtFrame(TestPlayer(), 0, &order, &row)) << "nothing rendered yet";
  std::vector<std::int16_t> out(20000);
  RenderFrames(TestPlayer(), out.data(), 20000);
  const struct {
    std::uint64_t frame;
    unsigned row;
  } cases[] = {{0, 0}, {2645, 0}, {2646, 1}, {5291, 1}, {5292, 2}, {19999, 7}};
  for (const auto& c : cases) {
    ASSERT_TRUE(RowAtFrame(TestPlayer(), c.frame, &order, &row)) << c.frame;
    EXPECT_EQ(order, 0u) << c.frame;
    EXPECT_EQ(row, c.row) << c.frame;
  }
  StartRender(TestPlayer());
  EXPECT_FALSE(RowAtFrame(TestPlayer(), 0, &order, &row)) << "a new start forgets the rows";
}

struct SilenceCase {
  const char* name;
  std::uint32_t options;
  std::size_t bytes_per_frame;
  std::uint8_t byte;
};

class RenderSilence : public ::testing::TestWithParam<SilenceCase> {};

TEST_P(RenderSilence, NoVoiceGivesSilence) {
  const SilenceCase& c = GetParam();
  LoadSong(OnePattern(4, {}), c.options);
  StartRender(TestPlayer());
  std::vector<std::uint8_t> out(2000 * c.bytes_per_frame, 0x55);
  RenderFrames(TestPlayer(), out.data(), 2000);
  EXPECT_EQ(out, std::vector<std::uint8_t>(out.size(), c.byte));
}

INSTANTIATE_TEST_SUITE_P(
    Render, RenderSilence,
    ::testing::Values(SilenceCase{"Mono16", PLAYER_16BIT, 2, 0},
                      SilenceCase{"Stereo16", PLAYER_16BIT | PLAYER_STEREO, 4, 0},
                      SilenceCase{"Mono8", 0, 1, 128},
                      SilenceCase{"Stereo8", PLAYER_STEREO, 2, 128}),
    [](const ::testing::TestParamInfo<SilenceCase>& info) { return info.param.name; });

// One or five voices of a constant sample at full volume, scale 7: 16-bit is the mix >> 10,
// 8-bit the mix >> 18 plus 128, both clipped.
struct ConversionCase {
  const char* name;
  std::int16_t value;
  std::uint16_t voices;
  std::int32_t sixteen;
  std::int32_t eight;
};

class RenderConversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(RenderConversion, SixteenAndEightBit) {
  const ConversionCase& c = GetParam();
  LoadConstant(c.value, c.voices, PLAYER_16BIT);
  std::vector<std::int16_t> wide(100);
  RenderFrames(TestPlayer(), wide.data(), 100);
  EXPECT_EQ(wide, std::vector<std::int16_t>(100, static_cast<std::int16_t>(c.sixteen)));

  LoadConstant(c.value, c.voices, 0);
  std::vector<std::uint8_t> narrow(100);
  RenderFrames(TestPlayer(), narrow.data(), 100);
  EXPECT_EQ(narrow, std::vector<std::uint8_t>(100, static_cast<std::uint8_t>(c.eight)));
}

INSTANTIATE_TEST_SUITE_P(
    Render, RenderConversion,
    ::testing::Values(ConversionCase{"FullVolume", 32767, 1, 14335, 128 + 55},  // 14679616
                      ConversionCase{"ClipsHigh", 32767, 5, 32767, 255},
                      ConversionCase{"ClipsLow", -32768, 5, -32768, 0},
                      ConversionCase{"Negative", -1024, 1, -448, 128 - 2}),
    [](const ::testing::TestParamInfo<ConversionCase>& info) { return info.param.name; });

TEST(Render, StereoFramesInterleaveLeftAndRight) {
  std::vector<Cell> cells = {Cell{kC4, 1, 0, 0x8, 0x00}};  // panned hard left
  xmw::Module m = OnePattern(4, cells);
  m.instruments = {ConstantInstrument(32767)};
  LoadSong(m, PLAYER_16BIT | PLAYER_STEREO);
  StartRender(TestPlayer());
  std::vector<std::int16_t> out(2 * 10);
  RenderFrames(TestPlayer(), out.data(), 10);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(out[2 * i], 14335) << "left " << i;
    EXPECT_EQ(out[2 * i + 1], 0) << "right " << i;
  }
}

}  // namespace
}  // namespace replayer_test
