// Modules the player cannot hold safely are refused with a reason and leave nothing loaded.
#include <functional>
#include <string>

#include "loader_fixture.h"
#include "platform/portable/test_hooks.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A small valid module: two patterns, an instrument with a looped sample and envelopes, an
// instrument without samples, and an instrument with two samples (8- and 16-bit).
xmw::Module ValidModule() {
  xmw::Module m;
  m.channels = 2;
  m.patterns.resize(2);
  m.patterns[0].rows = 2;
  // Two channels by two rows: cell 2 (row 1, channel 0) holds a key off, 0x61 = 97, and cell 3 is
  // left empty.
  m.patterns[0].cells = {{0x31, 1, 0x40, 0x0A, 0x01}, {}, {0x61, 0, 0, 0, 0}};
  m.patterns[1].rows = 1;
  // Three order entries, so a restart of 3 in the refusal table lands exactly on the song length.
  m.orders = {0, 1, 0};
  // Instrument 1 stays without samples, so the module holds 1 + 0 + 2 = 3 samples.
  m.instruments.resize(3);
  xmw::Instrument& a = m.instruments[0];
  a.samples.resize(1);
  a.samples[0].data = {1, 2, 3, 4, 5, 6};
  a.samples[0].loop_type = 1;
  a.samples[0].loop_start = 2;
  a.samples[0].loop_length = 3;
  a.vol_env.type = 0x07;
  a.vol_env.points = {{0, 64}, {10, 32}, {20, 0}};
  a.vol_env.sustain = 1;
  a.vol_env.loop_end = 2;
  a.pan_env.type = 0x01;
  a.pan_env.points = {{0, 32}, {4, 64}};
  xmw::Instrument& c = m.instruments[2];
  c.samples.resize(2);
  c.samples[0].data = {-5, 5};
  c.samples[1].data = {1000, -1000, 30000};
  c.samples[1].sixteen_bit = true;
  c.samples[1].loop_type = 2;
  // A ping-pong loop over all three 16-bit values; its loop length is the field the last refusal
  // case patches.
  c.samples[1].loop_length = 3;
  return m;
}

// Offset of instrument `i`'s header in the written module.
std::size_t InstrumentOffset(const xmw::Module& m, std::size_t i) {
  // The module written with only the first i instruments ends where instrument i's header begins
  // in the full file, so its size is that offset.
  xmw::Module cut = m;
  cut.instruments.resize(i);
  return xmw::WriteXm(cut).size();
}

class RefusalTest : public LoaderTest {};

TEST_F(RefusalTest, ValidModuleLoads) {
  ASSERT_EQ(Load(ValidModule()), PLAYER_OK) << TestRefusal();
  // A successful load leaves the refusal text empty.
  EXPECT_STREQ(TestRefusal(), "");
  EXPECT_EQ(TestModule().instrument_count, 3u);
  EXPECT_EQ(TestModule().sample_count, 3u);
}

