// Notes, instruments, volumes and key offs as ProcessNote and TriggerNote handle them.
#include "replayer_fixture.h"

namespace replayer_test {
namespace {

using xmw::Cell;

// A second instrument whose sample sits an octave up and defaults to volume 40.
xmw::Instrument HighInstrument() {
  xmw::Sample s = PlainSample();
  s.relative_note = 12;
  s.volume = 40;
  return PlainInstrument(s);
}

// An instrument with a volume envelope (held at its sustain point), fadeout 4096.
xmw::Instrument EnvelopeInstrument() {
  xmw::Instrument ins = PlainInstrument();
  ins.vol_env.points = {{0, 64}, {4, 32}};
  ins.vol_env.type = 0x03;
  ins.vol_env.sustain = 1;
  ins.fadeout = 4096;
  return ins;
}

TEST(ReplayerNotes, NoteWithoutInstrumentRetriggersTheLastOne) {
  xmw::Module m = OnePattern(4, {Cell{kC4, 2}, Cell{kD4}});
  m.instruments.push_back(HighInstrument());
  LoadSong(m);
  RunTicks(7);
  const ChannelRecord& ch = TestSong().channels[0];
  EXPECT_TRUE(Playing(ch));
  EXPECT_EQ(ch.instrument_number, 1);
  EXPECT_EQ(ch.pitch, kPitchD4 + 12 * 128);
  EXPECT_EQ(ch.volume, 40);  // unchanged by a note without instrument
}

TEST(ReplayerNotes, NoteWithoutAnyInstrumentPlaysInstrumentZero) {
  LoadSong(OnePattern(4, {Cell{kD4}}));
  ReplayerTick(TestSong());
  EXPECT_TRUE(Playing(TestSong().channels[0]));
  EXPECT_EQ(TestSong().channels[0].pitch, kPitchD4);
}

TEST(ReplayerNotes, InstrumentWithoutNoteOnlyRestoresDefaultVolume) {
  xmw::Module m = OnePattern(4, {Cell{kC4, 2, 0x20}, Cell{0, 2}});
  m.instruments.push_back(HighInstrument());
  LoadSong(m);
  RunTicks(6);
  ChannelRecord& ch = TestSong().channels[0];
  EXPECT_EQ(ch.volume, 16);
  ch.position = 100;
  ReplayerTick(TestSong());
  EXPECT_EQ(ch.volume, 40);
  EXPECT_EQ(ch.position, 100u);  // not restarted
}

TEST(ReplayerNotes, DefaultVolumeWithoutAnySampleKeepsVolume) {
  LoadSong(OnePattern(4, {Cell{0, 1}}));
  TestSong().channels[0].volume = 23;
  ReplayerTick(TestSong());
  EXPECT_EQ(TestSong().channels[0].volume, 23);
  EXPECT_FALSE(Playing(TestSong().channels[0]));
}

TEST(ReplayerNotes, KeyOffWithoutVolumeEnvelopeSilencesAtOnce) {
  LoadSong(OnePattern(4, {Cell{kC4, 1}, Cell{kKeyOff}}));
  RunTicks(7);
  const ChannelRecord& ch = TestSong().channels[0];
  EXPECT_EQ(ch.channel_flags, CHANNEL_KEY_OFF);
  EXPECT_EQ(ch.note, NOTE_KEY_OFF);
}

TEST(ReplayerNotes, KeyOffWithVolumeEnvelopeReleases) {
  xmw::Module m = OnePattern(4, {Cell{kC4, 1}, Cell{kKeyOff, 1}});
  m.instruments = {EnvelopeInstrument()};
  LoadSong(m);
  RunTicks(7);
  const ChannelRecord& ch = TestSong().channels[0];
  EXPECT_TRUE(Playing(ch));
  EXPECT_TRUE(ch.channel_flags & CHANNEL_RELEASED);
  EXPECT_TRUE(ch.channel_flags & CHANNEL_KEY_OFF);
  EXPECT_EQ(ch.fadeout_volume, 32768u - 4096);  // the row tick's envelope step fades already
}

// A key off makes 96 the tone portamento's target.
TEST(ReplayerNotes, TonePortaAfterKeyOffAimsAtNoteNinetySix) {
  xmw::Module m = OnePattern(4, {Cell{kC4, 1}, Cell{kKeyOff}, Cell{0, 0, 0, 0x3, 0x10}}, 4);
  m.instruments = {EnvelopeInstrument()};
  LoadSong(m);
  RunTicks(11);  // row 2's row tick and two later ticks
  EXPECT_EQ(TestSong().channels[0].pitch, kPitchC4 + 2 * 128);
}

TEST(ReplayerNotes, KeyOffResetsVibratoPhase) {
  xmw::Module m = OnePattern(4, {Cell{kC4, 1, 0, 0x4, 0x48}, Cell{kKeyOff, 0, 0, 0x3, 0x01}});
  m.instruments = {EnvelopeInstrument()};
  LoadSong(m);
  RunTicks(6);
  EXPECT_EQ(TestSong().channels[0].vibrato_phase, 5 * 16);
  ReplayerTick(TestSong());
  EXPECT_EQ(TestSong().channels[0].vibrato_phase, 0);
}

// Triggers that find nothing to play silence the channel that was playing.
struct SilentTriggerCase {
  const char* name;
  std::uint8_t instrument;  // XM number in row 1's C-4
};

class SilentTrigger : public ::testing::TestWithParam<SilentTriggerCase> {};

TEST_P(SilentTrigger, StopsThePlayingChannel) {
  xmw::Module m = OnePattern(4, {Cell{kC4, 1}, Cell{kC4, GetParam().instrument}});
  m.instruments.push_back(xmw::Instrument{});  // instrument 2: no samples, keymap all none
  LoadSong(m);
  RunTicks(6);
  ASSERT_TRUE(Playing(TestSong().channels[0]));
  ReplayerTick(TestSong());
  EXPECT_FALSE(Playing(TestSong().channels[0]));
  EXPECT_EQ(TestSong().channels[0].instrument_number, GetParam().instrument - 1);
}

INSTANTIATE_TEST_SUITE_P(ReplayerNotes, SilentTrigger,
                         ::testing::Values(SilentTriggerCase{"KeymapNamesNoSample", 2},
                                           SilentTriggerCase{"NoSuchInstrument", 9}),
                         [](const ::testing::TestParamInfo<SilentTriggerCase>& info) {
                           return info.param.name;
                         });

TEST(ReplayerNotes, RewindSilencesChannelsAndKeepsMemories) {
  LoadSong(OnePattern(4, {Cell{kC4, 1, 0, 0x1, 0x05}}));
  RunTicks(3);
  RewindReplayer(TestSong());
  const ChannelRecord& ch = TestSong().channels[0];
  EXPECT_EQ(ch.channel_flags, 0);
  EXPECT_EQ(ch.porta_memory[0], 5);
  EXPECT_EQ(TestSong().order_position, 255);
  ReplayerTick(TestSong());
  EXPECT_EQ(TestSong().order_position, 0);
  EXPECT_EQ(NextRow(), 1u);
}

}  // namespace
}  // namespace replayer_test
