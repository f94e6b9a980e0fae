// Pieces of PlayerInit shared between the pattern loader and the instrument and sample
// preparation.
#pragma once

#include <cstdint>

#include "music/load_rules.h"
#include "music/xm_reader.h"

// Records why the module is refused; PlayerRefusal() returns the text. printf-style.
void SetRefusal(const char* format, ...) __attribute__((format(printf, 1, 2)));

// What the counting pass over the instruments found.
struct SamplePoolSize {
  std::uint32_t stored_instruments;  // instruments present in the file (the rest are empty)
  std::uint32_t sample_count;        // non-empty samples
  std::uint64_t data_bytes;          // their 16-bit data with guards
  std::uint64_t pool_bytes;          // the data, then the SampleRecord array (aligned)
};

// Walks the `instrument_count` instruments that start at `offset`, checks each against the
// player's limits and sizes the sample pool. A file that ends where an instrument header
// would begin (too short to say how many samples it has) simply stores no more instruments:
// those count as instruments without samples. Returns false (with a refusal) for a module the
// player cannot hold: truncated headers or data, bad envelopes, loops outside their sample,
// vibrato type above 3, more than 255 non-empty samples.
bool CountSamples(const LoadRules& rules, XmReader& reader, std::uint64_t offset,
                  std::uint32_t instrument_count, SamplePoolSize* size);

// Clears every InstrumentRecord (no envelopes, keymap all "none").
void ClearInstruments();

// Fills the instrument array and converts every sample into the pool. Expects a module that
// CountSamples accepted and a pool of the size it gave.
void ConvertInstruments(const LoadRules& rules, XmReader& reader, std::uint64_t offset,
                        const SamplePoolSize& size);