TEST_F(RefusalTest, EachLimitIsRefusedWithAReason) {
  const xmw::Module base = ValidModule();
  const std::size_t ins0 = InstrumentOffset(base, 0);
  const std::size_t ins2 = InstrumentOffset(base, 2);
  const std::size_t sample0 = ins0 + 263;  // the first sample header of instrument 0
  // Byte offsets patched below, from the XM layout: in an instrument header, 29 is the sample
  // header size, 129 and 177 start the volume and panning points (4 bytes each, so +8 is point 2's
  // tick), 225 and 226 hold the point counts and 235 the vibrato type; in a 40-byte sample header,
  // 8 is the loop length. Lengths there count bytes, so patching 2 into the 16-bit sample's loop
  // gives the reason loop 0+1.
  const struct {
    const char* name;
    std::uint32_t code;
    std::function<void(Bytes&)> damage;
    const char* reason;  // a part of the expected reason
  } cases[] = {
      {"signature", PLAYER_NOT_XM, [](Bytes& b) { b[0] = 'e'; }, "signature"},
      {"0x1A byte", PLAYER_NOT_XM, [](Bytes& b) { b[37] = 0x1B; }, "signature"},
      {"shorter than a signature", PLAYER_NOT_XM, [](Bytes& b) { b.resize(10); }, "signature"},
      {"header cut", PLAYER_BAD_MODULE, [](Bytes& b) { b.resize(70); }, "truncated"},
      {"old version", PLAYER_BAD_MODULE,
       [](Bytes& b) { xmw::Patch16(b, xmw::kOffVersion, 0x0103); }, "version 0x0103"},
      {"song length 0", PLAYER_BAD_MODULE,
       [](Bytes& b) { xmw::Patch16(b, xmw::kOffSongLength, 0); }, "song length"},
      {"song length 256", PLAYER_BAD_MODULE,
       [](Bytes& b) { xmw::Patch16(b, xmw::kOffSongLength, 256); }, "song length"},
      {"restart at song length", PLAYER_BAD_MODULE,
       [](Bytes& b) { xmw::Patch16(b, xmw::kOffRestart, 3); }, "restart"},
      {"no channels", PLAYER_BAD_MODULE, [](Bytes& b) { xmw::Patch16(b, xmw::kOffChannels, 0); },
       "channel"},
      {"33 channels", PLAYER_BAD_MODULE, [](Bytes& b) { xmw::Patch16(b, xmw::kOffChannels, 33); },
       "channel"},
      {"no patterns", PLAYER_BAD_MODULE, [](Bytes& b) { xmw::Patch16(b, xmw::kOffPatterns, 0); },
       "pattern count"},
      {"256 patterns", PLAYER_BAD_MODULE, [](Bytes& b) { xmw::Patch16(b, xmw::kOffPatterns, 256); },
       "pattern count"},
      {"BPM 0", PLAYER_BAD_MODULE, [](Bytes& b) { xmw::Patch16(b, xmw::kOffBpm, 0); }, "BPM"},
      {"BPM 256", PLAYER_BAD_MODULE, [](Bytes& b) { xmw::Patch16(b, xmw::kOffBpm, 256); }, "BPM"},
      {"order names a missing pattern", PLAYER_BAD_MODULE,
       [](Bytes& b) { b[xmw::kOffOrders + 2] = 2; }, "order 2 names pattern 2"},
      {"pattern of 0 rows", PLAYER_BAD_MODULE,
       [](Bytes& b) { xmw::Patch16(b, xmw::kFirstPattern + 5, 0); }, "0 rows"},
      {"pattern of 257 rows", PLAYER_BAD_MODULE,
       [](Bytes& b) { xmw::Patch16(b, xmw::kFirstPattern + 5, 257); }, "257 rows"},
      {"packed data past the end", PLAYER_BAD_MODULE,
       [](Bytes& b) { xmw::Patch16(b, xmw::kFirstPattern + 7, 0xFFFF); }, "truncated"},
      {"packed data short of its cells", PLAYER_BAD_MODULE,
       [](Bytes& b) { xmw::Patch16(b, xmw::kFirstPattern + 5, 3); }, "pattern 0: packed data ends"},
      {"instrument header cut", PLAYER_BAD_MODULE, [ins0](Bytes& b) { b.resize(ins0 + 40); },
       "instrument 0: header"},
      {"instrument header too small", PLAYER_BAD_MODULE,
       [ins0](Bytes& b) { xmw::Patch32(b, ins0, 100); }, "header size 100"},
      {"sample header size 0", PLAYER_BAD_MODULE,
       [ins0](Bytes& b) { xmw::Patch32(b, ins0 + 29, 0); }, "sample headers"},
      {"sample data cut", PLAYER_BAD_MODULE, [](Bytes& b) { b.resize(b.size() - 1); },
       "instrument 2 sample 1: data"},
      {"sample longer than the file", PLAYER_BAD_MODULE,
       [sample0](Bytes& b) { xmw::Patch32(b, sample0, 0x7FFFFFFF); }, "truncated"},
      {"envelope of 0 points", PLAYER_BAD_MODULE, [ins0](Bytes& b) { b[ins0 + 225] = 0; },
       "volume envelope has 0 points"},
      {"envelope of 13 points", PLAYER_BAD_MODULE, [ins0](Bytes& b) { b[ins0 + 226] = 13; },
       "panning envelope has 13 points"},
      {"envelope not rising", PLAYER_BAD_MODULE,
       [ins0](Bytes& b) { xmw::Patch16(b, ins0 + 129 + 8, 10); }, "volume envelope point 2"},
      {"envelope past 324", PLAYER_BAD_MODULE,
       [ins0](Bytes& b) { xmw::Patch16(b, ins0 + 129 + 8, 325); }, "tick 325"},
      {"envelope not starting at 0", PLAYER_BAD_MODULE,
       [ins0](Bytes& b) { xmw::Patch16(b, ins0 + 177, 1); }, "panning envelope point 0"},
      {"vibrato type 4", PLAYER_BAD_MODULE, [ins0](Bytes& b) { b[ins0 + 235] = 4; },
       "vibrato type 4"},
      {"loop past the sample", PLAYER_BAD_MODULE,
       [sample0](Bytes& b) { xmw::Patch32(b, sample0 + 8, 5); }, "loop 2+5"},
      {"forward loop of 0 samples", PLAYER_BAD_MODULE,
       [sample0](Bytes& b) { xmw::Patch32(b, sample0 + 8, 0); }, "loop 2+0"},
      {"ping-pong loop of 1 sample", PLAYER_BAD_MODULE,
       [ins2](Bytes& b) { xmw::Patch32(b, ins2 + 263 + 40 + 8, 2); }, "loop 0+1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case damages a fresh copy of the same written module.
    Bytes bytes = xmw::WriteXm(base);
    c.damage(bytes);
    EXPECT_EQ(Load(bytes), c.code);
    // Each reason is matched as a substring, so the table names only its telling part.
    EXPECT_NE(std::string(TestRefusal()).find(c.reason), std::string::npos)
        << "reason: " << TestRefusal();
    // A refused load must leave neither a module nor a player behind.
    EXPECT_EQ(music_test::LastLoad().module, nullptr);
    EXPECT_EQ(music_test::LastLoad().player, nullptr);
  }
}

TEST_F(RefusalTest, MoreThan255SamplesAreRefused) {
  xmw::Module m;
  m.instruments.resize(16);
  // 16 instruments of 16 one-value samples: 256 samples, one over the limit.
  for (auto& ins : m.instruments) {
    ins.samples.resize(16);
    for (auto& s : ins.samples) s.data = {1};
  }
  EXPECT_EQ(Load(m), PLAYER_BAD_MODULE);
  EXPECT_NE(std::string(TestRefusal()).find("255"), std::string::npos) << TestRefusal();
  m.instruments[15].samples[15].data.clear();  // 255 non-empty samples and an empty one
  EXPECT_EQ(Load(m), PLAYER_OK) << TestRefusal();
  // The emptied sample takes no slot, so exactly 255 are counted.
  EXPECT_EQ(TestModule().sample_count, 255u);
}

// Every prefix of a module is refused without a read past its end (the sanitizer build
// checks the reads: the image is a heap block of exactly that size), except a file that ends
// where an instrument header begins: trackers leave trailing empty instruments out, so the
// missing ones load as instruments without samples.
TEST_F(RefusalTest, EveryTruncationIsRefusedOrLosesWholeInstruments) {
  const xmw::Module m = ValidModule();
  const Bytes full = xmw::WriteXm(m);
  std::vector<std::size_t> instrument_starts;
  for (std::size_t i = 0; i < m.instruments.size(); ++i) {
    instrument_starts.push_back(InstrumentOffset(m, i));
  }
  // Every length short of the full file, from 0 bytes up.
  for (std::size_t n = 0; n < full.size(); ++n) {
    // The cut owns exactly n bytes, and Load copies it into an image of the same size.
    const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
    const std::uint32_t code = Load(cut);
    bool header_missing = false;
    // A cut at an instrument header's start or within its first 29 bytes counts as that header
    // missing; for example, a cut exactly at instrument 1 keeps instrument 0 whole and leaves
    // instruments 1 and 2 without samples.
    for (std::size_t start : instrument_starts) header_missing |= n >= start && n < start + 29;
    if (header_missing) {
      ASSERT_EQ(code, PLAYER_OK) << n << " bytes: " << TestRefusal();
      // All three instruments are still counted even though some of their headers are absent.
      EXPECT_EQ(TestModule().instrument_count, 3u);
      // Instrument 2 starts at or after every such cut, so its keymap is empty in each case.
      EXPECT_EQ(TestModule().instruments[2].keymap[0], KEYMAP_NONE) << n << " bytes";
      continue;
    }
    // Every other length, including a cut inside the patterns or the sample data, must be refused
    // with a reason.
    ASSERT_TRUE(code == PLAYER_NOT_XM || code == PLAYER_BAD_MODULE) << n << " bytes: " << code;
    ASSERT_STRNE(TestRefusal(), "") << n << " bytes";
  }
  EXPECT_EQ(Load(full), PLAYER_OK);
  // Keymaps hold module-wide sample indices: instrument 2's first sample is index 1, after
  // instrument 0's single sample.
  EXPECT_EQ(TestModule().instruments[2].keymap[0], 1);
}

TEST_F(RefusalTest, FailedAllocationsReleaseEverything) {
  const Bytes bytes = xmw::WriteXm(ValidModule());
  // Pattern block, instrument array, sample pool; the leak checker sees a block left behind.
  for (std::uint32_t nth = 1; nth <= 3; ++nth) {
    SCOPED_TRACE(nth);
    // Makes the nth module block allocation fail; 0 turns the failure off again.
    FailModuleBlockAt(nth);
    // Whichever block fails, the load reports PLAYER_NO_MEMORY and keeps no module.
    EXPECT_EQ(Load(bytes), PLAYER_NO_MEMORY);
    EXPECT_EQ(music_test::LastLoad().module, nullptr);
    FailModuleBlockAt(0);
  }
  // With the hook off the same bytes load, so the failures came only from the hook.
  EXPECT_EQ(Load(bytes), PLAYER_OK);
}

}  // namespace
