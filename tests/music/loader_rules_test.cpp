// The load rules: a module written in each layout loads back to what was written, and every
// difference between the intro's rules and the tracker's is one row of a table.
#include <functional>
#include <string>

#include "loader_fixture.h"
#include "music/xm_format.h"
#include "test_player.h"

// GCC 12 at -O3 takes the vectors in the designated initialisers below for uninitialised.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Three channels, two patterns in a shuffled order, an instrument with envelopes, auto-vibrato
// and two samples split by the keymap, an instrument without samples and, when asked, an
// instrument whose sample is stored as ADPCM.
xmw::Module RoundTripModule(std::uint16_t version, bool adpcm) {
  xmw::Module m;
  m.version = version;
  m.name = "round trip";
  m.channels = 3;
  m.restart = 1;
  m.speed = 5;
  m.bpm = 140;
  m.orders = {1, 0, 1};
  m.patterns.resize(2);
  m.patterns[0].rows = 3;
  // Pattern 0 is three rows of three channels: cell 2 is a key off (97) and cell 4 (row 1, channel
  // 1) names instrument 3 with volume 0.
  m.patterns[0].cells = {{49, 1, 0x30, 0x0C, 0x20}, {}, {97}, {}, {61, 3, 0, 0x0A, 0x0F}};
  m.patterns[1].rows = 2;
  // Pattern 1 has two rows; only cells 1 and 5 hold notes.
  m.patterns[1].cells = {{}, {25, 1, 0x50, 0, 0}, {}, {}, {}, {1, 1, 0x10, 0x0C, 0x01}};
  m.instruments.resize(adpcm ? 3 : 2);
  xmw::Instrument& a = m.instruments[0];
  a.samples.resize(2);
  // Finetune -16 and relative note 12 become pitch_offset 12 × 128 - 16 = 1520; the loop covers
  // values 1 to 4 of the 6.
  a.samples[0] = {.data = {1, -2, 3, -4, 5, -6},
                  .loop_type = 1,
                  .loop_start = 1,
                  .loop_length = 4,
                  .volume = 40,
                  .finetune = -16,
                  .panning = 200,
                  .relative_note = 12};
  // A 16-bit ping-pong loop over the first three of four values; the fourth lies past the loop.
  a.samples[1] = {.data = {1000, -1000, 2000, -2000},
                  .sixteen_bit = true,
                  .loop_type = 2,
                  .loop_start = 0,
                  .loop_length = 3};
  // Notes 60 to 95 play the instrument's sample 1, all lower notes sample 0.
  for (int k = 60; k < 96; ++k) a.keymap[k] = 1;
  // Sustain names point 1 and the loop ends at point 2; type 0x07 turns on the envelope, its
  // sustain and its loop.
  a.vol_env = {.points = {{0, 64}, {4, 0}, {8, 32}}, .type = 0x07, .sustain = 1, .loop_end = 2};
  a.pan_env = {.points = {{0, 0}, {2, 64}}, .type = 0x01};
  // Vibrato type 2 is checked below as WAVE_RAMP_DOWN.
  a.vibrato_type = 2;
  a.vibrato_sweep = 3;
  a.vibrato_depth = 4;
  a.vibrato_rate = 5;
  a.fadeout = 0x1234;
  if (adpcm) {
    // Steps from the writer's delta table, so the ADPCM data holds the values exactly.
    m.instruments[2].samples = {{.data = {1, 3, 7, 15, 31, 63, 127, -1, -2}, .adpcm = true}};
  }
  return m;
}

std::vector<std::int32_t> Stored(const SampleRecord& s) {
  return std::vector<std::int32_t>(s.start, s.end + 1);  // the data and its guard
}

class RoundTripTest : public LoaderTest,
                      public ::testing::WithParamInterface<std::tuple<std::uint16_t, bool>> {};

