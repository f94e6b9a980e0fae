// A tiny in-memory XM writer for tests: describe a module with plain structs, get the bytes of
// a version 0x0104 file. Patterns are packed the way trackers pack them (a mask byte unless all
// five fields are present); sample data is delta-coded. Tests patch the returned bytes to build
// malformed files; the offsets of the header fields are given below.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace xmw {

// Offsets in the file of the module header fields.
constexpr std::size_t kOffVersion = 58;
constexpr std::size_t kOffHeaderSize = 60;
constexpr std::size_t kOffSongLength = 64;
constexpr std::size_t kOffRestart = 66;
constexpr std::size_t kOffChannels = 68;
constexpr std::size_t kOffPatterns = 70;
constexpr std::size_t kOffInstruments = 72;
constexpr std::size_t kOffSpeed = 76;
constexpr std::size_t kOffBpm = 78;
constexpr std::size_t kOffOrders = 80;
constexpr std::size_t kFirstPattern = 336;  // 60 + the standard header size 276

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
  std::string name = "test";
  std::uint16_t channels = 4;
  std::uint16_t restart = 0;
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

// The bytes of the module as an XM file.
inline std::vector<std::uint8_t> WriteXm(const Module& m) {
  using namespace detail;
  std::vector<std::uint8_t> out;
  PutText(out, "Extended Module: ", 17);
  PutText(out, m.name, 20);
  Put8(out, 0x1A);
  PutText(out, "xm_writer", 20);
  Put16(out, 0x0104);
  Put32(out, 276);
  Put16(out, static_cast<std::uint32_t>(m.orders.size()));
  Put16(out, m.restart);
  Put16(out, m.channels);
  Put16(out, static_cast<std::uint32_t>(m.patterns.size()));
  Put16(out, static_cast<std::uint32_t>(m.instruments.size()));
  Put16(out, 1);  // linear frequency table
  Put16(out, m.speed);
  Put16(out, m.bpm);
  for (std::size_t i = 0; i < 256; ++i) Put8(out, i < m.orders.size() ? m.orders[i] : 0);

  for (const Pattern& p : m.patterns) {
    const std::vector<std::uint8_t> packed =
        p.raw ? *p.raw : PackCells(p.cells, std::size_t{p.rows} * m.channels);
    Put32(out, 9);
    Put8(out, 0);
    Put16(out, p.rows);
    Put16(out, static_cast<std::uint32_t>(packed.size()));
    out.insert(out.end(), packed.begin(), packed.end());
  }

  for (const Instrument& ins : m.instruments) {
    if (ins.samples.empty()) {
      Put32(out, 29);
      PutText(out, "", 22);
      Put8(out, 0);
      Put16(out, 0);
      continue;
    }
    const std::size_t start = out.size();
    Put32(out, 263);
    PutText(out, "", 22);
    Put8(out, 0);
    Put16(out, static_cast<std::uint32_t>(ins.samples.size()));
    Put32(out, 40);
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
    while (out.size() < start + 263) Put8(out, 0);

    for (const Sample& s : ins.samples) {
      const std::uint32_t unit = s.sixteen_bit ? 2 : 1;
      Put32(out, static_cast<std::uint32_t>(s.data.size()) * unit);
      Put32(out, s.loop_start * unit);
      Put32(out, s.loop_length * unit);
      Put8(out, s.volume);
      Put8(out, static_cast<std::uint8_t>(s.finetune));
      Put8(out, s.loop_type | (s.sixteen_bit ? 0x10 : 0));
      Put8(out, s.panning);
      Put8(out, static_cast<std::uint8_t>(s.relative_note));
      Put8(out, 0);
      PutText(out, "", 22);
    }
    for (const Sample& s : ins.samples) {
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
