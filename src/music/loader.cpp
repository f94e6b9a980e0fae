// The song half of loading a module: header checks, song settings, order tables and pattern
// unpacking into PatternCells.
#include <algorithm>
#include <cstring>
#include <vector>

#include "music/effect_tables.h"
#include "music/loader_internal.h"
#include "music/module.h"
#include "music/options.h"
#include "music/profile.h"
#include "music/xm_format.h"

namespace {

constexpr std::uint32_t kMaxSongLength = 255;
constexpr std::uint32_t kMaxPatterns = 255;
constexpr std::uint32_t kMaxRows = 256;

struct PatternInfo {
  std::uint32_t rows;         // 1..256
  std::uint64_t data_offset;  // packed data in the image
  std::uint32_t packed_size;  // 0: an empty pattern
  std::uint64_t first_cell;   // index of its first cell in the pattern block
};

// The tracker name field names FastTracker 2 (which writes "FastTracker v2.00", space padded).
bool WrittenByFastTracker2(XmReader& reader) {
  constexpr char kFastTracker2[] = "FastTracker v2.00";
  const std::uint8_t* name = reader.Bytes(xm::kOffTrackerName, sizeof kFastTracker2 - 1);
  return name != nullptr && std::memcmp(name, kFastTracker2, sizeof kFastTracker2 - 1) == 0;
}

constexpr std::uint32_t Version(std::uint32_t a, std::uint32_t b, std::uint32_t c,
                                std::uint32_t d) {
  return a << 24 | b << 16 | c << 8 | d;
}

// OpenMPT's version from the tracker name ("OpenMPT 1.22.07.19" is Version(1, 22, 7, 19)), or 0
// when another tracker wrote the module.
std::uint32_t OpenMptVersion(XmReader& reader) {
  constexpr char kOpenMpt[] = "OpenMPT ";
  constexpr std::uint64_t kPrefix = sizeof kOpenMpt - 1;
  const std::uint8_t* name = reader.Bytes(xm::kOffTrackerName, xm::kNameLength);
  if (name == nullptr || std::memcmp(name, kOpenMpt, kPrefix) != 0) return 0;
  std::uint32_t version = 0;
  std::uint64_t at = kPrefix;
  for (int part = 0; part < 4; ++part) {
    std::uint32_t value = 0;
    while (at < xm::kNameLength && name[at] >= '0' && name[at] <= '9') {
      value = (value * 10 + (name[at] - '0')) & 0xFF;
      ++at;
    }
    version = version << 8 | value;
    if (at < xm::kNameLength && name[at] == '.') ++at;
  }
  return version == 0 ? 1 : version;
}

void CopyName(XmReader& reader, char* name_buffer) {
  for (std::uint64_t i = 0; i < xm::kNameLength; ++i) {
    name_buffer[i] = static_cast<char>(reader.U8(xm::kOffName + i));
  }
  name_buffer[xm::kNameLength] = 0;
  // Trailing blanks become zeros, but the first character stays even when it is a blank.
  for (std::uint64_t i = xm::kNameLength - 1; i > 0; --i) {
    if (name_buffer[i] != ' ' && name_buffer[i] != 0) break;
    name_buffer[i] = 0;
  }
}

// Walks the pattern headers of `layout`; returns the offset behind the last pattern, or 0
// (with a refusal) when a pattern is out of range or its data is cut off.
std::uint64_t WalkPatterns(XmReader& reader, const ModuleLayout& layout, const Module& module,
                           PatternInfo* patterns, std::uint64_t* total_cells) {
  std::uint64_t offset = layout.patterns;
  std::uint64_t cells = 0;
  const std::uint32_t header_fields =
      layout.short_pattern_headers ? xm::kPatternHeaderSize102 : xm::kPatternHeaderSize;
  for (std::uint32_t p = 0; p < layout.pattern_count; ++p) {
    if (!reader.Contains(offset, header_fields)) {
      SetRefusal("pattern %u: header lies past the end of the file", p);
      return 0;
    }
    const std::uint32_t header_length = reader.U32(offset + xm::kOffPatternHeaderLength);
    std::uint32_t rows = 0;
    std::uint32_t packed_size = 0;
    if (layout.short_pattern_headers) {
      rows = reader.U8(offset + xm::kOffPatternRows102) + 1u;
      packed_size = reader.U16(offset + xm::kOffPatternPackedSize102);
    } else {
      rows = reader.U16(offset + xm::kOffPatternRows);
      packed_size = reader.U16(offset + xm::kOffPatternPackedSize);
    }
    if (rows == 0 || rows > kMaxRows) {
      SetRefusal("pattern %u: %u rows (1..256 allowed)", p, rows);
      return 0;
    }
    const std::uint64_t data = offset + header_length;
    if (!reader.Contains(data, packed_size)) {
      SetRefusal("pattern %u: packed data (%u bytes) is truncated", p, packed_size);
      return 0;
    }
    patterns[p] = {rows, data, packed_size, cells};
    cells += std::uint64_t{rows} * module.channel_count;
    offset = data + packed_size;
  }
  *total_cells = cells;
  return offset;
}

// Unpacks one XM-packed cell from `data` (bounded by `end`) into `cell`. Returns false when
// the cell's bytes run past the end of the pattern's packed data.
bool UnpackCell(const LoadRules& rules, const std::uint8_t*& data, const std::uint8_t* end,
                PatternCell* cell) {
  if (data == end) return false;
  std::uint8_t mask = xm::kPackAll;
  if (*data & xm::kPackedMask) mask = *data++ & xm::kPackAll;
  std::uint8_t fields[xm::kCellFields] = {};
  for (std::uint32_t f = 0; f < xm::kCellFields; ++f) {
    if (mask & (1u << f)) {
      if (data == end) return false;
      fields[f] = *data++;
    }
  }
  const bool k00 = (mask & xm::kPackEffect) && fields[3] == xm::kCommandKeyOff && fields[4] == 0;
  const bool plays_note = (mask & xm::kPackNote) && fields[0] >= 1 && fields[0] < xm::kKeyOff;
  const bool volume_porta = (mask & xm::kPackVolume) && fields[2] >= 0xF0;
  const std::uint8_t n =
      (k00 && plays_note && !volume_porta && rules.k00_replaces_note) ? xm::kKeyOff : fields[0];
  const std::uint8_t i = fields[1];
  const std::uint8_t v = fields[2];
  const bool has_instrument = (mask & xm::kPackInstrument) && i != 0;

  *cell = PatternCell{};
  cell->instrument = NO_INSTRUMENT;
  bool found_note = false;
  if ((mask & xm::kPackNote) && n >= 1 && n <= xm::kKeyOff) {
    found_note = true;
    cell->cell_flags |= CELL_HAS_NOTE;
    cell->note = static_cast<std::uint8_t>(n - 1);
    if (n != xm::kKeyOff) {
      cell->cell_flags |= CELL_TRIGGER;
      if (has_instrument) {
        cell->instrument = static_cast<std::uint8_t>(i - 1);
        cell->cell_flags |= CELL_HAS_VOLUME;
        cell->volume = DEFAULT_VOLUME;
      }
    } else if (has_instrument && rules.keep_lone_instrument) {
      // A key off with an instrument releases the note and brings its volume back.
      cell->instrument = static_cast<std::uint8_t>(i - 1);
      cell->cell_flags |= CELL_HAS_VOLUME;
      cell->volume = DEFAULT_VOLUME;
    }  // otherwise a key off ignores its instrument byte
  }
  if (!found_note && has_instrument) {
    // An instrument without a note only brings the volume back to the sample's default,
    // unless the rules keep its number for the replayer.
    cell->cell_flags |= CELL_HAS_VOLUME;
    cell->volume = DEFAULT_VOLUME;
    if (rules.keep_lone_instrument) cell->instrument = static_cast<std::uint8_t>(i - 1);
  }

  if (mask & xm::kPackVolume) {
    if (v >= 0x10 && v <= 0x50) {
      cell->volume = static_cast<std::uint8_t>(v - 0x10);
      cell->cell_flags |= CELL_HAS_VOLUME;
    } else if (v >= 0x60) {
      std::uint8_t code = 0;
      std::uint8_t param = 0;
      if (TranslateVolumeCommand(*rules.translation, v, &code, &param)) {
        cell->vol_effect = code;
        cell->vol_param = param;
        cell->cell_flags |= CELL_HAS_VOL_EFFECT;
        if (code == EFFECT_TONE_PORTA) cell->cell_flags &= ~CELL_TRIGGER;
      }
    }
  }

  std::uint8_t code = 0;
  std::uint8_t param = 0;
  if (TranslateEffect(*rules.translation, fields[3], fields[4], &code, &param)) {
    const bool both = (cell->cell_flags & CELL_HAS_VOL_EFFECT) && cell->vol_effect == code;
    if (both && !(rules.double_tone_porta && code == EFFECT_TONE_PORTA)) {
      // The same effect in both columns is one effect, with the effect column's parameter.
      cell->vol_param = param;
    } else {
      if (both) param = 0;  // both slide, at the volume column's speed
      cell->effect = code;
      cell->param = param;
      cell->cell_flags |= CELL_HAS_EFFECT;
      if (code == EFFECT_TONE_PORTA || code == EFFECT_TONE_PORTA_VOLSLIDE) {
        cell->cell_flags &= ~CELL_TRIGGER;
      }
    }
  }
  return true;
}

// Unpacks every pattern into the pattern block. A pattern with packed size 0 is empty.
bool UnpackPatterns(const LoadRules& rules, XmReader& reader, const PatternInfo* patterns,
                    std::uint32_t count, Module& module) {
  for (std::uint32_t p = 0; p < count; ++p) {
    const PatternInfo& info = patterns[p];
    PatternCell* cells = module.pattern_block + info.first_cell;
    const std::uint64_t cell_count = std::uint64_t{info.rows} * module.channel_count;
    if (info.packed_size == 0) {
      for (std::uint64_t c = 0; c < cell_count; ++c) {
        cells[c] = PatternCell{};
        cells[c].instrument = NO_INSTRUMENT;
      }
      continue;
    }
    const std::uint8_t* data = reader.Bytes(info.data_offset, info.packed_size);
    const std::uint8_t* end = data + info.packed_size;
    for (std::uint64_t c = 0; c < cell_count; ++c) {
      if (UnpackCell(rules, data, end, &cells[c])) continue;
      if (!rules.short_patterns_end_empty) {
        SetRefusal("pattern %u: packed data ends after %llu of %llu cells", p,
                   static_cast<unsigned long long>(c), static_cast<unsigned long long>(cell_count));
        return false;
      }
      for (; c < cell_count; ++c) {  // a cell cut short is empty too
        cells[c] = PatternCell{};
        cells[c].instrument = NO_INSTRUMENT;
      }
    }
  }
  return true;
}

// The order entries the song plays: each entry of the file's order list, or under
// skip_missing_patterns only those naming a pattern the module has. `kept_at[i]` becomes the
// position in the song of the first entry kept at or after file entry i (the song's length
// when none is). False, with the refusal set, when an entry names a missing pattern the rules
// do not skip, or when no entry is left.
bool ChooseOrders(const LoadRules& rules, XmReader& reader, const ModuleLayout& layout,
                  std::uint32_t file_length, std::uint8_t* patterns, std::uint32_t* kept_at,
                  std::uint32_t* length) {
  // An order table running past the end of the file is damage, not markers: its entries
  // refuse the module as the intro's rules do.
  const bool skip = rules.skip_missing_patterns && reader.Contains(xm::kOffOrders, file_length);
  std::uint32_t kept = 0;
  for (std::uint32_t i = 0; i < file_length; ++i) {
    const std::uint32_t entry = reader.U8(xm::kOffOrders + i);
    kept_at[i] = kept;  // this entry's position when kept, else the next kept entry's
    if (entry < layout.pattern_count) {
      patterns[kept++] = static_cast<std::uint8_t>(entry);
    } else if (!skip) {
      SetRefusal("order %u names pattern %u, but the module has %u patterns", i, entry,
                 layout.pattern_count);
      return false;
    }
  }
  if (kept == 0) {
    SetRefusal("no order entry names one of the module's %u patterns", layout.pattern_count);
    return false;
  }
  *length = kept;
  return true;
}

// Points position jumps (Bxx) at the song's positions once skipped order entries are gone: a
// jump to a skipped entry goes on to the next one kept; past the song stays past it.
void RetargetPositionJumps(const LoadRules& rules, const std::uint32_t* kept_at,
                           std::uint32_t file_length, std::uint64_t total_cells, Module& module) {
  const std::uint8_t jump = rules.translation->effect_codes[xm::kCommandPositionJump];
  for (std::uint64_t c = 0; c < total_cells; ++c) {
    PatternCell& cell = module.pattern_block[c];
    if (!(cell.cell_flags & CELL_HAS_EFFECT) || cell.effect != jump) continue;
    if (cell.param < file_length) {
      cell.param = static_cast<std::uint8_t>(std::min<std::uint32_t>(kept_at[cell.param], 255));
    }
  }
}

// Whether the rules read files of `version`, and in which layout.
bool ReadsVersion(const LoadRules& rules, std::uint32_t version, ModuleLayout* layout) {
  layout->old_layout = false;
  layout->short_pattern_headers = false;
  if (version == xm::kVersion104) return true;
  if (version > xm::kVersion104) return rules.later_versions_as_104;
  if (!rules.old_layouts || version < xm::kVersion102) return false;
  layout->old_layout = true;
  layout->short_pattern_headers = version == xm::kVersion102;
  return true;
}

}  // namespace

