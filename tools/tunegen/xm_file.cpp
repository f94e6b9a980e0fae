#include "xm_file.h"

#include <cstring>
#include <string>

namespace tunegen {
namespace {

constexpr std::uint32_t kHeaderSize = 276;  // from offset 60, order table included
constexpr std::uint32_t kPatternHeaderSize = 9;
constexpr std::uint32_t kInstrumentHeaderSize = 263;  // with its sample header size and maps
constexpr std::uint32_t kSampleHeaderSize = 40;

class Writer {
 public:
  void U8(std::uint32_t v) { bytes_.push_back(static_cast<std::uint8_t>(v)); }
  void U16(std::uint32_t v) {
    U8(v);
    U8(v >> 8);
  }
  void U32(std::uint32_t v) {
    U16(v);
    U16(v >> 16);
  }
  // `text` padded with `pad` to `width` bytes.
  void Text(const std::string& text, std::size_t width, char pad) {
    for (std::size_t i = 0; i < width; ++i) U8(i < text.size() ? text[i] : pad);
  }
  void Zeros(std::size_t n) { bytes_.insert(bytes_.end(), n, 0); }
  void Append(const std::vector<std::uint8_t>& more) {
    bytes_.insert(bytes_.end(), more.begin(), more.end());
  }
  std::vector<std::uint8_t>& Bytes() { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// XM packing: a mask byte (bit 7 set, bits 0..4 for note, instrument, volume, effect type,
// effect parameter) and the fields present, or all five bytes without a mask.
std::vector<std::uint8_t> PackPattern(const Pattern& pattern) {
  std::vector<std::uint8_t> out;
  for (const auto& row : pattern.cells) {
    for (const Cell& cell : row) {
      std::uint8_t mask = 0;
      if (cell.note) mask |= 0x01;
      if (cell.instrument) mask |= 0x02;
      if (cell.volume) mask |= 0x04;
      if (cell.has_effect) mask |= 0x08;
      if (cell.has_effect && cell.param) mask |= 0x10;
      if (mask != 0x1F) out.push_back(0x80 | mask);
      if (mask & 0x01) out.push_back(cell.note);
      if (mask & 0x02) out.push_back(cell.instrument);
      if (mask & 0x04) out.push_back(cell.volume);
      if (mask & 0x08) out.push_back(cell.effect);
      if (mask & 0x10) out.push_back(cell.param);
    }
  }
  return out;
}

}  // namespace

std::vector<std::uint8_t> WriteXm(const Score& score, const std::vector<Instrument>& instruments) {
  Writer w;
  w.Text("Extended Module: ", 17, ' ');
  w.Text(score.name, 20, ' ');
  w.U8(0x1A);
  w.Text("Tessaly tunegen", 20, ' ');
  w.U16(0x0104);
  w.U32(kHeaderSize);
  w.U16(static_cast<std::uint32_t>(score.orders.size()));
  w.U16(static_cast<std::uint32_t>(score.restart));
  w.U16(kChannels);
  w.U16(static_cast<std::uint32_t>(score.patterns.size()));
  w.U16(static_cast<std::uint32_t>(instruments.size()));
  w.U16(1);  // linear frequency table
  w.U16(static_cast<std::uint32_t>(score.speed));
  w.U16(static_cast<std::uint32_t>(score.bpm));
  for (std::size_t i = 0; i < 256; ++i) {
    w.U8(i < score.orders.size() ? static_cast<std::uint32_t>(score.orders[i]) : 0);
  }

  for (const Pattern& pattern : score.patterns) {
    std::vector<std::uint8_t> packed = PackPattern(pattern);
    w.U32(kPatternHeaderSize);
    w.U8(0);  // packing type
    w.U16(kRows);
    w.U16(static_cast<std::uint32_t>(packed.size()));
    w.Append(packed);
  }

  for (const Instrument& ins : instruments) {
    w.U32(kInstrumentHeaderSize);
    w.Text(ins.name, 22, '\0');
    w.U8(0);   // type
    w.U16(1);  // samples
    w.U32(kSampleHeaderSize);
    w.Zeros(96);  // every note plays sample 0
    w.Zeros(96);  // volume and panning envelope points
    w.Zeros(2);   // point counts
    w.Zeros(6);   // sustain and loop points
    w.Zeros(2);   // envelope types: off
    w.Zeros(4);   // auto-vibrato type, sweep, depth, rate
    w.U16(0);     // fadeout
    w.Zeros(22);  // reserved

    auto length = static_cast<std::uint32_t>(ins.data.size());
    w.U32(length);
    w.U32(ins.looped ? ins.loop_start : 0);
    w.U32(ins.looped ? length - ins.loop_start : 0);
    w.U8(ins.volume);
    w.U8(0);                   // finetune
    w.U8(ins.looped ? 1 : 0);  // forward loop or none, 8-bit
    w.U8(128);                 // panning
    w.U8(static_cast<std::uint8_t>(ins.relative_note));
    w.U8(0);  // reserved
    w.Text(ins.name, 22, '\0');

    std::int8_t previous = 0;
    for (std::int8_t v : ins.data) {
      w.U8(static_cast<std::uint8_t>(v - previous));
      previous = v;
    }
  }
  return std::move(w.Bytes());
}

}  // namespace tunegen
