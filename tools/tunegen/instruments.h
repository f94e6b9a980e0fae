// The tune's instruments, synthesised in code: drums from sine sweeps and noise, pitched voices
// from single-cycle pulse, saw and triangle loops. 8-bit samples, forward loops or none.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tunegen {

struct Instrument {
  std::string name;
  std::vector<std::int8_t> data;  // 8-bit sample values
  bool looped = false;            // forward loop from loop_start to the end of the data
  std::uint32_t loop_start = 0;   // in samples
  std::uint8_t volume = 64;       // default volume 0..64
  std::int8_t relative_note = 0;  // semitones: C-4 plays the data at 8363 Hz x 2^(n/12)
};

// Names of the instruments that Synthesise knows.
std::vector<std::string> InstrumentNames();

// Builds the instrument of that name; the same name always gives the same bytes (fixed noise
// seed). Throws std::invalid_argument for an unknown name.
Instrument Synthesise(const std::string& name);

}  // namespace tunegen