TEST_P(RoundTripTest, LoadsWhatWasWritten) {
  const auto [version, tracker] = GetParam();
  const bool adpcm = tracker;  // only the tracker's rules read ADPCM samples
  const xmw::Module m = RoundTripModule(version, adpcm);
  ASSERT_EQ(Load(m, tracker ? tracker_load_rules : intro_load_rules), PLAYER_OK) << TestRefusal();

  EXPECT_EQ(TestModule().song_length, 3);
  EXPECT_EQ(TestModule().restart_position, 1);
  EXPECT_EQ(TestModule().channel_count, 3u);
  EXPECT_EQ(TestSong().speed, 5);
  // At 140 BPM: 44100 × 5 / 280 = 787 samples per tick in integer arithmetic.
  EXPECT_EQ(TestSong().samples_per_tick, 44100u * 5 / 280);
  // Patterns lie in file order in the block: pattern 1 starts after pattern 0's 3 rows × 3
  // channels = 9 cells, whatever the order table {1, 0, 1} says.
  const std::uint32_t pattern_cells[2] = {0, 3 * 3};
  for (std::uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(TestModule().order_rows[i], m.patterns[m.orders[i]].rows) << "order " << i;
    EXPECT_EQ(TestModule().order_patterns[i],
              TestModule().pattern_block + pattern_cells[m.orders[i]])
        << "order " << i;
  }

  // Cells: note, instrument and volume as written; effects C and A keep their numbers.
  const struct {
    // Cells index pattern_block directly, and 9 + n is cell n of pattern 1. Cell 4 shows a written
    // volume of 0 read as DEFAULT_VOLUME under CELL_HAS_VOLUME, instrument 3 as 2 and note 61 as
    // 60; cell 9 + 5 shows note 1 as 0 and volume 0x10 as 0.
    std::uint32_t cell;
    PatternCell expected;
  } cells[] = {
      {0,
       {CELL_HAS_NOTE | CELL_TRIGGER | CELL_HAS_VOLUME | CELL_HAS_EFFECT, 48, 0, 0x20, 0, 0,
        EFFECT_SET_VOLUME, 0x20}},
      {1, {0, 0, NO_INSTRUMENT, 0, 0, 0, 0, 0}},
      {2, {CELL_HAS_NOTE, NOTE_KEY_OFF, NO_INSTRUMENT, 0, 0, 0, 0, 0}},
      {4,
       {CELL_HAS_NOTE | CELL_TRIGGER | CELL_HAS_VOLUME | CELL_HAS_EFFECT, 60, 2, DEFAULT_VOLUME, 0,
        0, EFFECT_VOLUME_SLIDE, 0x0F}},
      {9 + 1, {CELL_HAS_NOTE | CELL_TRIGGER | CELL_HAS_VOLUME, 24, 0, 0x40, 0, 0, 0, 0}},
      {9 + 5,
       {CELL_HAS_NOTE | CELL_TRIGGER | CELL_HAS_VOLUME | CELL_HAS_EFFECT, 0, 0, 0, 0, 0,
        EFFECT_SET_VOLUME, 0x01}},
  };
  for (const auto& c : cells) {
    const PatternCell& got = TestModule().pattern_block[c.cell];
    // The whole record is compared byte for byte, so the volume-column fields, which the message
    // leaves out, must also be 0.
    EXPECT_EQ(std::memcmp(&got, &c.expected, sizeof got), 0)
        << "cell " << c.cell << ": flags " << int{got.cell_flags} << " note " << int{got.note}
        << " instrument " << int{got.instrument} << " volume " << int{got.volume} << " effect "
        << int{got.effect} << " param " << int{got.param};
  }

  // The ADPCM instrument adds one instrument and one sample.
  ASSERT_EQ(TestModule().instrument_count, adpcm ? 3u : 2u);
  ASSERT_EQ(TestModule().sample_count, adpcm ? 3u : 2u);
  const InstrumentRecord& ins = TestModule().instruments[0];
  EXPECT_EQ(ins.env_flags, ENV_VOL_ON | ENV_PAN_ON);
  // Envelopes are held per tick: length 9 is one past the last point's tick 8, the sustain sits at
  // point 1's tick 4 and the loop end at 9, one past point 2's tick.
  EXPECT_EQ(ins.vol_env.length, 9);
  EXPECT_EQ(ins.vol_env.sustain, 4);
  EXPECT_EQ(ins.vol_env.loop_end, 9);
  // Tick 2 lies halfway from 64 at tick 0 to 0 at tick 4, giving 32; panning tick 1 lies halfway
  // from 0 to 64.
  EXPECT_EQ(ins.vol_env.values[2], 32);
  EXPECT_EQ(ins.pan_env.values[1], 32);
  EXPECT_EQ(ins.vibrato_wave, Tables().waveforms[WAVE_RAMP_DOWN]);
  EXPECT_EQ(ins.vibrato_sweep, 3);
  EXPECT_EQ(ins.vibrato_depth, 4);
  EXPECT_EQ(ins.vibrato_rate, 5);
  EXPECT_EQ(ins.fadeout, 0x1234u);
  // Keymaps hold module-wide sample indices; instrument 0 owns samples 0 and 1.
  EXPECT_EQ(ins.keymap[59], 0);
  EXPECT_EQ(ins.keymap[60], 1);
  // Instrument 1 has no samples, so even its first key maps to nothing.
  EXPECT_EQ(TestModule().instruments[1].keymap[0], KEYMAP_NONE);

  const SampleRecord& s0 = TestModule().samples[0];
  EXPECT_EQ(s0.default_volume, 40);
  EXPECT_EQ(s0.panning, 200);
  EXPECT_EQ(s0.pitch_offset, 12 * 128 - 16);
  // The 4-sample loop is held as 8.
  EXPECT_EQ(s0.loop_length, 8u);
  // 8-bit values are stored times 256; the value after the loop's end (the -6) is dropped and the
  // guard repeats the loop start, -2 × 256 = -512.
  EXPECT_EQ(Stored(s0), (std::vector<std::int32_t>{256, -512, 768, -1024, 1280, -512}));
  // Its ping-pong loop unrolled; the tracker's rules play the turns twice.
  EXPECT_EQ(Stored(TestModule().samples[1]),
            tracker ? (std::vector<std::int32_t>{1000, -1000, 2000, 2000, -1000, 1000, 1000})
                    : (std::vector<std::int32_t>{1000, -1000, 2000, -1000, 1000}));
  // The ADPCM sample is module-wide sample 2; its nine values times 256 end with a guard repeating
  // the last, -2 × 256 = -512.
  if (adpcm) {
    EXPECT_EQ(TestModule().instruments[2].keymap[0], 2);
    EXPECT_EQ(
        Stored(TestModule().samples[2]),
        (std::vector<std::int32_t>{256, 768, 1792, 3840, 7936, 16128, 32512, -256, -512, -512}));
  }
}

