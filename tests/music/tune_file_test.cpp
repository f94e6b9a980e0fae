// The embedded tune as a file: the shape the intro's player is made for, and only effects it
// plays. Read straight from the XM bytes, since the loader drops what it does not know.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>

#include "assets/embedded_module.h"

namespace {

std::uint32_t U8(std::uint32_t at) {
  if (at >= kEmbeddedModuleSize) throw std::out_of_range("read past the module's end");
  return kEmbeddedModule[at];
}
std::uint32_t U16(std::uint32_t at) {
  return U8(at) | U8(at + 1) << 8;
}
std::uint32_t U32(std::uint32_t at) {
  return U16(at) | U16(at + 2) << 16;
}

constexpr std::uint32_t kHeader = 60;

// Offset of the first instrument header, behind the last pattern.
std::uint32_t InstrumentsStart() {
  std::uint32_t at = kHeader + U32(kHeader);
  for (std::uint32_t p = 0; p < U16(70); ++p) at += U32(at) + U16(at + 7);
  return at;
}

// One unpacked XM cell.
struct RawCell {
  std::uint32_t note = 0, instrument = 0, volume = 0, effect = 0, param = 0;
};

// Calls `visit(pattern, row, channel, cell)` for every cell of every pattern.
template <typename Visit>
void ForEachCell(Visit visit) {
  std::uint32_t at = kHeader + U32(kHeader);
  const std::uint32_t channels = U16(68);
  for (std::uint32_t p = 0; p < U16(70); ++p) {
    const std::uint32_t rows = U16(at + 5);
    std::uint32_t q = at + U32(at);
    for (std::uint32_t i = 0; i < rows * channels; ++i) {
      RawCell c;
      std::uint32_t mask = 0x1F;
      if (U8(q) & 0x80) mask = U8(q++) & 0x1F;
      if (mask & 0x01) c.note = U8(q++);
      if (mask & 0x02) c.instrument = U8(q++);
      if (mask & 0x04) c.volume = U8(q++);
      if (mask & 0x08) c.effect = U8(q++);
      if (mask & 0x10) c.param = U8(q++);
      visit(p, i / channels, i % channels, c);
    }
    EXPECT_EQ(q, at + U32(at) + U16(at + 7)) << "packed size of pattern " << p;
    at += U32(at) + U16(at + 7);
  }
}

TEST(TuneFile, HasTheShapeTheIntroWasMadeFor) {
  ASSERT_GE(kEmbeddedModuleSize, 336u);
  EXPECT_LE(kEmbeddedModuleSize, 16u * 1024) << "the module must stay small";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(kEmbeddedModule), 17), "Extended Module: ");
  EXPECT_EQ(U8(37), 0x1Au);
  EXPECT_EQ(U16(58), 0x0104u) << "XM version";
  EXPECT_EQ(U16(68), 4u) << "channels";
  EXPECT_GE(U16(64), 12u) << "song length";
  EXPECT_LE(U16(64), 20u) << "song length";
  EXPECT_EQ(U16(66), 0u) << "restart position";
  EXPECT_GE(U16(70), 10u) << "patterns";
  EXPECT_LE(U16(70), 16u) << "patterns";
  EXPECT_EQ(U16(76), 3u) << "speed";
  EXPECT_EQ(U16(78), 125u) << "BPM";
  for (std::uint32_t i = 0; i < U16(64); ++i) {
    EXPECT_LT(U8(80 + i), U16(70)) << "order " << i << " names a pattern that exists";
  }
  std::uint32_t at = kHeader + U32(kHeader);
  for (std::uint32_t p = 0; p < U16(70); ++p) {
    EXPECT_EQ(U16(at + 5), 64u) << "rows of pattern " << p;
    at += U32(at) + U16(at + 7);
  }
}

TEST(TuneFile, InstrumentsAreEightBitSamplesWithoutEnvelopes) {
  std::uint32_t at = InstrumentsStart();
  for (std::uint32_t i = 0; i < U16(72); ++i) {
    SCOPED_TRACE("instrument " + std::to_string(i + 1));
    ASSERT_EQ(U16(at + 27), 1u) << "samples";
    EXPECT_EQ(U8(at + 233) & 1, 0u) << "volume envelope";
    EXPECT_EQ(U8(at + 234) & 1, 0u) << "panning envelope";
    EXPECT_EQ(U8(at + 237), 0u) << "auto-vibrato depth";
    const std::uint32_t header = at + U32(at);
    const std::uint32_t length = U32(header), loop_start = U32(header + 4);
    const std::uint32_t loop_length = U32(header + 8), type = U8(header + 14);
    EXPECT_GT(length, 0u);
    EXPECT_EQ(type & 0x10, 0u) << "8-bit data";
    EXPECT_LE(type & 3, 1u) << "forward loop or none";
    if ((type & 3) == 1) {
      EXPECT_GE(loop_length, 1u);
      EXPECT_LE(loop_start + loop_length, length);
    }
    at = header + U32(at + 29) + length;
  }
  EXPECT_EQ(at, kEmbeddedModuleSize) << "nothing behind the last sample";
}

TEST(TuneFile, UsesOnlyEffectsThePlayerPlays) {
  // Effect column: arpeggio, portamento up and down, tone portamento, vibrato, their volume
  // slide combinations, volume slide, set volume, set speed below 32.
  const std::set<std::uint32_t> effects = {0x0, 0x1, 0x2, 0x3, 0x4, 0x5, 0x6, 0xA, 0xC, 0xF};
  ForEachCell([&](std::uint32_t p, std::uint32_t row, std::uint32_t ch, const RawCell& c) {
    SCOPED_TRACE("pattern " + std::to_string(p) + " row " + std::to_string(row) + " channel " +
                 std::to_string(ch));
    EXPECT_LE(c.note, 97u);
    EXPECT_LE(c.instrument, U16(72));
    if (c.effect != 0 || c.param != 0) {
      EXPECT_TRUE(effects.count(c.effect)) << "effect " << c.effect;
      if (c.effect == 0xF) {
        EXPECT_LT(c.param, 32u) << "F sets a speed, never the BPM";
      }
    }
    // Volume column: nothing, set volume, slides, fine slides, vibrato, tone portamento.
    const std::uint32_t v = c.volume;
    const bool known = v == 0 || (v >= 0x10 && v <= 0x50) || (v >= 0x60 && v <= 0x9F) ||
                       (v >= 0xB0 && v <= 0xBF) || v >= 0xF0;
    EXPECT_TRUE(known) << "volume column byte " << v;
  });
}

}  // namespace
