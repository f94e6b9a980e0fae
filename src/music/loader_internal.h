// The pieces LoadModule puts together: the song loader (header, order tables, patterns), the
// instrument and sample preparation, and the refusal text both of them write. LoadModule
// (load.cpp) calls the first two; neither calls the other. Each load runs on one thread and
// fills the Module it is given.
#pragma once

#include <cstdint>

#include "music/load_rules.h"
#include "music/module.h"
#include "music/xm_reader.h"

// Records why the module is refused, for the load running on this thread. printf-style.
void SetRefusal(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Forgets the last refusal of this thread.
void ClearRefusal();
// The last refusal recorded on this thread; "" after ClearRefusal.
const char* LastRefusal();

// A block for a module (released with ReleaseBlock); null when it cannot be had.
void* AllocateBlock(std::uint64_t bytes);
void ReleaseBlock(void* block);

// Where the parts of a module lie in its image.
struct ModuleLayout {
  bool old_layout;              // 1.02 / 1.03: instrument headers, patterns, then sample data
  bool short_pattern_headers;   // 1.02: one-byte row counts
  std::uint64_t first_block;    // behind the module header
  std::uint32_t pattern_count;  // header count
  std::uint32_t instrument_count;
  std::uint64_t patterns;     // first pattern header
  std::uint64_t instruments;  // first instrument header
  std::uint64_t sample_data;  // old layouts: the data of the first sample; else unused
};

// loader.cpp. `rules` as they apply to the module in `reader`: the tracker that wrote it
// (its name in the header) may have played some of FastTracker 2's behaviours differently, and
// its modules keep that tracker's playback (OpenMPT's versions before it followed them).
LoadRules RulesForWriter(const LoadRules& rules, XmReader& reader);
// loader.cpp. Checks the module header against `rules` and fills the module's name and header
// facts, with the profile the options choose. Returns PLAYER_OK (and fills `layout`'s version
// fields, counts and first_block), PLAYER_NOT_XM or PLAYER_BAD_MODULE (with a refusal).
std::uint32_t LoadSongHeader(const LoadRules& rules, XmReader& reader, std::uint32_t options,
                             Module& module, ModuleLayout* layout);
// loader.cpp. Walks the patterns at layout.patterns, fills the order tables, allocates the
// pattern block and the instrument array and unpacks every pattern. Returns PLAYER_OK and the
// offset behind the last pattern in `patterns_end`, PLAYER_BAD_MODULE (with a refusal) or
// PLAYER_NO_MEMORY.
std::uint32_t LoadPatterns(const LoadRules& rules, XmReader& reader, const ModuleLayout& layout,
                           Module& module, std::uint64_t* patterns_end);

// samples.cpp. Old layouts only: the offset behind the instrument and sample headers that
// start at layout.instruments, or 0 (with a refusal) when they do not fit the file.
std::uint64_t InstrumentHeadersEnd(const LoadRules& rules, XmReader& reader,
                                   const ModuleLayout& layout);
// samples.cpp. Clears the instrument array, checks every instrument and sample against
// `rules`, allocates the sample pool, converts every sample into it and fills the records.
// Returns PLAYER_OK, PLAYER_BAD_MODULE (with a refusal: truncated headers or data, envelopes,
// loops or ADPCM data the rules refuse, vibrato type above 3, more than 255 non-empty samples)
// or PLAYER_NO_MEMORY. A file that ends where an instrument header would begin simply stores
// no more instruments: those count as instruments without samples.
std::uint32_t LoadInstruments(const LoadRules& rules, XmReader& reader, const ModuleLayout& layout,
                              Module& module);