// The intro's rules appear only with the 1.04 layout, since they refuse the older versions and
// ADPCM samples.
INSTANTIATE_TEST_SUITE_P(Layouts, RoundTripTest,
                         ::testing::Values(std::make_tuple(xm::kVersion104, false),
                                           std::make_tuple(xm::kVersion104, true),
                                           std::make_tuple(xm::kVersion103, true),
                                           std::make_tuple(xm::kVersion102, true)),
                         [](const auto& info) {
                           // Test names join the version, as a decimal number, with the rule set,
                           // as v<number>_tracker.
                           return "v" + std::to_string(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) ? "_tracker" : "_intro");
                         });

// A module with one instrument and one looped 8-bit sample, for the rule cases to damage.
xmw::Module RulesModule() {
  xmw::Module m;
  m.instruments.resize(1);
  xmw::Instrument& ins = m.instruments[0];
  ins.samples = {
      {.data = {1, 2, 3, 4, 5, 6, 7, 8}, .loop_type = 1, .loop_start = 2, .loop_length = 4}};
  // Type 0x01 turns the volume envelope on without sustain or loop.
  ins.vol_env = {.points = {{0, 64}, {10, 32}, {20, 0}}, .type = 0x01};
  return m;
}

// The default pattern is 256 empty cells (the count the short-data refusal quotes), each packed as
// one byte, so the first instrument header follows those 256 bytes.
constexpr std::size_t kInstrument = xm::kFirstPattern + xm::kPatternHeaderSize + 64 * 4;
// The sample header comes right after the fixed-size instrument header; the header-cut case
// removes the bytes between kInstrument + 40 and this.
constexpr std::size_t kSampleHeader = kInstrument + xm::kInstrumentSize;

