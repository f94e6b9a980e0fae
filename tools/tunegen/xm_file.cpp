/*
 * Serialises a parsed Score and the synthesised instruments into XM module bytes: the song header
 * with a fixed-size order table, then each pattern packed cell by cell, then each instrument with
 * one sample header and delta-coded 8-bit data. Writer appends little-endian integers and padded
 * text to one growing vector, so fields must be written in exactly the format's order; nothing is
 * patched afterwards.
 */
#include "xm_file.h"

#include <cstring>
#include <string>

#include "music/xm_format.h"

namespace tunegen {
namespace {

class Writer {
 public:
  void U8(std::uint32_t v) { bytes_.push_back(static_cast<std::uint8_t>(v)); }
  // Little-endian: low byte first, so 0x0104 is written 04 01.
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
    // Longer text is cut at width; no terminator is added beyond the padding.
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
      if (cell.note) mask |= xm::kPackNote;
      if (cell.instrument) mask |= xm::kPackInstrument;
      if (cell.volume) mask |= xm::kPackVolume;
      if (cell.has_effect) mask |= xm::kPackEffect;
      // An effect with parameter 0 writes its type but drops the parameter byte, which a reader
      // takes as 0.
      if (cell.has_effect && cell.param) mask |= xm::kPackParam;
      // The mask byte is left out only when all five fields are present; an empty cell is just the
      // mask byte, a note-only cell the mask and the note.
      if (mask != xm::kPackAll) out.push_back(xm::kPackedMask | mask);
      if (mask & xm::kPackNote) out.push_back(cell.note);
      if (mask & xm::kPackInstrument) out.push_back(cell.instrument);
      if (mask & xm::kPackVolume) out.push_back(cell.volume);
      if (mask & xm::kPackEffect) out.push_back(cell.effect);
      if (mask & xm::kPackParam) out.push_back(cell.param);
    }
  }
  return out;
}

}  // namespace

std::vector<std::uint8_t> WriteXm(const Score& score, const std::vector<Instrument>& instruments) {
  Writer w;
  w.Text(xm::kSignature, xm::kSignatureLength, ' ');
  w.Text(score.name, xm::kNameLength, ' ');
  w.U8(xm::kEofByte);
  w.Text("Tessaly tunegen", xm::kTrackerNameLength, ' ');
  w.U16(xm::kVersion104);
  w.U32(xm::kHeaderSize);
  w.U16(static_cast<std::uint32_t>(score.orders.size()));
  w.U16(static_cast<std::uint32_t>(score.restart));
  w.U16(kChannels);
  w.U16(static_cast<std::uint32_t>(score.patterns.size()));
  w.U16(static_cast<std::uint32_t>(instruments.size()));
  w.U16(xm::kFlagLinearFrequencies);
  w.U16(static_cast<std::uint32_t>(score.speed));
  w.U16(static_cast<std::uint32_t>(score.bpm));
  for (std::size_t i = 0; i < xm::kOrderEntries; ++i) {
    // Order positions beyond the song are filled with 0.
    w.U8(i < score.orders.size() ? static_cast<std::uint32_t>(score.orders[i]) : 0);
  }

  for (const Pattern& pattern : score.patterns) {
    // The packed byte count goes into the header ahead of the data, which is why the pattern is
    // packed before its header is written.
    std::vector<std::uint8_t> packed = PackPattern(pattern);
    w.U32(xm::kPatternHeaderSize);
    w.U8(0);  // packing type
    w.U16(kRows);
    w.U16(static_cast<std::uint32_t>(packed.size()));
    w.Append(packed);
  }

  for (const Instrument& ins : instruments) {
    w.U32(xm::kInstrumentSize);
    w.Text(ins.name, xm::kInstrumentNameLength, '\0');
    w.U8(0);   // type
    w.U16(1);  // samples
    w.U32(xm::kSampleHeaderSize);
    w.Zeros(xm::kNotes);                                        // every note plays sample 0
    w.Zeros(2 * xm::kEnvelopePoints * xm::kEnvelopePointSize);  // volume and panning points
    w.Zeros(2);                                                 // point counts
    w.Zeros(6);                                                 // sustain and loop points
    w.Zeros(2);                                                 // envelope types: off
    w.Zeros(4);   // auto-vibrato type, sweep, depth, rate
    w.U16(0);     // fadeout
    w.Zeros(22);  // reserved

    auto length = static_cast<std::uint32_t>(ins.data.size());
    w.U32(length);
    w.U32(ins.looped ? ins.loop_start : 0);
    // Loop length runs from loop_start to the end: a 32-sample cycle looped from 0 has length 32.
    w.U32(ins.looped ? length - ins.loop_start : 0);
    w.U8(ins.volume);
    w.U8(0);                                  // finetune
    w.U8(ins.looped ? xm::kLoopForward : 0);  // 8-bit
    w.U8(128);                                // panning
    w.U8(static_cast<std::uint8_t>(ins.relative_note));
    w.U8(0);  // delta-coded
    w.Text(ins.name, xm::kSampleNameLength, '\0');

    std::int8_t previous = 0;
    // Each byte is the difference from the previous sample, wrapping modulo 256: samples 10 then 7
    // are written 0x0A then 0xFD.
    for (std::int8_t v : ins.data) {
      w.U8(static_cast<std::uint8_t>(v - previous));
      previous = v;
    }
  }
  return std::move(w.Bytes());
}

}  // namespace tunegen
