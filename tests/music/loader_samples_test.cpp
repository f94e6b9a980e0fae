// Sample decoding and loops, keymaps and envelope expansion.
#include "loader_fixture.h"

// GCC 12 at -O3 takes the vectors in the designated initialisers below for uninitialised.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace {

// Widens start through end inclusive to 32 bits. end points at the guard slot, so the guard is the
// last element compared.
std::vector<std::int32_t> Stored(const SampleRecord& s) {
  return std::vector<std::int32_t>(s.start, s.end + 1);  // the data and its guard
}

class SampleTest : public LoaderTest {};

TEST_F(SampleTest, DecodesAndLoops) {
  using V = std::vector<std::int32_t>;
  // 8-bit values come out scaled by 256 (-128 becomes -32768, 0x10 becomes 0x1000), and 16-bit
  // values come out unchanged.
  const struct {
    const char* name;
    xmw::Sample sample;
    // Without a loop the guard repeats the last sample. With a loop it repeats the loop's first
    // sample, and data past the loop is dropped.
    V stored;  // data up to the end, then the guard
    bool looped;
    // Counted in bytes of 16-bit data. A 3-sample forward loop gives 6, and a ping-pong loop of L
    // samples unrolls to 2L - 2, so L = 4 gives 12 and L = 2 gives 4.
    std::uint32_t loop_bytes;
  } cases[] = {
      // Deltas 0x10, 0x10, 0xE0.
      {"8-bit deltas", {.data = {0x10, 0x20, 0x00}}, {0x1000, 0x2000, 0, 0}, false, 0},
      {"8-bit extremes", {.data = {-128, 127, -1}}, {-32768, 32512, -256, -256}, false, 0},
      {"16-bit",
       {.data = {1000, -2000, 32767, -32768}, .sixteen_bit = true},
       {1000, -2000, 32767, -32768, -32768},
       false,
       0},
      {"forward loop drops the tail",
       {.data = {1, 2, 3, 4, 5, 6, 7}, .loop_type = 1, .loop_start = 2, .loop_length = 3},
       {256, 512, 768, 1024, 1280, 768},
       true,
       6},
      {"ping-pong",
       {.data = {1, 2, 3, 4}, .loop_type = 2, .loop_start = 0, .loop_length = 4},
       {256, 512, 768, 1024, 768, 512, 256},
       true,
       12},
      {"ping-pong behind a start",
       {.data = {9, 1, 2, 3, 7}, .loop_type = 2, .loop_start = 1, .loop_length = 3},
       {2304, 256, 512, 768, 512, 256},
       true,
       8},
      {"ping-pong of two",
       {.data = {1, 2}, .loop_type = 3, .loop_start = 0, .loop_length = 2},
       {256, 512, 256},
       true,
       4},
      {"16-bit ping-pong",
       {.data = {10, 20, 30},
        .sixteen_bit = true,
        .loop_type = 2,
        .loop_start = 0,
        .loop_length = 3},
       {10, 20, 30, 20, 10},
       true,
       8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    xmw::Module m;
    m.instruments.resize(1);
    m.instruments[0].samples = {c.sample};
    ASSERT_EQ(Load(m), PLAYER_OK) << TestRefusal();
    ASSERT_EQ(TestModule().sample_count, 1u);
    const SampleRecord& s = TestModule().samples[0];
    EXPECT_EQ(Stored(s), c.stored);
    // flags must equal SAMPLE_LOOPED exactly, and loop type 3 counts as looped as well.
    EXPECT_EQ(s.flags, c.looped ? SAMPLE_LOOPED : 0);
    EXPECT_EQ(s.loop_length, c.loop_bytes);
  }
}

TEST_F(SampleTest, RecordFieldsAndPoolLayout) {
  xmw::Module m;
  m.instruments.resize(2);
  m.instruments[0].samples.resize(2);
  m.instruments[0].samples[0] = {
      .data = {1, 2, 3}, .volume = 40, .finetune = -16, .panning = 200, .relative_note = -12};
  m.instruments[0].samples[1] = {.data = {}};  // empty: no record, no index
  m.instruments[1].samples = {{.data = {4, 5}, .volume = 64, .finetune = 127, .relative_note = 2}};
  ASSERT_EQ(Load(m), PLAYER_OK) << TestRefusal();
  // The empty sample gets no record, so the second instrument's sample is global index 1.
  ASSERT_EQ(TestModule().sample_count, 2u);
  const SampleRecord& a = TestModule().samples[0];
  const SampleRecord& b = TestModule().samples[1];
  EXPECT_EQ(a.default_volume, 40);
  EXPECT_EQ(a.panning, 200);
  // The offset is relative_note * 128 + finetune: -12 * 128 - 16 = -1552 here, and 2 * 128 + 127 =
  // 383 for the second sample.
  EXPECT_EQ(a.pitch_offset, -12 * 128 - 16);
  EXPECT_EQ(a.zero, 0);
  EXPECT_EQ(b.pitch_offset, 2 * 128 + 127);
  EXPECT_EQ(b.start, a.end + 1);  // back to back, behind the guard
  // Two data samples, with end on the guard, give end - start == 2.
  EXPECT_EQ(b.end - b.start, 2);
  // The records lie in the pool behind the data.
  const auto* pool = static_cast<const std::uint8_t*>(TestModule().sample_pool);
  // The record array begins no earlier than the slot after the last guard and is aligned for
  // SampleRecord, while the pool opens with the first sample's data.
  EXPECT_GE(reinterpret_cast<const std::uint8_t*>(TestModule().samples),
            reinterpret_cast<const std::uint8_t*>(b.end + 1));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(TestModule().samples) % alignof(SampleRecord), 0u);
  EXPECT_EQ(static_cast<const void*>(pool), static_cast<const void*>(a.start));
}

