// PlayerInit's module loading: header checks, song settings, order tables, pattern unpacking
// into PatternCells, and the release of everything a load acquired (PlayerFree).
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "music/effect_tables.h"
#include "music/load_rules.h"
#include "music/loader_internal.h"
#include "music/module.h"
#include "music/player.h"
#include "music/sound_output.h"
#include "platform/win32.h"

std::atomic<std::uint32_t> g_state_flags{STATE_NOT_LOADED};
SongState g_song;
PlayerState g_player;

namespace {

// Module header (offsets from the start of the file).
constexpr char kSignature[] = "Extended Module: ";
constexpr std::uint64_t kSignatureLength = 17;
constexpr std::uint64_t kOffName = 17;
constexpr std::uint64_t kNameLength = 20;
constexpr std::uint64_t kOffEofByte = 37;
constexpr std::uint8_t kEofByte = 0x1A;
constexpr std::uint64_t kOffVersion = 58;
constexpr std::uint16_t kSupportedVersion = 0x0104;
constexpr std::uint64_t kOffHeaderSize = 60;  // the first pattern lies at 60 + header size
constexpr std::uint64_t kOffSongLength = 64;
constexpr std::uint64_t kOffRestart = 66;
constexpr std::uint64_t kOffChannels = 68;
constexpr std::uint64_t kOffPatterns = 70;
constexpr std::uint64_t kOffInstruments = 72;
constexpr std::uint64_t kOffTempo = 76;
constexpr std::uint64_t kOffBpm = 78;
constexpr std::uint64_t kOffOrders = 80;

// Pattern header (offsets from the pattern's start).
constexpr std::uint64_t kOffPatternHeaderLength = 0;
constexpr std::uint64_t kOffPatternRows = 5;
constexpr std::uint64_t kOffPatternPackedSize = 7;
constexpr std::uint64_t kPatternHeaderFields = 9;

constexpr std::uint32_t kMaxSongLength = 255;
constexpr std::uint32_t kMaxPatterns = 255;
constexpr std::uint32_t kMaxRows = 256;

// XM packing: a byte with bit 7 is a mask of the fields that follow; otherwise it is the note
// of a full five-byte cell.
constexpr std::uint8_t kPackedMask = 0x80;
constexpr std::uint8_t kPackNote = 0x01;
constexpr std::uint8_t kPackInstrument = 0x02;
constexpr std::uint8_t kPackVolume = 0x04;
constexpr std::uint8_t kXmKeyOff = 97;

constexpr std::uint32_t kDefaultGlobalVolume = 64;

char g_refusal[200];

struct PatternInfo {
  std::uint32_t rows;         // 1..256
  std::uint64_t data_offset;  // packed data in the image
  std::uint32_t packed_size;  // 0: an empty pattern
  std::uint64_t first_cell;   // index of its first cell in the pattern block
};
PatternInfo g_patterns[kMaxPatterns];

// Releases the memory blocks of a load, newest first.
void ReleaseBlocks() {
  GlobalFree(g_player.sample_pool);
  GlobalFree(g_player.instruments);
  GlobalFree(g_player.pattern_block);
  GlobalFree(g_player.mix_buffer);
  g_player.sample_pool = nullptr;
  g_player.samples = nullptr;
  g_player.sample_count = 0;
  g_player.instruments = nullptr;
  g_player.instrument_count = 0;
  g_player.pattern_block = nullptr;
  g_player.mix_buffer = nullptr;
  // The channels outlive a load: drop their references into the released blocks, so that a
  // later load starts them as channels that never had a sample.
  for (ChannelRecord& ch : g_song.channels) {
    ch.sample = nullptr;
    ch.instrument = nullptr;
    ch.delayed_cell = nullptr;
  }
  g_song.row_pointer = nullptr;
  for (const PatternCell*& order : g_song.order_patterns) order = nullptr;
}

void CopyName(XmReader& reader, char* name_buffer) {
  for (std::uint64_t i = 0; i < kNameLength; ++i) {
    name_buffer[i] = static_cast<char>(reader.U8(kOffName + i));
  }
  name_buffer[kNameLength] = 0;
  // Trailing blanks become zeros, but the first character stays even when it is a blank.
  for (std::uint64_t i = kNameLength - 1; i > 0; --i) {
    if (name_buffer[i] != ' ' && name_buffer[i] != 0) break;
    name_buffer[i] = 0;
  }
}

// Walks the pattern headers from `offset`; returns the offset behind the last pattern, or 0
// (with a refusal) when a pattern is out of range or its data is cut off.
std::uint64_t WalkPatterns(XmReader& reader, std::uint64_t offset, std::uint32_t count,
                           std::uint64_t* total_cells) {
  std::uint64_t cells = 0;
  for (std::uint32_t p = 0; p < count; ++p) {
    if (!reader.Contains(offset, kPatternHeaderFields)) {
      SetRefusal("pattern %u: header lies past the end of the file", p);
      return 0;
    }
    const std::uint32_t header_length = reader.U32(offset + kOffPatternHeaderLength);
    const std::uint32_t rows = reader.U16(offset + kOffPatternRows);
    const std::uint32_t packed_size = reader.U16(offset + kOffPatternPackedSize);
    if (rows == 0 || rows > kMaxRows) {
      SetRefusal("pattern %u: %u rows (1..256 allowed)", p, rows);
      return 0;
    }
    const std::uint64_t data = offset + header_length;
    if (!reader.Contains(data, packed_size)) {
      SetRefusal("pattern %u: packed data (%u bytes) is truncated", p, packed_size);
      return 0;
    }
    g_patterns[p] = {rows, data, packed_size, cells};
    cells += std::uint64_t{rows} * g_song.channel_count;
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
  std::uint8_t mask = 0x1F;
  if (*data & kPackedMask) mask = *data++ & 0x1F;
  std::uint8_t fields[5] = {};
  for (int f = 0; f < 5; ++f) {
    if (mask & (1u << f)) {
      if (data == end) return false;
      fields[f] = *data++;
    }
  }
  const std::uint8_t n = fields[0];
  const std::uint8_t i = fields[1];
  const std::uint8_t v = fields[2];
  const bool has_instrument = (mask & kPackInstrument) && i != 0;

  *cell = PatternCell{};
  cell->instrument = NO_INSTRUMENT;
  bool found_note = false;
  if ((mask & kPackNote) && n >= 1 && n <= kXmKeyOff) {
    found_note = true;
    cell->cell_flags |= CELL_HAS_NOTE;
    cell->note = static_cast<std::uint8_t>(n - 1);
    if (n != kXmKeyOff) {  // a key off ignores its instrument byte
      cell->cell_flags |= CELL_TRIGGER;
      if (has_instrument) {
        cell->instrument = static_cast<std::uint8_t>(i - 1);
        cell->cell_flags |= CELL_HAS_VOLUME;
        cell->volume = DEFAULT_VOLUME;
      }
    }
  }
  if (!found_note && has_instrument) {
    // An instrument without a note only brings the volume back to the sample's default.
    cell->cell_flags |= CELL_HAS_VOLUME;
    cell->volume = DEFAULT_VOLUME;
  }

  if (mask & kPackVolume) {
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
    if ((cell->cell_flags & CELL_HAS_VOL_EFFECT) && cell->vol_effect == code) {
      // The same effect in both columns is one effect, with the effect column's parameter.
      cell->vol_param = param;
    } else {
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
bool UnpackPatterns(const LoadRules& rules, XmReader& reader, std::uint32_t count) {
  for (std::uint32_t p = 0; p < count; ++p) {
    const PatternInfo& info = g_patterns[p];
    PatternCell* cells = g_player.pattern_block + info.first_cell;
    const std::uint64_t cell_count = std::uint64_t{info.rows} * g_song.channel_count;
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
      if (!UnpackCell(rules, data, end, &cells[c])) {
        SetRefusal("pattern %u: packed data ends after %llu of %llu cells", p,
                   static_cast<unsigned long long>(c), static_cast<unsigned long long>(cell_count));
        return false;
      }
    }
  }
  return true;
}

void* Allocate(std::uint64_t bytes) {
  if (bytes > SIZE_MAX) return nullptr;
  return GlobalAlloc(GMEM_FIXED, static_cast<SIZE_T>(bytes == 0 ? 1 : bytes));
}

// Fails a load: releases what it acquired, newest first, and the image unless kept.
std::uint32_t Fail(std::uint32_t code, bool sound_open, const void* image, std::uint32_t options) {
  if (sound_open) CloseSoundOutput();
  ReleaseBlocks();
  g_state_flags.fetch_or(STATE_NOT_LOADED);
  if (!(options & PLAYER_KEEP_MODULE)) GlobalFree(const_cast<void*>(image));
  return code;
}

}  // namespace

void SetRefusal(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(g_refusal, sizeof g_refusal, format, args);
  va_end(args);
}

const char* PlayerRefusal() {
  return g_refusal;
}

std::uint32_t PlayerInit(const void* image, std::uint32_t size, char* name_buffer, HWND window,
                         std::uint32_t mixing_rate, std::uint32_t options,
                         std::uint32_t volume_scale) {
  return PlayerInitWithRules(intro_load_rules, image, size, name_buffer, window, mixing_rate,
                             options, volume_scale);
}

std::uint32_t PlayerInitWithRules(const LoadRules& rules, const void* image, std::uint32_t size,
                                  char* name_buffer, HWND window, std::uint32_t mixing_rate,
                                  std::uint32_t options, std::uint32_t volume_scale) {
  PlayerFree();
  g_state_flags = STATE_NOT_LOADED;
  g_refusal[0] = 0;
  XmReader reader(image, size);

  const std::uint8_t* signature = reader.Bytes(0, kSignatureLength);
  if (!signature || std::memcmp(signature, kSignature, kSignatureLength) != 0 ||
      reader.U8(kOffEofByte) != kEofByte) {
    SetRefusal("not an XM module (no \"Extended Module: \" signature)");
    return Fail(PLAYER_NOT_XM, false, image, options);
  }
  if (!reader.Contains(0, kOffOrders)) {
    SetRefusal("module header is truncated");
    return Fail(PLAYER_BAD_MODULE, false, image, options);
  }
  const std::uint32_t version = reader.U16(kOffVersion);
  if (version != kSupportedVersion) {
    // Older layouts put the instruments before the patterns.
    SetRefusal("XM version 0x%04X is not supported (only 0x0104)", version);
    return Fail(PLAYER_BAD_MODULE, false, image, options);
  }
  if (name_buffer) CopyName(reader, name_buffer);

  const std::uint32_t song_length = reader.U16(kOffSongLength);
  const std::uint32_t restart = reader.U16(kOffRestart);
  const std::uint32_t channels = reader.U16(kOffChannels);
  const std::uint32_t pattern_count = reader.U16(kOffPatterns);
  const std::uint32_t bpm = reader.U16(kOffBpm) & 0xFF;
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
    return Fail(PLAYER_BAD_MODULE, false, image, options);
  }

  g_song.song_length = static_cast<std::uint8_t>(song_length);
  g_song.restart_position = static_cast<std::uint8_t>(restart);
  g_song.channel_count = channels;
  g_song.speed = static_cast<std::uint8_t>(reader.U16(kOffTempo));
  g_song.mixing_rate = mixing_rate;
  const std::uint64_t samples_per_tick = std::uint64_t{mixing_rate} * 5 / (2 * bpm);
  if (samples_per_tick == 0 || samples_per_tick > UINT32_MAX / 8) {
    SetRefusal("mixing rate %u Hz is out of range", mixing_rate);
    return Fail(PLAYER_BAD_MODULE, false, image, options);
  }
  g_song.samples_per_tick = static_cast<std::uint32_t>(samples_per_tick);
  g_song.global_volume = kDefaultGlobalVolume;

  const std::uint64_t mix_values = samples_per_tick * ((options & PLAYER_STEREO) ? 2 : 1);
  g_player.mix_buffer = static_cast<std::int32_t*>(Allocate(mix_values * sizeof(std::int32_t)));
  if (!g_player.mix_buffer) return Fail(PLAYER_NO_MEMORY, false, image, options);

  std::uint64_t total_cells = 0;
  const std::uint64_t instruments_offset = WalkPatterns(
      reader, kOffHeaderSize + reader.U32(kOffHeaderSize), pattern_count, &total_cells);
  if (instruments_offset == 0) return Fail(PLAYER_BAD_MODULE, false, image, options);

  for (std::uint32_t i = 0; i < song_length; ++i) {
    const std::uint32_t entry = reader.U8(kOffOrders + i);
    if (entry >= pattern_count) {
      SetRefusal("order %u names pattern %u, but the module has %u patterns", i, entry,
                 pattern_count);
      return Fail(PLAYER_BAD_MODULE, false, image, options);
    }
    g_song.order_rows[i] = static_cast<std::uint8_t>(g_patterns[entry].rows);
  }

  g_player.pattern_block = static_cast<PatternCell*>(Allocate(total_cells * sizeof(PatternCell)));
  if (!g_player.pattern_block) return Fail(PLAYER_NO_MEMORY, false, image, options);
  for (std::uint32_t i = 0; i < song_length; ++i) {
    g_song.order_patterns[i] =
        g_player.pattern_block + g_patterns[reader.U8(kOffOrders + i)].first_cell;
  }

  const std::uint32_t instrument_count = reader.U16(kOffInstruments);
  g_player.instruments = static_cast<InstrumentRecord*>(
      Allocate(std::uint64_t{instrument_count} * sizeof(InstrumentRecord)));
  if (!g_player.instruments) return Fail(PLAYER_NO_MEMORY, false, image, options);
  g_player.instrument_count = instrument_count;

  if (!UnpackPatterns(rules, reader, pattern_count)) {
    return Fail(PLAYER_BAD_MODULE, false, image, options);
  }

  // The output format bits; the sound output reads them when it opens.
  std::uint32_t format_flags = 0;
  if (options & PLAYER_HIGH_PRIORITY) format_flags |= STATE_HIGH_PRIORITY;
  if (options & PLAYER_STEREO) format_flags |= STATE_STEREO;
  if (options & PLAYER_16BIT) format_flags |= STATE_16BIT;
  g_state_flags.fetch_or(format_flags);
  const std::uint32_t opened = OpenSoundOutput(window, options);
  if (opened != PLAYER_OK) return Fail(opened, false, image, options);

  ClearInstruments();
  SamplePoolSize pool{};
  if (!CountSamples(rules, reader, instruments_offset, instrument_count, &pool)) {
    return Fail(PLAYER_BAD_MODULE, true, image, options);
  }
  g_player.sample_pool = Allocate(pool.pool_bytes);
  if (!g_player.sample_pool) return Fail(PLAYER_NO_MEMORY, true, image, options);
  ConvertInstruments(rules, reader, instruments_offset, pool);

  g_song.volume_scale = volume_scale;
  g_state_flags.fetch_and(~STATE_NOT_LOADED);
  if (!(options & PLAYER_KEEP_MODULE)) GlobalFree(const_cast<void*>(image));
  return PLAYER_OK;
}

void PlayerFree() {
  if (g_state_flags & STATE_NOT_LOADED) return;
  PlayerStop();
  CloseSoundOutput();
  ReleaseBlocks();
  g_state_flags.fetch_or(STATE_NOT_LOADED);
}
