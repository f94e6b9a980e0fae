// Instrument and sample preparation: envelopes expanded to one value per tick, keymaps
// resolved to global sample indices, and every sample converted to 16-bit data with its
// ping-pong loop unrolled and a guard sample behind it, all in one pool.
#include <cstring>

#include "music/loader_internal.h"
#include "music/module.h"

namespace {

// Instrument header (offsets from the instrument's start).
constexpr std::uint64_t kOffHeaderSize = 0;  // the first sample header follows the header
constexpr std::uint64_t kOffSampleCount = 27;
constexpr std::uint64_t kOffSampleHeaderSize = 29;
constexpr std::uint64_t kOffKeymap = 33;
constexpr std::uint64_t kOffVolPoints = 129;
constexpr std::uint64_t kOffPanPoints = 177;
constexpr std::uint64_t kOffVolPointCount = 225;
constexpr std::uint64_t kOffPanPointCount = 226;
constexpr std::uint64_t kOffVolSustain = 227;  // then loop start, loop end
constexpr std::uint64_t kOffPanSustain = 230;  // then loop start, loop end
constexpr std::uint64_t kOffVolType = 233;
constexpr std::uint64_t kOffPanType = 234;
constexpr std::uint64_t kOffVibratoType = 235;
constexpr std::uint64_t kOffVibratoSweep = 236;
constexpr std::uint64_t kOffVibratoDepth = 237;
constexpr std::uint64_t kOffVibratoRate = 238;
constexpr std::uint64_t kOffFadeout = 239;
constexpr std::uint64_t kShortHeaderFields = 29;  // enough for an instrument without samples
constexpr std::uint64_t kInstrumentFields = 241;  // everything up to the fadeout

// Sample header (offsets from the sample header's start).
constexpr std::uint64_t kOffLength = 0;
constexpr std::uint64_t kOffLoopStart = 4;
constexpr std::uint64_t kOffLoopLength = 8;
constexpr std::uint64_t kOffVolume = 12;
constexpr std::uint64_t kOffFinetune = 13;
constexpr std::uint64_t kOffType = 14;
constexpr std::uint64_t kOffPanning = 15;
constexpr std::uint64_t kOffRelativeNote = 16;
constexpr std::uint64_t kSampleFields = 17;

constexpr std::uint8_t kLoopMask = 0x03;  // 0 none, 1 forward, 2 or 3 ping-pong
constexpr std::uint8_t kLoopForward = 0x01;
constexpr std::uint8_t kSixteenBit = 0x10;
constexpr std::uint8_t kEnvOn = 0x01;
constexpr std::uint8_t kEnvSustain = 0x02;
constexpr std::uint8_t kEnvLoop = 0x04;
constexpr std::uint32_t kMaxEnvelopePoints = 12;
constexpr std::uint32_t kMaxVibratoType = 3;
constexpr std::uint32_t kNotes = 96;

// One sample header, in samples of its stored width.
struct SampleHeader {
  std::uint32_t length_bytes;  // stored data size
  std::uint32_t length;        // samples
  std::uint32_t loop_start;    // samples
  std::uint32_t loop_length;   // samples; 0 without a loop
  std::uint8_t loop;           // 0 none, 1 forward, 2 ping-pong
  bool sixteen_bit;
};

SampleHeader ReadSampleHeader(XmReader& reader, std::uint64_t offset) {
  SampleHeader h{};
  const std::uint8_t type = reader.U8(offset + kOffType);
  h.sixteen_bit = type & kSixteenBit;
  const std::uint32_t unit = h.sixteen_bit ? 2 : 1;
  h.length_bytes = reader.U32(offset + kOffLength);
  h.length = h.length_bytes / unit;
  h.loop_start = reader.U32(offset + kOffLoopStart) / unit;
  h.loop_length = reader.U32(offset + kOffLoopLength) / unit;
  const std::uint8_t loop = type & kLoopMask;
  h.loop = loop == 0 ? 0 : (loop == kLoopForward ? 1 : 2);
  if (!h.loop) h.loop_start = h.loop_length = 0;
  return h;
}

// 16-bit samples stored for a sample, guard excluded: up to the loop end, with a ping-pong
// loop unrolled.
std::uint64_t PlayableSamples(const SampleHeader& h) {
  if (h.loop == 1) return std::uint64_t{h.loop_start} + h.loop_length;
  if (h.loop == 2) return std::uint64_t{h.loop_start} + 2ull * h.loop_length - 2;
  return h.length;
}

// Checks one envelope of an instrument (when it is on) against the player's limits.
bool CheckEnvelope(XmReader& reader, std::uint64_t offset, std::uint64_t points_offset,
                   std::uint64_t count_offset, std::uint64_t type_offset, const char* which,
                   std::uint32_t instrument) {
  if (!(reader.U8(offset + type_offset) & kEnvOn)) return true;
  const std::uint32_t count = reader.U8(offset + count_offset);
  if (count < 1 || count > kMaxEnvelopePoints) {
    SetRefusal("instrument %u: %s envelope has %u points (1..12 allowed)", instrument, which,
               count);
    return false;
  }
  std::uint32_t previous_x = 0;
  for (std::uint32_t k = 0; k < count; ++k) {
    const std::uint32_t x = reader.U16(offset + points_offset + 4 * k);
    if ((k == 0 && x != 0) || (k > 0 && x <= previous_x) || x >= ENVELOPE_TICKS) {
      SetRefusal(
          "instrument %u: %s envelope point %u at tick %u (must start at 0, rise, end "
          "by 324)",
          instrument, which, k, x);
      return false;
    }
    previous_x = x;
  }
  return true;
}

void ExpandEnvelope(XmReader& reader, std::uint64_t offset, std::uint64_t points_offset,
                    std::uint32_t count, std::uint8_t type, std::uint64_t sustain_offset,
                    Envelope* env) {
  auto x_of = [&](std::uint32_t k) { return reader.U16(offset + points_offset + 4 * k); };
  auto y_of = [&](std::uint32_t k) {
    return std::int64_t{reader.U16(offset + points_offset + 4 * k + 2)};
  };
  const std::uint32_t sustain_point = reader.U8(offset + sustain_offset);
  const std::uint32_t loop_start_point = reader.U8(offset + sustain_offset + 1);
  const std::uint32_t loop_end_point = reader.U8(offset + sustain_offset + 2);
  env->length = static_cast<std::uint16_t>(x_of(count - 1) + 1);
  env->sustain = (type & kEnvSustain) ? x_of(sustain_point) : ENVELOPE_NONE;
  env->loop_start = 0;
  env->loop_end = ENVELOPE_NONE;
  if (type & kEnvLoop) {
    env->loop_start = x_of(loop_start_point);
    env->loop_end = static_cast<std::uint16_t>(x_of(loop_end_point) + 1);
  }
  env->values[0] = static_cast<std::uint8_t>(y_of(0));
  for (std::uint32_t k = 1; k < count; ++k) {
    const std::int64_t x0 = x_of(k - 1);
    const std::int64_t d = x_of(k) - x0;
    const std::int64_t y0 = y_of(k - 1);
    const std::int64_t rise = y_of(k) - y0;
    for (std::int64_t j = 1; j <= d; ++j) {
      const std::int64_t y = rise >= 0 ? y0 + j * rise / d : y0 - j * -rise / d;
      env->values[x0 + j] = static_cast<std::uint8_t>(y);
    }
  }
}

std::uint64_t AlignRecords(std::uint64_t bytes) {
  const std::uint64_t a = alignof(SampleRecord);
  return (bytes + a - 1) / a * a;
}

}  // namespace