LoadRules RulesForWriter(const LoadRules& rules, XmReader& reader) {
  LoadRules writer = rules;
  const std::uint32_t openmpt = OpenMptVersion(reader);
  if (openmpt != 0 && openmpt < Version(1, 22, 7, 19)) writer.finetune_16_steps = false;
  if (openmpt != 0 && openmpt < Version(1, 30, 0, 40)) writer.porta_keeps_direction = false;
  if (openmpt != 0) writer.fasttracker_frequencies = false;
  if (openmpt != 0) writer.fasttracker_amiga_periods = false;
  return writer;
}

std::uint32_t LoadSongHeader(const LoadRules& rules, XmReader& reader, std::uint32_t options,
                             Module& module, ModuleLayout* layout) {
  const std::uint8_t* signature = reader.Bytes(0, xm::kSignatureLength);
  if (!signature || std::memcmp(signature, xm::kSignature, xm::kSignatureLength) != 0 ||
      reader.U8(xm::kOffEofByte) != xm::kEofByte) {
    SetRefusal("not an XM module (no \"Extended Module: \" signature)");
    return PLAYER_NOT_XM;
  }
  if (!reader.Contains(0, xm::kOffOrders)) {
    SetRefusal("module header is truncated");
    return PLAYER_BAD_MODULE;
  }
  const std::uint32_t version = reader.U16(xm::kOffVersion);
  if (!ReadsVersion(rules, version, layout)) {
    if (rules.old_layouts) {
      SetRefusal("XM version 0x%04X is not supported (0x0102 to 0x0104)", version);
    } else {
      // Older layouts put the instruments before the patterns.
      SetRefusal("XM version 0x%04X is not supported (only 0x0104)", version);
    }
    return PLAYER_BAD_MODULE;
  }
  CopyName(reader, module.name);

  const std::uint32_t song_length = reader.U16(xm::kOffSongLength);
  std::uint32_t restart = reader.U16(xm::kOffRestart);
  const std::uint32_t channels = reader.U16(xm::kOffChannels);
  const std::uint32_t pattern_count = reader.U16(xm::kOffPatterns);
  const std::uint32_t bpm = reader.U16(xm::kOffBpm) & 0xFF;
  if (rules.restart_past_end_is_zero && restart >= song_length) restart = 0;
  const char* limit = nullptr;
  if (song_length == 0 || song_length > kMaxSongLength) {
    limit = "song length";
  } else if (restart >= song_length) {
    limit = "restart position";
  } else if (channels == 0 || channels > MAX_CHANNELS) {
    limit = "channel count";
  } else if (pattern_count == 0 || pattern_count > kMaxPatterns) {
    limit = "pattern count";
  } else if (bpm == 0) {
    limit = "BPM";
  }
  if (limit) {
    SetRefusal("%s out of range (song length %u, restart %u, %u channels, %u patterns, BPM %u)",
               limit, song_length, restart, channels, pattern_count, bpm);
    return PLAYER_BAD_MODULE;
  }

  module.song_length = static_cast<std::uint8_t>(song_length);
  module.restart_position = static_cast<std::uint8_t>(restart);
  module.channel_count = channels;
  module.default_speed = static_cast<std::uint8_t>(reader.U16(xm::kOffTempo));
  module.default_bpm = bpm;
  module.profile = &ProfileFor(options);
  module.arpeggio_counts_down = rules.fasttracker_arpeggio_order && WrittenByFastTracker2(reader);
  module.porta_keeps_direction = rules.porta_keeps_direction;
  if (!(reader.U16(xm::kOffFlags) & xm::kFlagLinearFrequencies)) {
    module.pitches =
        rules.fasttracker_amiga_periods ? &kFt2AmigaPitches : module.profile->amiga_pitches;
  } else {
    module.pitches =
        rules.fasttracker_frequencies ? &kFt2LinearPitches : module.profile->linear_pitches;
  }

  layout->first_block = xm::kOffHeaderSize + std::uint64_t{reader.U32(xm::kOffHeaderSize)};
  layout->pattern_count = pattern_count;
  layout->instrument_count = reader.U16(xm::kOffInstruments);
  return PLAYER_OK;
}