TEST_F(SampleTest, Keymaps) {
  xmw::Module m;
  m.instruments.resize(4);
  // 0: no samples at all.
  // 1: one sample, and it is empty.
  m.instruments[1].samples = {{.data = {}}};
  // 2: two samples; notes 0..9 play the second, note 95 names a sample that does not exist.
  m.instruments[2].samples = {{.data = {1}}, {.data = {2}}};
  for (int k = 0; k < 10; ++k) m.instruments[2].keymap[k] = 1;
  m.instruments[2].keymap[95] = 7;
  // 3: one sample, global index 2.
  m.instruments[3].samples = {{.data = {3}}};
  ASSERT_EQ(Load(m), PLAYER_OK) << TestRefusal();
  ASSERT_EQ(TestModule().instrument_count, 4u);
  // Entries become global indices: instrument 2's samples are 0 and 1 and instrument 3's is 2,
  // since the empty sample takes none. Entry 7, which names no sample, comes out 0 like the unset
  // entries. An instrument with no samples maps every note to 0xFF.
  for (int k = 0; k < 96; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(TestModule().instruments[0].keymap[k], 0xFF);
    EXPECT_EQ(TestModule().instruments[0].env_flags, 0);
    EXPECT_EQ(TestModule().instruments[1].keymap[k], 0);
    EXPECT_EQ(TestModule().instruments[2].keymap[k], k < 10 ? 1 : 0);
    EXPECT_EQ(TestModule().instruments[3].keymap[k], 2);
  }
}

TEST_F(SampleTest, EnvelopesAndVibrato) {
  xmw::Module m = OneSampleModule({1});
  xmw::Instrument& ins = m.instruments[0];
  // Points are (tick, value) pairs. Type bit 1 turns the envelope on, bit 2 the sustain point and
  // bit 4 the loop.
  ins.vol_env = {.points = {{0, 0}, {4, 64}, {6, 32}, {9, 0}},
                 .type = 0x07,
                 .sustain = 1,
                 .loop_start = 1,
                 .loop_end = 2};
  ins.pan_env = {.points = {{0, 40}}, .type = 0x01};
  ins.vibrato_type = 2;
  ins.vibrato_sweep = 5;
  ins.vibrato_depth = 8;
  ins.vibrato_rate = 40;
  ins.fadeout = 0x1234;
  ASSERT_EQ(Load(m), PLAYER_OK) << TestRefusal();
  const InstrumentRecord& rec = TestModule().instruments[0];
  EXPECT_EQ(rec.env_flags, ENV_VOL_ON | ENV_PAN_ON);
  // There is one value per tick up to the last point's tick 9. Sustain and loop start take point
  // 1's tick, 4, and loop end is one past point 2's tick, 6 + 1 = 7.
  EXPECT_EQ(rec.vol_env.length, 10);
  EXPECT_EQ(rec.vol_env.sustain, 4);
  EXPECT_EQ(rec.vol_env.loop_start, 4);
  EXPECT_EQ(rec.vol_env.loop_end, 7);
  // Rising by 16 a tick, falling by 16, then 32 -> 0 over three ticks rounds towards the start.
  const std::uint8_t values[] = {0, 16, 32, 48, 64, 48, 32, 22, 11, 0};
  for (int t = 0; t < 10; ++t) EXPECT_EQ(rec.vol_env.values[t], values[t]) << "tick " << t;
  // Only the on bit is set, so sustain and loop come out as ENVELOPE_NONE.
  EXPECT_EQ(rec.pan_env.length, 1);
  EXPECT_EQ(rec.pan_env.values[0], 40);
  EXPECT_EQ(rec.pan_env.sustain, ENVELOPE_NONE);
  EXPECT_EQ(rec.pan_env.loop_end, ENVELOPE_NONE);
  // Vibrato type 2 refers to the ramp-down row of the shared table.
  EXPECT_EQ(rec.vibrato_wave, Tables().waveforms[WAVE_RAMP_DOWN]);
  EXPECT_EQ(rec.vibrato_sweep, 5);
  EXPECT_EQ(rec.vibrato_depth, 8);
  EXPECT_EQ(rec.vibrato_rate, 40);
  EXPECT_EQ(rec.fadeout, 0x1234u);

  // An envelope that is off is not taken, whatever its points say.
  ins.vol_env.type = 0x06;
  ins.vol_env.points.clear();
  ASSERT_EQ(Load(m), PLAYER_OK) << TestRefusal();
  // The empty point list brings no refusal, and only the pan bit is left.
  EXPECT_EQ(TestModule().instruments[0].env_flags, ENV_PAN_ON);
}

}  // namespace
