// Reading an XM file's facts as stored.
#include "music/xm_facts.h"

#include <algorithm>
#include <cstring>

#include "music/xm_format.h"
#include "music/xm_reader.h"

namespace {

std::string Text(XmReader& reader, std::uint64_t offset, std::uint32_t length) {
  const std::uint8_t* bytes = reader.Bytes(offset, length);
  if (bytes == nullptr) return "";
  std::string text;
  for (std::uint32_t i = 0; i < length && bytes[i] != 0; ++i) {
    text.push_back(bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '?');
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

void ReadEnvelope(XmReader& r, std::uint64_t at, std::uint32_t points_at, std::uint32_t count_at,
                  std::uint32_t sustain_at, std::uint32_t type_at, XmEnvelopeFacts* e) {
  for (std::uint32_t p = 0; p < xm::kEnvelopePoints; ++p) {
    e->x[p] = r.U16(at + points_at + p * xm::kEnvelopePointSize);
    e->y[p] = r.U16(at + points_at + p * xm::kEnvelopePointSize + 2);
  }
  e->points = r.U8(at + count_at);
  e->sustain = r.U8(at + sustain_at);
  e->loop_start = r.U8(at + sustain_at + 1);
  e->loop_end = r.U8(at + sustain_at + 2);
  e->type = r.U8(at + type_at);
}

// Unpacks one pattern's cells; stops where the packed data ends.
void UnpackCells(const std::uint8_t* data, std::uint32_t size, std::uint32_t channels,
                 XmPatternFacts* p) {
  const std::uint32_t total = p->rows * channels;
  p->cells.assign(total, XmCell{});
  std::uint32_t at = 0;
  std::uint32_t cell = 0;
  while (cell < total && at < size) {
    std::uint8_t fields[xm::kCellFields] = {};
    const std::uint8_t first = data[at];
    std::uint8_t mask = xm::kPackAll;
    if (first & xm::kPackedMask) {
      mask = first;
      ++at;
    }
    bool cut = false;
    for (std::uint32_t f = 0; f < xm::kCellFields; ++f) {
      if (!(mask & (1u << f))) continue;
      if (at >= size) {
        cut = true;
        break;
      }
      fields[f] = data[at++];
    }
    if (cut) break;
    p->cells[cell++] = XmCell{fields[0], fields[1], fields[2], fields[3], fields[4]};
  }
  p->cells_stored = cell;
}

}  // namespace

char EffectLetter(std::uint8_t effect) {
  return xm::CommandLetter(effect);
}

std::string TrackerFromSignature(const std::string& field, std::uint16_t version) {
  struct Known {
    const char* prefix;
    const char* tracker;
  };
  static const Known kKnown[] = {
      {"OpenMPT", "OpenMPT"},
      {"ModPlug Tracker", "ModPlug Tracker"},
      {"MilkyTracker", "MilkyTracker"},
      {"Skale Tracker", "Skale Tracker"},
      {"Sk@le", "Skale Tracker"},
      {"MadTracker", "MadTracker 2"},
      {"Velvet Studio", "Velvet Studio"},
      {"DigiBooster", "DigiBooster Pro"},
      {"Fasttracker II clone", "Fasttracker II clone"},
      {"BeRoTracker", "BeRoTracker"},
      {"Renoise", "Renoise"},
      {"PlayerPRO", "PlayerPRO"},
      {"*Converted", "a converter"},
      {"*Packed", "a packer"},
      {"XMLiTE", "XMLiTE"},
  };
  for (const Known& k : kKnown) {
    if (field.compare(0, std::strlen(k.prefix), k.prefix) == 0) return k.tracker;
  }
  if (field.compare(0, 11, "FastTracker") == 0) {
    return version < xm::kVersion104 ? "FastTracker 2 (before 2.00, file version 1.0" +
                                           std::to_string(version & 0xFF) + ")"
                                     : "FastTracker 2 (or a tracker writing its signature)";
  }
  return field.empty() ? "unknown (no tracker name)" : "unknown (\"" + field + "\")";
}

bool ReadXmFacts(const void* image, std::uint32_t size, XmFacts* f) {
  XmReader r(image, size);
  *f = XmFacts{};
  const std::uint8_t* signature = r.Bytes(0, xm::kSignatureLength);
  if (signature == nullptr || std::memcmp(signature, xm::kSignature, xm::kSignatureLength) != 0) {
    return false;
  }
  f->name = Text(r, xm::kOffName, xm::kNameLength);
  f->tracker_field = Text(r, xm::kOffTrackerName, xm::kTrackerNameLength);
  f->version = r.U16(xm::kOffVersion);
  f->tracker = TrackerFromSignature(f->tracker_field, f->version);
  const std::uint64_t header_size = r.U32(xm::kOffHeaderSize);
  f->song_length = r.U16(xm::kOffSongLength);
  f->restart = r.U16(xm::kOffRestart);
  f->channels = r.U16(xm::kOffChannels);
  f->pattern_count = r.U16(xm::kOffPatterns);
  f->instrument_count = r.U16(xm::kOffInstruments);
  f->flags = r.U16(xm::kOffFlags);
  f->speed = r.U16(xm::kOffTempo);
  f->bpm = r.U16(xm::kOffBpm);
  for (std::uint32_t i = 0; i < f->song_length && i < xm::kOrderEntries; ++i) {
    f->orders.push_back(r.U8(xm::kOffOrders + i));
  }
  // Other trackers allow up to 127 channels; beyond that the header is damaged.
  if (r.overrun() || f->channels == 0 || f->channels > 127) return true;
  const bool old_layout = f->version < xm::kVersion104;
  std::uint64_t at = xm::kOffHeaderSize + header_size;

  auto read_instruments = [&](bool with_data) {
    for (std::uint32_t i = 0; i < f->instrument_count; ++i) {
      // Writers may leave out the last instruments: the file ends where one would begin.
      if (!r.Contains(at, xm::kShortInstrumentSize)) break;
      XmInstrumentFacts ins;
      const std::uint64_t size_field = r.U32(at + xm::kOffInstrumentSize);
      ins.name = Text(r, at + xm::kOffInstrumentName, xm::kInstrumentNameLength);
      const std::uint32_t samples = r.U16(at + xm::kOffSampleCount);
      std::uint32_t sample_header_size = xm::kSampleHeaderSize;
      if (samples > 0) {
        sample_header_size = r.U32(at + xm::kOffSampleHeaderSize);
        ReadEnvelope(r, at, xm::kOffVolPoints, xm::kOffVolPointCount, xm::kOffVolSustain,
                     xm::kOffVolType, &ins.volume_envelope);
        ReadEnvelope(r, at, xm::kOffPanPoints, xm::kOffPanPointCount, xm::kOffPanSustain,
                     xm::kOffPanType, &ins.panning_envelope);
      }
      if (r.overrun() || samples > 255) return false;
      at += size_field;
      std::uint64_t data_bytes = 0;
      for (std::uint32_t s = 0; s < samples; ++s) {
        XmSampleFacts sample;
        sample.length = r.U32(at + xm::kOffSampleLength);
        sample.loop_start = r.U32(at + xm::kOffLoopStart);
        sample.loop_length = r.U32(at + xm::kOffLoopLength);
        sample.volume = r.U8(at + xm::kOffVolume);
        sample.finetune = r.S8(at + xm::kOffFinetune);
        sample.type = r.U8(at + xm::kOffSampleType);
        sample.panning = r.U8(at + xm::kOffPanning);
        sample.relative_note = r.S8(at + xm::kOffRelativeNote);
        sample.packing = r.U8(at + xm::kOffSamplePacking);
        sample.name = Text(r, at + xm::kOffSampleName, xm::kSampleNameLength);
        data_bytes +=
            sample.packing == xm::kPackingAdpcm ? xm::AdpcmBytes(sample.length) : sample.length;
        ins.samples.push_back(sample);
        at += sample_header_size;
      }
      if (r.overrun()) return false;
      if (with_data) at += data_bytes;
      f->instruments.push_back(std::move(ins));
    }
    return true;
  };

  if (old_layout && !read_instruments(false)) return true;
  for (std::uint32_t p = 0; p < f->pattern_count; ++p) {
    XmPatternFacts pattern;
    const std::uint64_t header_length = r.U32(at + xm::kOffPatternHeaderLength);
    std::uint32_t packed = 0;
    if (f->version == xm::kVersion102) {
      pattern.rows = r.U8(at + xm::kOffPatternRows102) + 1u;
      packed = r.U16(at + xm::kOffPatternPackedSize102);
    } else {
      pattern.rows = r.U16(at + xm::kOffPatternRows);
      packed = r.U16(at + xm::kOffPatternPackedSize);
    }
    if (r.overrun() || pattern.rows > 256) return true;
    at += header_length;
    const std::uint32_t available =
        at <= r.size() ? static_cast<std::uint32_t>(std::min<std::uint64_t>(packed, r.size() - at))
                       : 0;
    const std::uint8_t* data = available > 0 ? r.Bytes(at, available) : nullptr;
    if (data != nullptr) {
      UnpackCells(data, available, f->channels, &pattern);
    } else {
      pattern.cells.assign(std::size_t{pattern.rows} * f->channels, XmCell{});
      if (packed == 0) pattern.cells_stored = pattern.rows * f->channels;
    }
    f->patterns.push_back(std::move(pattern));
    at += packed;
  }
  if (!old_layout && !read_instruments(true)) return true;
  f->complete = !r.overrun();
  return true;
}