std::uint32_t LoadPatterns(const LoadRules& rules, XmReader& reader, const ModuleLayout& layout,
                           Module& module, std::uint64_t* patterns_end) {
  std::vector<PatternInfo> infos(layout.pattern_count);
  std::uint64_t total_cells = 0;
  *patterns_end = WalkPatterns(reader, layout, module, infos.data(), &total_cells);
  if (*patterns_end == 0) return PLAYER_BAD_MODULE;

  std::uint8_t patterns[ORDER_ENTRIES];
  std::uint32_t kept_at[ORDER_ENTRIES];
  std::uint32_t length = 0;
  const std::uint32_t file_length = module.song_length;
  if (!ChooseOrders(rules, reader, layout, file_length, patterns, kept_at, &length)) {
    return PLAYER_BAD_MODULE;
  }
  const std::uint32_t restart = kept_at[module.restart_position];
  module.song_length = static_cast<std::uint8_t>(length);
  module.restart_position = static_cast<std::uint8_t>(restart < length ? restart : 0);
  for (std::uint32_t i = 0; i < length; ++i) {
    module.order_rows[i] = static_cast<std::uint8_t>(infos[patterns[i]].rows);
  }

  module.pattern_block =
      static_cast<PatternCell*>(AllocateBlock(total_cells * sizeof(PatternCell)));
  if (!module.pattern_block) return PLAYER_NO_MEMORY;
  for (std::uint32_t i = 0; i < length; ++i) {
    module.order_patterns[i] = module.pattern_block + infos[patterns[i]].first_cell;
  }

  module.instruments = static_cast<InstrumentRecord*>(
      AllocateBlock(std::uint64_t{layout.instrument_count} * sizeof(InstrumentRecord)));
  if (!module.instruments) return PLAYER_NO_MEMORY;
  module.instrument_count = layout.instrument_count;

  if (!UnpackPatterns(rules, reader, infos.data(), layout.pattern_count, module)) {
    return PLAYER_BAD_MODULE;
  }
  if (length != file_length) {
    RetargetPositionJumps(rules, kept_at, file_length, total_cells, module);
  }
  return PLAYER_OK;
}
