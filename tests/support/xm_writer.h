// A tiny in-memory XM writer for tests: describe a module with plain structs, get the bytes of
// an XM file (version 0x0104 unless asked for the 1.02 or 1.03 layout). Patterns are packed the
// way trackers pack them (a mask byte unless all five fields are present); sample data is
// delta-coded, or 4-bit ADPCM on request. Tests patch the returned bytes to build malformed
// files; the offsets of the fields are those of music/xm_format.h.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "music/xm_format.h"

namespace xmw {

// The header fields tests patch most.
using xm::kFirstPattern;
using xm::kOffBpm;
using xm::kOffChannels;
using xm::kOffOrders;
using xm::kOffPatterns;
using xm::kOffRestart;
using xm::kOffSongLength;
using xm::kOffVersion;

// The delta table of ADPCM samples the writer makes: a sample is stored exactly when every
// step from one value to the next (the first from 0) is one of these.
constexpr std::array<std::int8_t, xm::kAdpcmTableSize> kAdpcmTable = {
    0, 1, 2, 4, 8, 16, 32, 64, -1, -2, -4, -8, -16, -32, -64, -128};

// One cell in XM terms: note 1..96, 97 = key off, 0 = none; instrument 1-based, 0 = none;
// volume column byte; effect type and parameter. All zero is an empty cell.
struct Cell {
  std::uint8_t note = 0;
  std::uint8_t instrument = 0;
  std::uint8_t volume = 0;
  std::uint8_t effect = 0;
  std::uint8_t param = 0;
};

struct Pattern {
  std::uint16_t rows = 64;
  std::vector<Cell> cells;  // rows x channels, row by row; missing cells are empty
  // When set, written as the packed data instead of `cells` (an empty vector gives a pattern
  // with packed size 0).
  std::optional<std::vector<std::uint8_t>> raw;
};

struct Sample {
  std::vector<std::int32_t> data;  // sample values: -128..127 (8-bit) or -32768..32767
  bool sixteen_bit = false;
  std::uint8_t loop_type = 0;     // 0 none, 1 forward, 2 ping-pong
  std::uint32_t loop_start = 0;   // in samples
  std::uint32_t loop_length = 0;  // in samples
  std::uint8_t volume = 64;
  std::int8_t finetune = 0;
  std::uint8_t panning = 128;
  std::int8_t relative_note = 0;
  bool adpcm = false;  // 8-bit data stored as 4-bit ADPCM with kAdpcmTable
};

struct EnvelopePoint {
  std::uint16_t x;
  std::uint16_t y;
};

struct EnvelopeDesc {
  std::vector<EnvelopePoint> points;
  std::uint8_t type = 0;  // bit 0 on, bit 1 sustain, bit 2 loop
  std::uint8_t sustain = 0;
  std::uint8_t loop_start = 0;
  std::uint8_t loop_end = 0;
};

struct Instrument {
  std::vector<Sample> samples;
  std::uint8_t keymap[96] = {};  // sample number within the instrument, per note
  EnvelopeDesc vol_env;
  EnvelopeDesc pan_env;
  std::uint8_t vibrato_type = 0;
  std::uint8_t vibrato_sweep = 0;
  std::uint8_t vibrato_depth = 0;
  std::uint8_t vibrato_rate = 0;
  std::uint16_t fadeout = 0;
};

struct Module {
  std::uint16_t version = xm::kVersion104;  // 0x0102 and 0x0103 write the old layouts
  std::string name = "test";
  std::string tracker = "xm_writer";  // the tracker name field
  std::uint16_t channels = 4;
  std::uint16_t restart = 0;
  std::uint16_t flags = xm::kFlagLinearFrequencies;  // 0: the Amiga frequency table
  std::uint16_t speed = 6;
  std::uint16_t bpm = 125;
  std::vector<std::uint8_t> orders = {0};
  std::vector<Pattern> patterns = {Pattern{}};
  std::vector<Instrument> instruments;
};

namespace detail {
inline void Put8(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
}
inline void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  Put8(out, v);
  Put8(out, v >> 8);
}
inline void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  Put16(out, v);
  Put16(out, v >> 16);
}
inline void PutText(std::vector<std::uint8_t>& out, const std::string& text, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) Put8(out, i < text.size() ? text[i] : ' ');
}
inline void PutEnvelope(std::vector<std::uint8_t>& out, const EnvelopeDesc& env) {
  for (std::size_t i = 0; i < 12; ++i) {
    Put16(out, i < env.points.size() ? env.points[i].x : 0);
    Put16(out, i < env.points.size() ? env.points[i].y : 0);
  }
}
}  // namespace detail

