// Writes the tune as a FastTracker 2 XM file (version 0x0104): linear frequencies, one sample
// per instrument, no envelopes.
#pragma once

#include <cstdint>
#include <vector>

#include "instruments.h"
#include "score.h"

namespace tunegen {

// The XM file of the score played with `instruments` (instrument 1 first).
std::vector<std::uint8_t> WriteXm(const Score& score, const std::vector<Instrument>& instruments);

}  // namespace tunegen
