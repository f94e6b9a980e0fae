// The long headless run: the whole intro with music on the headless backend for a stretch of
// virtual time, with the overlay opened and closed, pauses and a spell in the background,
// then ESC. Checks that the heap and the resident set stay flat, that the streaming thread
// never leaves a half unfilled (no late fill, no stale stretch in what played) and that the
// exit is clean.
#pragma once

#include <cstdint>

struct SoakSettings {
  std::uint64_t frames = 108000;       // vertical blanks (60 per second) before ESC
  std::uint64_t report_every = 18000;  // vertical blanks between progress lines
};

// Runs the soak, prints progress and one verdict line per check; 0 when all of them held.
int RunHeadlessSoak(const SoakSettings& settings);