// Packs one pattern's cells the way trackers do.
inline std::vector<std::uint8_t> PackCells(const std::vector<Cell>& cells, std::size_t count) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < count; ++i) {
    const Cell c = i < cells.size() ? cells[i] : Cell{};
    if (c.note && c.instrument && c.volume && c.effect && c.param) {
      out.insert(out.end(), {c.note, c.instrument, c.volume, c.effect, c.param});
      continue;
    }
    std::uint8_t mask = 0x80;
    if (c.note) mask |= 0x01;
    if (c.instrument) mask |= 0x02;
    if (c.volume) mask |= 0x04;
    if (c.effect) mask |= 0x08;
    if (c.param) mask |= 0x10;
    out.push_back(mask);
    if (c.note) out.push_back(c.note);
    if (c.instrument) out.push_back(c.instrument);
    if (c.volume) out.push_back(c.volume);
    if (c.effect) out.push_back(c.effect);
    if (c.param) out.push_back(c.param);
  }
  return out;
}

namespace detail {
// The nibble whose table step brings `from` closest to `to` (8-bit wrap-around).
inline std::uint8_t AdpcmNibble(std::int32_t from, std::int32_t to) {
  std::uint8_t best = 0;
  std::int32_t best_error = 1 << 30;
  for (std::uint8_t n = 0; n < xm::kAdpcmTableSize; ++n) {
    const auto next = static_cast<std::int8_t>(from + kAdpcmTable[n]);
    const std::int32_t error = std::abs(next - to);
    if (error < best_error) best = n, best_error = error;
  }
  return best;
}

inline void PutSampleData(std::vector<std::uint8_t>& out, const Sample& s) {
  if (s.adpcm) {
    for (std::int8_t d : kAdpcmTable) Put8(out, static_cast<std::uint8_t>(d));
    std::int32_t v = 0;
    std::uint8_t pair = 0;
    for (std::size_t k = 0; k < s.data.size(); ++k) {
      const std::uint8_t n = AdpcmNibble(v, s.data[k]);
      v = static_cast<std::int8_t>(v + kAdpcmTable[n]);
      if (k % 2 == 0) {
        pair = n;  // the low nibble comes first
      } else {
        Put8(out, pair | n << 4);
      }
    }
    if (s.data.size() % 2) Put8(out, pair);
    return;
  }
  std::int32_t previous = 0;
  for (std::int32_t v : s.data) {
    const std::int32_t delta = v - previous;
    previous = v;
    if (s.sixteen_bit) {
      Put16(out, static_cast<std::uint32_t>(delta));
    } else {
      Put8(out, static_cast<std::uint32_t>(delta));
    }
  }
}

// An instrument's header and sample headers (no data).
inline void PutInstrumentHeaders(std::vector<std::uint8_t>& out, const Instrument& ins) {
  if (ins.samples.empty()) {
    Put32(out, xm::kShortInstrumentSize);
    PutText(out, "", xm::kInstrumentNameLength);
    Put8(out, 0);
    Put16(out, 0);
    return;
  }
  const std::size_t start = out.size();
  Put32(out, xm::kInstrumentSize);
  PutText(out, "", xm::kInstrumentNameLength);
  Put8(out, 0);
  Put16(out, static_cast<std::uint32_t>(ins.samples.size()));
  Put32(out, xm::kSampleHeaderSize);
  for (std::uint8_t k : ins.keymap) Put8(out, k);
  PutEnvelope(out, ins.vol_env);
  PutEnvelope(out, ins.pan_env);
  Put8(out, static_cast<std::uint32_t>(ins.vol_env.points.size()));
  Put8(out, static_cast<std::uint32_t>(ins.pan_env.points.size()));
  Put8(out, ins.vol_env.sustain);
  Put8(out, ins.vol_env.loop_start);
  Put8(out, ins.vol_env.loop_end);
  Put8(out, ins.pan_env.sustain);
  Put8(out, ins.pan_env.loop_start);
  Put8(out, ins.pan_env.loop_end);
  Put8(out, ins.vol_env.type);
  Put8(out, ins.pan_env.type);
  Put8(out, ins.vibrato_type);
  Put8(out, ins.vibrato_sweep);
  Put8(out, ins.vibrato_depth);
  Put8(out, ins.vibrato_rate);
  Put16(out, ins.fadeout);
  while (out.size() < start + xm::kInstrumentSize) Put8(out, 0);

  for (const Sample& s : ins.samples) {
    const std::uint32_t unit = s.sixteen_bit ? 2 : 1;
    Put32(out, static_cast<std::uint32_t>(s.data.size()) * unit);
    Put32(out, s.loop_start * unit);
    Put32(out, s.loop_length * unit);
    Put8(out, s.volume);
    Put8(out, static_cast<std::uint8_t>(s.finetune));
    Put8(out, s.loop_type | (s.sixteen_bit ? xm::kSixteenBit : 0));
    Put8(out, s.panning);
    Put8(out, static_cast<std::uint8_t>(s.relative_note));
    Put8(out, s.adpcm ? xm::kPackingAdpcm : 0);
    PutText(out, "", xm::kSampleNameLength);
  }
}

inline void PutPatterns(std::vector<std::uint8_t>& out, const Module& m) {
  for (const Pattern& p : m.patterns) {
    const std::vector<std::uint8_t> packed =
        p.raw ? *p.raw : PackCells(p.cells, std::size_t{p.rows} * m.channels);
    if (m.version == xm::kVersion102) {
      Put32(out, xm::kPatternHeaderSize102);
      Put8(out, 0);
      Put8(out, p.rows - 1u);
    } else {
      Put32(out, xm::kPatternHeaderSize);
      Put8(out, 0);
      Put16(out, p.rows);
    }
    Put16(out, static_cast<std::uint32_t>(packed.size()));
    out.insert(out.end(), packed.begin(), packed.end());
  }
}
}  // namespace detail