void ClearInstruments() {
  for (std::uint32_t i = 0; i < g_player.instrument_count; ++i) {
    InstrumentRecord& ins = g_player.instruments[i];
    std::memset(&ins, 0, sizeof ins);
    std::memset(ins.keymap, KEYMAP_NONE, sizeof ins.keymap);
  }
}

bool CountSamples([[maybe_unused]] const LoadRules& rules, XmReader& reader, std::uint64_t offset,
                  std::uint32_t instrument_count, SamplePoolSize* size) {
  std::uint64_t sample_count = 0;
  std::uint64_t data_bytes = 0;
  for (std::uint32_t i = 0; i < instrument_count; ++i) {
    if (!reader.Contains(offset, kShortHeaderFields)) {
      // Trackers leave trailing empty instruments out of the file.
      instrument_count = i;
      break;
    }
    const std::uint32_t header_size = reader.U32(offset + kOffHeaderSize);
    const std::uint32_t samples = reader.U16(offset + kOffSampleCount);
    if (samples == 0) {
      offset += header_size;
      continue;
    }
    if (header_size < kInstrumentFields || !reader.Contains(offset, header_size)) {
      SetRefusal("instrument %u: header size %u is too small or past the end of the file", i,
                 header_size);
      return false;
    }
    const std::uint32_t sample_header_size = reader.U32(offset + kOffSampleHeaderSize);
    const std::uint64_t headers = offset + header_size;
    if (sample_header_size < kSampleFields ||
        !reader.Contains(headers, std::uint64_t{samples} * sample_header_size)) {
      SetRefusal("instrument %u: %u sample headers of %u bytes do not fit the file", i, samples,
                 sample_header_size);
      return false;
    }
    if (!CheckEnvelope(reader, offset, kOffVolPoints, kOffVolPointCount, kOffVolType, "volume",
                       i) ||
        !CheckEnvelope(reader, offset, kOffPanPoints, kOffPanPointCount, kOffPanType, "panning",
                       i)) {
      return false;
    }
    const std::uint32_t vibrato_type = reader.U8(offset + kOffVibratoType);
    if (vibrato_type > kMaxVibratoType) {
      SetRefusal("instrument %u: vibrato type %u (0..3 allowed)", i, vibrato_type);
      return false;
    }
    std::uint64_t data = headers + std::uint64_t{samples} * sample_header_size;
    for (std::uint32_t s = 0; s < samples; ++s) {
      const SampleHeader h =
          ReadSampleHeader(reader, headers + std::uint64_t{s} * sample_header_size);
      if (!reader.Contains(data, h.length_bytes)) {
        SetRefusal("instrument %u sample %u: data (%u bytes) is truncated", i, s, h.length_bytes);
        return false;
      }
      data += h.length_bytes;
      if (h.length_bytes == 0) continue;
      const std::uint32_t least_loop = h.loop == 2 ? 2 : 1;
      if (h.loop &&
          (h.loop_length < least_loop || std::uint64_t{h.loop_start} + h.loop_length > h.length)) {
        SetRefusal("instrument %u sample %u: loop %u+%u lies outside its %u samples", i, s,
                   h.loop_start, h.loop_length, h.length);
        return false;
      }
      if (++sample_count > MAX_SAMPLES) {
        SetRefusal("more than %u non-empty samples", MAX_SAMPLES);
        return false;
      }
      data_bytes += (PlayableSamples(h) + 1) * sizeof(std::int16_t);
    }
    offset = data;
  }
  size->stored_instruments = instrument_count;
  size->sample_count = static_cast<std::uint32_t>(sample_count);
  size->data_bytes = data_bytes;
  size->pool_bytes = AlignRecords(data_bytes) + sample_count * sizeof(SampleRecord);
  return true;
}