// Each row: a change to the module, what the intro's rules say (a part of the refusal, or
// null for a load) and what the tracker's rules load (checked by `tracker`).
struct RuleCase {
  const char* name;
  // change edits the module before it is written and damage edits the written bytes; either may be
  // empty, and the loop calls each only when it is set.
  std::function<void(xmw::Module&)> change;
  std::function<void(Bytes&)> damage;
  const char* intro_refusal;
  // Runs after the tracker's load has succeeded and checks what it made of the change.
  std::function<void()> tracker;
};

class RulesTest : public LoaderTest {};

TEST_F(RulesTest, IntroRefusesWhatTheTrackerReads) {
  const RuleCase cases[] = {
      {"version 1.03 layout", [](xmw::Module& m) { m.version = xm::kVersion103; }, nullptr,
       "version 0x0103", [] { EXPECT_EQ(TestModule().sample_count, 1u); }},
      {"version above 1.04 read as 1.04", nullptr,
       [](Bytes& b) { xmw::Patch16(b, xm::kOffVersion, 0x0105); }, "version 0x0105",
       [] { EXPECT_EQ(TestModule().sample_count, 1u); }},
      {"ADPCM sample",
       [](xmw::Module& m) {
         // Three ADPCM-stored values; the intro refuses the encoding itself.
         m.instruments[0].samples[0] = {.data = {1, 2, 4}, .adpcm = true};
       },
       nullptr, "ADPCM",
       [] {
         // Decoded values times 256; the range from start to end leaves the guard out.
         EXPECT_EQ(
             std::vector<std::int32_t>(TestModule().samples[0].start, TestModule().samples[0].end),
             (std::vector<std::int32_t>{256, 512, 1024}));
       }},
      {"envelope points at equal ticks",
       [](xmw::Module& m) {
         // Points 1 and 2 share tick 10.
         m.instruments[0].vol_env.points = {{0, 64}, {10, 32}, {10, 0}, {20, 40}};
       },
       nullptr, "envelope point 2 at tick 10",
       [] {
         const Envelope* vol = &TestModule().instruments[0].vol_env;
         EXPECT_EQ(vol->values[10], 32);  // the earlier point's value at the tick
         EXPECT_EQ(vol->values[11], 4);   // then on from the later point
         // The last point's value holds at its own tick.
         EXPECT_EQ(vol->values[20], 40);
       }},
      {"envelope without points", [](xmw::Module& m) { m.instruments[0].vol_env.points.clear(); },
       nullptr, "0 points", [] { EXPECT_EQ(TestModule().instruments[0].env_flags, 0); }},
      {"envelope point past tick 324",
       [](xmw::Module& m) {
         // A fourth point at tick 400: the tracker stops at the last point in range, so the
         // envelope ends one past tick 20.
         m.instruments[0].vol_env.points.push_back({400, 64});
       },
       nullptr, "tick 400", [] { EXPECT_EQ(TestModule().instruments[0].vol_env.length, 21); }},
      {"envelope of 13 points", nullptr,
       [](Bytes& b) { b[kInstrument + xm::kOffVolPointCount] = 13; }, "13 points",
       [] { EXPECT_EQ(TestModule().instruments[0].vol_env.length, 21); }},
      {"envelope falling back",
       [](xmw::Module& m) {
         // A fourth point back at tick 15, before tick 20: the tracker keeps the three rising
         // points.
         m.instruments[0].vol_env.points.push_back({15, 64});
       },
       nullptr, "point 3 at tick 15",
       [] { EXPECT_EQ(TestModule().instruments[0].vol_env.length, 21); }},
      {"envelope value above 64",
       [](xmw::Module& m) { m.instruments[0].vol_env.points[1].y = 300; }, nullptr, nullptr,
       [] { EXPECT_EQ(TestModule().instruments[0].vol_env.values[10], 64); }},
      {"sustain point that does not exist",
       [](xmw::Module& m) {
         // Type 0x03 turns the sustain on, naming point 7 of 3; both rule sets load it, and the
         // tracker drops the sustain.
         m.instruments[0].vol_env.type = 0x03;
         m.instruments[0].vol_env.sustain = 7;
       },
       nullptr, nullptr,
       [] { EXPECT_EQ(TestModule().instruments[0].vol_env.sustain, ENVELOPE_NONE); }},
      {"loop of length 0", [](xmw::Module& m) { m.instruments[0].samples[0].loop_length = 0; },
       nullptr, "loop 2+0",
       [] {
         // The tracker drops the empty loop and keeps all 8 values instead of cutting at a loop
         // end.
         EXPECT_EQ(TestModule().samples[0].flags, 0);
         EXPECT_EQ(TestModule().samples[0].end - TestModule().samples[0].start, 8);
       }},
      {"loop past the sample's end",
       [](xmw::Module& m) { m.instruments[0].samples[0].loop_length = 10; }, nullptr, "loop 2+10",
       [] { EXPECT_EQ(TestModule().samples[0].loop_length, 12u); }},
      {"loop starting past the end",
       [](xmw::Module& m) { m.instruments[0].samples[0].loop_start = 9; }, nullptr, "loop 9+4",
       [] { EXPECT_EQ(TestModule().samples[0].flags, 0); }},
      {"ping-pong loop over one sample",
       [](xmw::Module& m) {
         m.instruments[0].samples[0].loop_type = 2;
         m.instruments[0].samples[0].loop_length = 1;
       },
       nullptr, "loop 2+1", [] { EXPECT_EQ(TestModule().samples[0].loop_length, 2u); }},
      {"vibrato type 4", [](xmw::Module& m) { m.instruments[0].vibrato_type = 4; }, nullptr,
       "vibrato type 4",
       [] { EXPECT_EQ(TestModule().instruments[0].vibrato_wave, Tables().waveforms[WAVE_SINE]); }},
      {"restart past the end", [](xmw::Module& m) { m.restart = 1; }, nullptr, "restart position",
       [] { EXPECT_EQ(TestModule().restart_position, 0); }},
      {"instrument header without the envelope fields", nullptr,
       [](Bytes& b) {
         // Cut the header to its first 40 bytes: the sample headers follow at once.
         b.erase(b.begin() + kInstrument + 40, b.begin() + kSampleHeader);
         // The header size now says 40, matching the bytes left, so the sample headers are read at
         // kInstrument + 40.
         xmw::Patch32(b, kInstrument + xm::kOffInstrumentSize, 40);
       },
       "header size 40",
       [] {
         // Without the envelope fields the envelopes stay off.
         EXPECT_EQ(TestModule().instruments[0].env_flags, 0);
         // The 4-sample loop reads as 8, the same doubling that makes the clipped loop 2+10 read
         // as 12, the 6 samples from index 2 to the end.
         EXPECT_EQ(TestModule().samples[0].loop_length, 8u);
       }},
      {"note naming a missing sample", [](xmw::Module& m) { m.instruments[0].keymap[60] = 3; },
       nullptr, nullptr,
       [] {
         // Key 60 names sample 3 of an instrument holding one sample, so the tracker clears just
         // that key.
         EXPECT_EQ(TestModule().instruments[0].keymap[60], KEYMAP_NONE);
         EXPECT_EQ(TestModule().instruments[0].keymap[59], 0);
       }},
      {"order entries naming missing patterns",
       [](xmw::Module& m) {
         // Other trackers' markers (254, 255) and a pattern the file lacks (7) are skipped; a
         // restart naming one goes on to the next entry kept.
         m.orders = {254, 0, 255, 1, 7};
         // Restart 2 points at the 255 marker.
         m.restart = 2;
         m.patterns.resize(2);
         m.patterns[0].rows = 2;
         m.patterns[1].rows = 1;
       },
       nullptr, "order 0 names pattern 254",
       [] {
         // Entries for patterns 0 and 1 remain; the restart moves from the dropped marker to the
         // next kept entry, now index 1.
         EXPECT_EQ(TestModule().song_length, 2);
         EXPECT_EQ(TestModule().restart_position, 1);
         EXPECT_EQ(TestModule().order_patterns[0], TestModule().pattern_block);
         // Pattern 1 starts after pattern 0's 2 rows × 4 channels = 8 cells.
         EXPECT_EQ(TestModule().order_patterns[1], TestModule().pattern_block + 2 * 4);
         EXPECT_EQ(TestModule().order_rows[1], 1);
       }},
      {"packed data short of its cells",
       [](xmw::Module& m) {
         // A whole first cell, then a cell cut after its note.
         m.patterns[0].raw = Bytes{0x83, 49, 1, 0x9F, 49};
       },
       nullptr, "pattern 0: packed data ends after 1 of 256 cells",
       [] {
         // The whole first cell: note 49 and instrument 1, each stored one lower.
         EXPECT_EQ(TestModule().pattern_block[0].note, 48);
         EXPECT_EQ(TestModule().pattern_block[0].instrument, 0);
         // The cut cell and every cell after it stay empty, with no instrument.
         for (std::uint32_t c = 1; c < 256; ++c) {
           ASSERT_EQ(TestModule().pattern_block[c].cell_flags, 0) << "cell " << c;
           ASSERT_EQ(TestModule().pattern_block[c].instrument, NO_INSTRUMENT) << "cell " << c;
         }
       }},
      {"instrument without a note",
       [](xmw::Module& m) {
         // Instrument 1 with note 0: the tracker keeps instrument index 0 in the cell.
         m.patterns[0].cells = {{0, 1}};
       },
       nullptr, nullptr, [] { EXPECT_EQ(TestModule().pattern_block[0].instrument, 0); }},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh module; the intro and the tracker then load the same bytes.
    xmw::Module m = RulesModule();
    if (c.change) c.change(m);
    Bytes bytes = xmw::WriteXm(m);
    if (c.damage) c.damage(bytes);

    const std::uint32_t intro = Load(bytes, intro_load_rules);
    // A null refusal means the intro must load the bytes as well.
    if (c.intro_refusal) {
      EXPECT_EQ(intro, PLAYER_BAD_MODULE);
      EXPECT_NE(std::string(TestRefusal()).find(c.intro_refusal), std::string::npos)
          << "expected \"" << c.intro_refusal << "\", got \"" << TestRefusal() << "\"";
    } else {
      EXPECT_EQ(intro, PLAYER_OK) << TestRefusal();
    }
    // The tracker must load every case before its check runs.
    ASSERT_EQ(Load(bytes, tracker_load_rules), PLAYER_OK) << TestRefusal();
    c.tracker();
  }
  // The intro keeps an instrument given without a note out of the cell.
  xmw::Module lone = RulesModule();
  lone.patterns[0].cells = {{0, 1}};
  ASSERT_EQ(Load(lone), PLAYER_OK);
  // NO_INSTRUMENT rather than the tracker's 0.
  EXPECT_EQ(TestModule().pattern_block[0].instrument, NO_INSTRUMENT);
}