// The bytes of the module as an XM file.
inline std::vector<std::uint8_t> WriteXm(const Module& m) {
  using namespace detail;
  std::vector<std::uint8_t> out;
  PutText(out, xm::kSignature, xm::kSignatureLength);
  PutText(out, m.name, xm::kNameLength);
  Put8(out, xm::kEofByte);
  PutText(out, m.tracker, xm::kTrackerNameLength);
  Put16(out, m.version);
  Put32(out, xm::kHeaderSize);
  Put16(out, static_cast<std::uint32_t>(m.orders.size()));
  Put16(out, m.restart);
  Put16(out, m.channels);
  Put16(out, static_cast<std::uint32_t>(m.patterns.size()));
  Put16(out, static_cast<std::uint32_t>(m.instruments.size()));
  Put16(out, m.flags);
  Put16(out, m.speed);
  Put16(out, m.bpm);
  for (std::size_t i = 0; i < xm::kOrderEntries; ++i) {
    Put8(out, i < m.orders.size() ? m.orders[i] : 0);
  }

  if (m.version >= xm::kVersion104) {
    PutPatterns(out, m);
    for (const Instrument& ins : m.instruments) {
      PutInstrumentHeaders(out, ins);
      for (const Sample& s : ins.samples) PutSampleData(out, s);
    }
    return out;
  }
  // 1.02 and 1.03: every instrument's headers, the patterns, then all sample data.
  for (const Instrument& ins : m.instruments) PutInstrumentHeaders(out, ins);
  PutPatterns(out, m);
  for (const Instrument& ins : m.instruments) {
    for (const Sample& s : ins.samples) PutSampleData(out, s);
  }
  return out;
}

// Overwrites a little-endian 16- or 32-bit field of a written module.
inline void Patch16(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t v) {
  bytes[offset] = static_cast<std::uint8_t>(v);
  bytes[offset + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void Patch32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t v) {
  Patch16(bytes, offset, v);
  Patch16(bytes, offset + 2, v >> 16);
}

}  // namespace xmw
