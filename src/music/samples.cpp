// Instrument and sample preparation: envelopes expanded to one value per tick, keymaps
// resolved to global sample indices, and every sample converted to 16-bit data with its
// ping-pong loop unrolled and a guard sample behind it, all in one pool.
#include <cstring>

#include "music/loader_internal.h"
#include "music/module.h"
#include "music/options.h"
#include "music/xm_format.h"

namespace {

constexpr std::uint32_t kMaxVibratoType = 3;
constexpr std::uint16_t kEnvelopeTop = 64;  // envelope values are 0..64

// One sample header as the rules read it, in samples of its stored width.
struct SampleHeader {
  std::uint32_t stored_bytes;  // data size in the file
  std::uint32_t length;        // samples
  std::uint32_t loop_start;    // samples
  std::uint32_t loop_length;   // samples; 0 without a loop
  std::uint8_t loop;           // 0 none, 1 forward, 2 ping-pong
  std::uint64_t played_loop;   // samples of the loop as played: a ping-pong loop unrolled
  bool sixteen_bit;
  bool adpcm;  // 4-bit ADPCM (8-bit samples only)
};

SampleHeader ReadSampleHeader(const LoadRules& rules, XmReader& reader, std::uint64_t offset) {
  SampleHeader h{};
  const std::uint8_t type = reader.U8(offset + xm::kOffSampleType);
  h.sixteen_bit = type & xm::kSixteenBit;
  h.adpcm = !h.sixteen_bit && reader.U8(offset + xm::kOffSamplePacking) == xm::kPackingAdpcm;
  const std::uint32_t unit = h.sixteen_bit ? 2 : 1;
  const std::uint32_t length_field = reader.U32(offset + xm::kOffSampleLength);
  h.length = length_field / unit;
  // ADPCM headers count samples, and the data is the delta table and a nibble per sample.
  h.stored_bytes = length_field;
  if (h.adpcm && length_field != 0) {
    h.stored_bytes = static_cast<std::uint32_t>(xm::AdpcmBytes(length_field));
  }
  h.loop_start = reader.U32(offset + xm::kOffLoopStart) / unit;
  h.loop_length = reader.U32(offset + xm::kOffLoopLength) / unit;
  const std::uint8_t loop = type & xm::kLoopMask;
  h.loop = loop == 0 ? 0 : (loop == xm::kLoopForward ? 1 : 2);
  if (h.loop && rules.clip_loops_to_sample) {
    if (h.loop_start >= h.length) {
      h.loop = 0;
    } else if (h.loop_length > h.length - h.loop_start) {
      h.loop_length = h.length - h.loop_start;
    }
    // A ping-pong loop over one sample sounds as a forward loop over it.
    if (h.loop == 2 && h.loop_length == 1) h.loop = 1;
  }
  if (h.loop && rules.empty_loop_is_no_loop && h.loop_length == 0) h.loop = 0;
  if (!h.loop) h.loop_start = h.loop_length = 0;
  h.played_loop = h.loop_length;
  if (h.loop == 2) {
    h.played_loop = rules.pingpong_repeats_turns ? 2ull * h.loop_length : 2ull * h.loop_length - 2;
  }
  return h;
}

// 16-bit samples stored for a sample, guard excluded: up to the loop end, with a ping-pong
// loop unrolled.
std::uint64_t PlayableSamples(const SampleHeader& h) {
  return h.loop ? h.loop_start + h.played_loop : h.length;
}

// Where one envelope's fields lie in the instrument header.
struct EnvelopeFields {
  std::uint32_t points;
  std::uint32_t count;
  std::uint32_t sustain;  // then loop start point, loop end point
  std::uint32_t type;
  const char* name;
};
constexpr EnvelopeFields kVolumeFields = {xm::kOffVolPoints, xm::kOffVolPointCount,
                                          xm::kOffVolSustain, xm::kOffVolType, "volume"};
constexpr EnvelopeFields kPanningFields = {xm::kOffPanPoints, xm::kOffPanPointCount,
                                           xm::kOffPanSustain, xm::kOffPanType, "panning"};

// One envelope as the rules read it.
struct EnvelopePoints {
  bool on;
  std::uint32_t count;  // 1..12 when on
  std::uint16_t x[xm::kEnvelopePoints];
  std::uint16_t y[xm::kEnvelopePoints];
  std::uint16_t sustain_x;  // ENVELOPE_NONE: no sustain
  bool looped;
  std::uint16_t loop_start_x;
  std::uint16_t loop_end_x;
};

// Reads one envelope of the instrument header `ins` (its fields, zero-padded). Sustain and
// loop points that do not exist are read from `file` at the instrument's offset `offset`
// unless the rules drop them. Returns false (with a refusal) when the rules refuse it.
bool ReadEnvelope(const LoadRules& rules, XmReader& ins, XmReader& file, std::uint64_t offset,
                  const EnvelopeFields& f, std::uint32_t instrument, EnvelopePoints* env) {
  *env = EnvelopePoints{};
  const std::uint8_t type = ins.U8(f.type);
  env->on = type & xm::kEnvOn;
  if (!env->on) return true;
  std::uint32_t count = ins.U8(f.count);
  if (rules.clip_envelopes) {
    if (count == 0) {
      env->on = false;
      return true;
    }
    if (count > xm::kEnvelopePoints) count = xm::kEnvelopePoints;
  }
  if (count < 1 || count > xm::kEnvelopePoints) {
    SetRefusal("instrument %u: %s envelope has %u points (1..12 allowed)", instrument, f.name,
               count);
    return false;
  }
  auto x_of = [&](std::uint32_t k) { return ins.U16(f.points + xm::kEnvelopePointSize * k); };
  std::uint32_t previous_x = 0;
  for (std::uint32_t k = 0; k < count; ++k) {
    const std::uint32_t x = x_of(k);
    const bool falls = rules.equal_tick_envelope_points ? x < previous_x : x <= previous_x;
    if (rules.clip_envelopes && k > 0 && (falls || x >= ENVELOPE_TICKS)) {
      count = k;  // the envelope ends where its points stop rising or leave the player's range
      break;
    }
    if ((k == 0 && x != 0) || (k > 0 && falls) || x >= ENVELOPE_TICKS) {
      SetRefusal(
          "instrument %u: %s envelope point %u at tick %u (must start at 0, rise, end "
          "by 324)",
          instrument, f.name, k, x);
      return false;
    }
    env->x[k] = static_cast<std::uint16_t>(x);
    env->y[k] = ins.U16(f.points + xm::kEnvelopePointSize * k + 2);
    if (rules.clip_envelopes && env->y[k] > kEnvelopeTop) env->y[k] = kEnvelopeTop;
    previous_x = x;
  }
  env->count = count;
  // Sustain and loop points name points by number; without clipping, a number past the
  // points reads whatever the file holds there.
  auto named_x = [&](std::uint32_t k) {
    return rules.clip_envelopes ? x_of(k)
                                : file.U16(offset + f.points + xm::kEnvelopePointSize * k);
  };
  const std::uint32_t sustain = ins.U8(f.sustain);
  const std::uint32_t loop_start = ins.U8(f.sustain + 1);
  const std::uint32_t loop_end = ins.U8(f.sustain + 2);
  env->sustain_x = ENVELOPE_NONE;
  if ((type & xm::kEnvSustain) && (!rules.clip_envelopes || sustain < count)) {
    env->sustain_x = named_x(sustain);
  }
  env->looped = (type & xm::kEnvLoop) &&
                (!rules.clip_envelopes || (loop_start <= loop_end && loop_end < count));
  if (env->looped) {
    env->loop_start_x = named_x(loop_start);
    env->loop_end_x = named_x(loop_end);
  }
  return true;
}

// Expands envelope points into one value per tick. Points at equal ticks start the next
// segment from the later point's value.
void ExpandEnvelope(const EnvelopePoints& points, Envelope* env) {
  env->length = static_cast<std::uint16_t>(points.x[points.count - 1] + 1);
  env->sustain = points.sustain_x;
  env->loop_start = 0;
  env->loop_end = ENVELOPE_NONE;
  if (points.looped) {
    env->loop_start = points.loop_start_x;
    env->loop_end = static_cast<std::uint16_t>(points.loop_end_x + 1);
  }
  env->values[0] = static_cast<std::uint8_t>(points.y[0]);
  for (std::uint32_t k = 1; k < points.count; ++k) {
    const std::int64_t x0 = points.x[k - 1];
    const std::int64_t d = points.x[k] - x0;
    const std::int64_t y0 = points.y[k - 1];
    const std::int64_t rise = std::int64_t{points.y[k]} - y0;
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

// Walks the instruments of a module: where the next instrument's header and the data of its
// first sample lie.
struct InstrumentCursor {
  std::uint64_t header;
  std::uint64_t data;  // old layouts: the running position in the data behind the patterns
};

// One instrument's headers, read from the file with every field it leaves out as zero.
struct InstrumentHeaders {
  std::uint8_t fields[xm::kInstrumentFields];  // the instrument header up to the fadeout
  std::uint32_t samples;                       // sample count
  std::uint32_t sample_header_size;
  std::uint64_t sample_headers;  // the first sample header in the image
};

// Reads the instrument at `offset` (the image must hold its first kShortInstrumentSize bytes).
// Returns false (with a refusal) when its headers do not fit the file or the rules.
bool ReadInstrumentHeaders(const LoadRules& rules, XmReader& reader, std::uint64_t offset,
                           std::uint32_t instrument, InstrumentHeaders* h) {
  const std::uint32_t header_size = reader.U32(offset + xm::kOffInstrumentSize);
  h->samples = reader.U16(offset + xm::kOffSampleCount);
  h->sample_headers = offset + header_size;
  h->sample_header_size = 0;
  std::memset(h->fields, 0, sizeof h->fields);
  if (h->samples == 0) return true;
  const std::uint32_t least_size =
      rules.short_instrument_headers ? xm::kOffSampleHeaderSize + 4 : xm::kInstrumentFields;
  if (header_size < least_size || !reader.Contains(offset, header_size)) {
    SetRefusal("instrument %u: header size %u is too small or past the end of the file", instrument,
               header_size);
    return false;
  }
  const std::uint32_t present =
      header_size < xm::kInstrumentFields ? header_size : xm::kInstrumentFields;
  std::memcpy(h->fields, reader.Bytes(offset, present), present);
  h->sample_header_size = reader.U32(offset + xm::kOffSampleHeaderSize);
  if (h->sample_header_size < xm::kSampleFields ||
      !reader.Contains(h->sample_headers, std::uint64_t{h->samples} * h->sample_header_size)) {
    SetRefusal("instrument %u: %u sample headers of %u bytes do not fit the file", instrument,
               h->samples, h->sample_header_size);
    return false;
  }
  return true;
}

// The cursor of the instrument behind one whose headers are `h` (the header's size field
// ending at `header_size_end`), its samples' data taking `data_bytes` from `first_data`.
InstrumentCursor NextInstrument(const ModuleLayout& layout, const InstrumentHeaders& h,
                                std::uint64_t header_size_end, std::uint64_t first_data,
                                std::uint64_t data_bytes) {
  if (h.samples == 0) return {header_size_end, first_data};
  const std::uint64_t headers_end =
      h.sample_headers + std::uint64_t{h.samples} * h.sample_header_size;
  if (layout.old_layout) return {headers_end, first_data + data_bytes};
  return {first_data + data_bytes, 0};
}

// Where the data of the instrument's first sample lies.
std::uint64_t FirstSampleData(const ModuleLayout& layout, const InstrumentHeaders& h,
                              const InstrumentCursor& cursor) {
  if (layout.old_layout) return cursor.data;
  return h.sample_headers + std::uint64_t{h.samples} * h.sample_header_size;
}

// What the counting pass over the instruments found.
struct SamplePoolSize {
  std::uint32_t stored_instruments;  // instruments present in the file (the rest are empty)
  std::uint32_t sample_count;        // non-empty samples
  std::uint64_t data_bytes;          // their 16-bit data with guards
  std::uint64_t pool_bytes;          // the data, then the SampleRecord array (aligned)
};

// Counts and checks every instrument and sample against the rules and sizes the sample pool.
// Returns false (with a refusal) for a module they refuse.
bool CountSamples(const LoadRules& rules, XmReader& reader, const ModuleLayout& layout,
                  SamplePoolSize* size) {
  std::uint64_t sample_count = 0;
  std::uint64_t data_bytes = 0;
  std::uint32_t instrument_count = layout.instrument_count;
  InstrumentCursor cursor{layout.instruments, layout.sample_data};
  for (std::uint32_t i = 0; i < instrument_count; ++i) {
    if (!reader.Contains(cursor.header, xm::kShortInstrumentSize)) {
      // Trackers leave trailing empty instruments out of the file.
      instrument_count = i;
      break;
    }
    InstrumentHeaders h;
    if (!ReadInstrumentHeaders(rules, reader, cursor.header, i, &h)) return false;
    XmReader fields(h.fields, sizeof h.fields);
    if (h.samples > 0) {
      EnvelopePoints env;
      if (!ReadEnvelope(rules, fields, reader, cursor.header, kVolumeFields, i, &env) ||
          !ReadEnvelope(rules, fields, reader, cursor.header, kPanningFields, i, &env)) {
        return false;
      }
      const std::uint32_t vibrato_type = fields.U8(xm::kOffVibratoType);
      if (vibrato_type > kMaxVibratoType && !rules.wrap_vibrato_type) {
        SetRefusal("instrument %u: vibrato type %u (0..3 allowed)", i, vibrato_type);
        return false;
      }
    }
    const std::uint64_t first_data = FirstSampleData(layout, h, cursor);
    std::uint64_t data = first_data;
    for (std::uint32_t s = 0; s < h.samples; ++s) {
      const SampleHeader sh = ReadSampleHeader(
          rules, reader, h.sample_headers + std::uint64_t{s} * h.sample_header_size);
      if (sh.adpcm && sh.length != 0 && !rules.adpcm_samples) {
        SetRefusal("instrument %u sample %u: 4-bit ADPCM sample data is not supported", i, s);
        return false;
      }
      if (!reader.Contains(data, sh.stored_bytes)) {
        SetRefusal("instrument %u sample %u: data (%u bytes) is truncated", i, s, sh.stored_bytes);
        return false;
      }
      data += sh.stored_bytes;
      if (sh.stored_bytes == 0) continue;
      const std::uint32_t least_loop = sh.loop == 2 ? 2 : 1;
      if (sh.loop && (sh.loop_length < least_loop ||
                      std::uint64_t{sh.loop_start} + sh.loop_length > sh.length)) {
        SetRefusal("instrument %u sample %u: loop %u+%u lies outside its %u samples", i, s,
                   sh.loop_start, sh.loop_length, sh.length);
        return false;
      }
      if (++sample_count > MAX_SAMPLES) {
        SetRefusal("more than %u non-empty samples", MAX_SAMPLES);
        return false;
      }
      data_bytes += (PlayableSamples(sh) + 1) * sizeof(std::int16_t);
    }
    cursor = NextInstrument(layout, h, cursor.header + reader.U32(cursor.header), first_data,
                            data - first_data);
  }
  size->stored_instruments = instrument_count;
  size->sample_count = static_cast<std::uint32_t>(sample_count);
  size->data_bytes = data_bytes;
  size->pool_bytes = AlignRecords(data_bytes) + sample_count * sizeof(SampleRecord);
  return true;
}

// Decodes the stored data of a sample (`bytes`, as the header says) into `decoded` 16-bit
// samples at `out`.
void DecodeSample(const SampleHeader& h, const std::uint8_t* bytes, std::uint64_t decoded,
                  std::int16_t* out) {
  if (h.adpcm) {
    const auto* table = reinterpret_cast<const std::int8_t*>(bytes);
    const std::uint8_t* nibbles = bytes + xm::kAdpcmTableSize;
    std::uint8_t v = 0;
    for (std::uint64_t k = 0; k < decoded; ++k) {
      const std::uint8_t byte = nibbles[k / 2];
      const std::uint8_t nibble = (k & 1) ? byte >> 4 : byte & 0x0F;
      v = static_cast<std::uint8_t>(v + table[nibble]);
      out[k] = static_cast<std::int16_t>(static_cast<std::int8_t>(v) * 256);
    }
  } else if (h.sixteen_bit) {
    std::uint16_t v = 0;
    for (std::uint64_t k = 0; k < decoded; ++k) {
      v = static_cast<std::uint16_t>(v + (bytes[2 * k] | bytes[2 * k + 1] << 8));
      out[k] = static_cast<std::int16_t>(v);
    }
  } else {
    std::uint8_t v = 0;
    for (std::uint64_t k = 0; k < decoded; ++k) {
      v = static_cast<std::uint8_t>(v + bytes[k]);
      out[k] = static_cast<std::int16_t>(static_cast<std::int8_t>(v) * 256);
    }
  }
}

void ClearInstruments(Module& module) {
  for (std::uint32_t i = 0; i < module.instrument_count; ++i) {
    InstrumentRecord& ins = module.instruments[i];
    std::memset(&ins, 0, sizeof ins);
    std::memset(ins.keymap, KEYMAP_NONE, sizeof ins.keymap);
  }
}

// Fills the instrument's envelopes and auto-vibrato from its header fields (the instrument
// lying at `offset` in `file`).
void FillInstrument(const LoadRules& rules, XmReader& fields, XmReader& file, std::uint64_t offset,
                    std::uint32_t instrument, InstrumentRecord& ins) {
  EnvelopePoints env;
  ReadEnvelope(rules, fields, file, offset, kVolumeFields, instrument, &env);
  if (env.on) {
    ins.env_flags |= ENV_VOL_ON;
    ExpandEnvelope(env, &ins.vol_env);
  }
  ReadEnvelope(rules, fields, file, offset, kPanningFields, instrument, &env);
  if (env.on) {
    ins.env_flags |= ENV_PAN_ON;
    ExpandEnvelope(env, &ins.pan_env);
  }
  ins.vibrato_depth = fields.U8(xm::kOffVibratoDepth);
  ins.vibrato_rate = fields.U8(xm::kOffVibratoRate);
  ins.vibrato_sweep = fields.U8(xm::kOffVibratoSweep);
  ins.fadeout = fields.U16(xm::kOffFadeout);
  ins.vibrato_wave = Tables().waveforms[fields.U8(xm::kOffVibratoType) & kMaxVibratoType];
  // Notes whose sample is missing or empty play global sample 0, or nothing.
  std::memset(ins.keymap, rules.missing_sample_is_silent ? KEYMAP_NONE : 0, sizeof ins.keymap);
  std::memset(ins.empty_panning, 128, sizeof ins.empty_panning);
}

// Fills the instrument records and converts every sample into the pool. Expects a module that
// CountSamples accepted and a pool of the size it gave.
void ConvertInstruments(const LoadRules& rules, XmReader& reader, const ModuleLayout& layout,
                        const SamplePoolSize& size, Module& module) {
  auto* pool = static_cast<std::uint8_t*>(module.sample_pool);
  module.samples = reinterpret_cast<SampleRecord*>(pool + AlignRecords(size.data_bytes));
  module.sample_count = size.sample_count;
  std::memset(module.samples, 0, size.sample_count * sizeof(SampleRecord));
  std::int16_t* next = reinterpret_cast<std::int16_t*>(pool);

  std::uint32_t global = 0;
  InstrumentCursor cursor{layout.instruments, layout.sample_data};
  for (std::uint32_t i = 0; i < size.stored_instruments; ++i) {
    InstrumentRecord& ins = module.instruments[i];
    InstrumentHeaders h;
    ReadInstrumentHeaders(rules, reader, cursor.header, i, &h);
    XmReader fields(h.fields, sizeof h.fields);
    if (h.samples > 0) FillInstrument(rules, fields, reader, cursor.header, i, ins);

    const std::uint64_t first_data = FirstSampleData(layout, h, cursor);
    std::uint64_t data = first_data;
    for (std::uint32_t s = 0; s < h.samples; ++s) {
      const std::uint64_t header = h.sample_headers + std::uint64_t{s} * h.sample_header_size;
      const SampleHeader sh = ReadSampleHeader(rules, reader, header);
      const std::uint64_t sample_data = data;
      data += sh.stored_bytes;
      if (sh.stored_bytes == 0) {
        for (std::uint32_t note = 0; note < xm::kNotes; ++note) {
          if (fields.U8(xm::kOffKeymap + note) == s) {
            ins.empty_volume[note] = reader.U8(header + xm::kOffVolume);
            ins.empty_panning[note] = reader.U8(header + xm::kOffPanning);
          }
        }
        continue;
      }

      SampleRecord& rec = module.samples[global];
      rec.default_volume = reader.U8(header + xm::kOffVolume);
      rec.panning = reader.U8(header + xm::kOffPanning);
      rec.relative_note = reader.S8(header + xm::kOffRelativeNote);
      const std::int8_t finetune = reader.S8(header + xm::kOffFinetune);
      rec.finetune = rules.finetune_16_steps ? static_cast<std::int8_t>(finetune & ~7) : finetune;
      rec.pitch_offset = rec.relative_note * 128 + rec.finetune;
      const std::uint64_t playable = PlayableSamples(sh);
      if (sh.loop) {
        rec.flags = SAMPLE_LOOPED;
        rec.loop_length = static_cast<std::uint32_t>(sh.played_loop * sizeof(std::int16_t));
      }
      rec.start = next;
      rec.end = next + playable;
      next = rec.end + 1;

      // Decoding up to the loop end (samples behind it are never played).
      const std::uint64_t decoded =
          sh.loop ? std::uint64_t{sh.loop_start} + sh.loop_length : sh.length;
      DecodeSample(sh, reader.Bytes(sample_data, sh.stored_bytes), decoded, rec.start);
      if (sh.loop == 2) {
        // The backward half: the loop's samples from the last back to the first, or from the
        // second-to-last back to the second when the turns are not repeated.
        std::int16_t* out = rec.start + decoded;
        const std::uint64_t first = sh.loop_start + (rules.pingpong_repeats_turns ? 0 : 1);
        for (std::uint64_t k = sh.played_loop - sh.loop_length; k > 0; --k) {
          *out++ = rec.start[first + k - 1];
        }
      }
      if (sh.loop) {
        *rec.end = rec.start[sh.loop_start];
      } else {
        *rec.end = decoded ? rec.start[decoded - 1] : 0;
      }

      for (std::uint32_t note = 0; note < xm::kNotes; ++note) {
        if (fields.U8(xm::kOffKeymap + note) == s) {
          ins.keymap[note] = static_cast<std::uint8_t>(global);
        }
      }
      ++global;
    }
    cursor = NextInstrument(layout, h, cursor.header + reader.U32(cursor.header), first_data,
                            data - first_data);
  }
}

}  // namespace

std::uint64_t InstrumentHeadersEnd(const LoadRules& rules, XmReader& reader,
                                   const ModuleLayout& layout) {
  InstrumentCursor cursor{layout.instruments, 0};
  for (std::uint32_t i = 0; i < layout.instrument_count; ++i) {
    if (!reader.Contains(cursor.header, xm::kShortInstrumentSize)) {
      SetRefusal("instrument %u: header lies past the end of the file", i);
      return 0;
    }
    InstrumentHeaders h;
    if (!ReadInstrumentHeaders(rules, reader, cursor.header, i, &h)) return 0;
    cursor = NextInstrument(layout, h, cursor.header + reader.U32(cursor.header),
                            FirstSampleData(layout, h, cursor), 0);
  }
  return cursor.header;
}

std::uint32_t LoadInstruments(const LoadRules& rules, XmReader& reader, const ModuleLayout& layout,
                              Module& module) {
  ClearInstruments(module);
  SamplePoolSize pool{};
  if (!CountSamples(rules, reader, layout, &pool)) return PLAYER_BAD_MODULE;
  module.sample_pool = AllocateBlock(pool.pool_bytes);
  if (!module.sample_pool) return PLAYER_NO_MEMORY;
  ConvertInstruments(rules, reader, layout, pool, module);
  return PLAYER_OK;
}