void ConvertInstruments([[maybe_unused]] const LoadRules& rules, XmReader& reader,
                        std::uint64_t offset, const SamplePoolSize& size) {
  auto* pool = static_cast<std::uint8_t*>(g_player.sample_pool);
  g_player.samples = reinterpret_cast<SampleRecord*>(pool + AlignRecords(size.data_bytes));
  g_player.sample_count = size.sample_count;
  std::memset(g_player.samples, 0, size.sample_count * sizeof(SampleRecord));
  std::int16_t* next = reinterpret_cast<std::int16_t*>(pool);

  std::uint32_t global = 0;
  for (std::uint32_t i = 0; i < size.stored_instruments; ++i) {
    InstrumentRecord& ins = g_player.instruments[i];
    const std::uint32_t header_size = reader.U32(offset + kOffHeaderSize);
    const std::uint32_t samples = reader.U16(offset + kOffSampleCount);
    if (samples == 0) {
      offset += header_size;
      continue;
    }
    const std::uint8_t vol_type = reader.U8(offset + kOffVolType);
    const std::uint8_t pan_type = reader.U8(offset + kOffPanType);
    if (vol_type & kEnvOn) {
      ins.env_flags |= ENV_VOL_ON;
      ExpandEnvelope(reader, offset, kOffVolPoints, reader.U8(offset + kOffVolPointCount), vol_type,
                     kOffVolSustain, &ins.vol_env);
    }
    if (pan_type & kEnvOn) {
      ins.env_flags |= ENV_PAN_ON;
      ExpandEnvelope(reader, offset, kOffPanPoints, reader.U8(offset + kOffPanPointCount), pan_type,
                     kOffPanSustain, &ins.pan_env);
    }
    ins.vibrato_depth = reader.U8(offset + kOffVibratoDepth);
    ins.vibrato_rate = reader.U8(offset + kOffVibratoRate);
    ins.vibrato_sweep = reader.U8(offset + kOffVibratoSweep);
    ins.fadeout = reader.U16(offset + kOffFadeout);
    ins.vibrato_wave = waveforms[reader.U8(offset + kOffVibratoType)];
    // Notes whose sample is missing or empty play global sample 0.
    std::memset(ins.keymap, 0, sizeof ins.keymap);

    const std::uint32_t sample_header_size = reader.U32(offset + kOffSampleHeaderSize);
    const std::uint64_t headers = offset + header_size;
    std::uint64_t data = headers + std::uint64_t{samples} * sample_header_size;
    for (std::uint32_t s = 0; s < samples; ++s) {
      const std::uint64_t header = headers + std::uint64_t{s} * sample_header_size;
      const SampleHeader h = ReadSampleHeader(reader, header);
      const std::uint64_t sample_data = data;
      data += h.length_bytes;
      if (h.length_bytes == 0) continue;

      SampleRecord& rec = g_player.samples[global];
      rec.default_volume = reader.U8(header + kOffVolume);
      rec.panning = reader.U8(header + kOffPanning);
      rec.pitch_offset =
          reader.S8(header + kOffRelativeNote) * 128 + reader.S8(header + kOffFinetune);
      const std::uint64_t playable = PlayableSamples(h);
      if (h.loop) {
        rec.flags = SAMPLE_LOOPED;
        rec.loop_length = static_cast<std::uint32_t>(
            (h.loop == 1 ? h.loop_length : 2ull * h.loop_length - 2) * sizeof(std::int16_t));
      }
      rec.start = next;
      rec.end = next + playable;
      next = rec.end + 1;

      // Delta decoding up to the loop end (samples behind it are never played).
      const std::uint64_t decoded = h.loop ? std::uint64_t{h.loop_start} + h.loop_length : h.length;
      const std::uint8_t* bytes = reader.Bytes(sample_data, h.length_bytes);
      if (h.sixteen_bit) {
        std::uint16_t v = 0;
        for (std::uint64_t k = 0; k < decoded; ++k) {
          v = static_cast<std::uint16_t>(v + (bytes[2 * k] | bytes[2 * k + 1] << 8));
          rec.start[k] = static_cast<std::int16_t>(v);
        }
      } else {
        std::uint8_t v = 0;
        for (std::uint64_t k = 0; k < decoded; ++k) {
          v = static_cast<std::uint8_t>(v + bytes[k]);
          rec.start[k] = static_cast<std::int16_t>(static_cast<std::int8_t>(v) * 256);
        }
      }
      if (h.loop == 2) {
        // The backward half: the loop's samples from the second-to-last back to the second.
        std::int16_t* out = rec.start + decoded;
        for (std::uint64_t k = decoded - 2; k > h.loop_start; --k) *out++ = rec.start[k];
      }
      if (h.loop) {
        *rec.end = rec.start[h.loop_start];
      } else {
        *rec.end = decoded ? rec.start[decoded - 1] : 0;
      }

      for (std::uint32_t note = 0; note < kNotes; ++note) {
        if (reader.U8(offset + kOffKeymap + note) == s) {
          ins.keymap[note] = static_cast<std::uint8_t>(global);
        }
      }
      ++global;
    }
    offset = data;
  }
}