// What neither set of rules reads: the reason names the real fault.
TEST_F(RulesTest, BothRefuseWithTheRealReason) {
  const struct {
    const char* name;
    std::function<void(Bytes&)> damage;
    const char* reason;
  } cases[] = {
      {"version 1.01", [](Bytes& b) { xmw::Patch16(b, xm::kOffVersion, 0x0101); },
       "version 0x0101"},
      {"ADPCM data cut short", [](Bytes& b) { b.resize(b.size() - 2); }, "truncated"},
      {"envelope starting late",
       [](Bytes& b) { xmw::Patch16(b, kInstrument + xm::kOffVolPoints, 5); },
       "envelope point 0 at tick 5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    xmw::Module m = RulesModule();
    // Every case carries an ADPCM sample, so the intro meets a second fault beside the damage; the
    // bytes the truncation case cuts are the end of this sample's ADPCM data.
    m.instruments[0].samples[0] = {.data = {1, 2, 4, 8, 16}, .adpcm = true};
    Bytes bytes = xmw::WriteXm(m);
    c.damage(bytes);
    for (const LoadRules* rules : {&intro_load_rules, &tracker_load_rules}) {
      EXPECT_EQ(Load(bytes, *rules), PLAYER_BAD_MODULE);
      const std::string reason = TestRefusal();
      // The intro may stop at the ADPCM sample before reaching the damage, so a reason naming
      // ADPCM is accepted from it.
      if (rules == &intro_load_rules && reason.find("ADPCM") != std::string::npos) continue;
      EXPECT_NE(reason.find(c.reason), std::string::npos)
          << "expected \"" << c.reason << "\", got \"" << reason << "\"";
    }
  }
}

}  // namespace
