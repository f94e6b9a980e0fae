// The tune's score as text: song settings, instrument names, the order list and the patterns,
// one block of 64 tracker rows per pattern.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace tunegen {

constexpr int kChannels = 4;
constexpr int kRows = 64;

// One cell in XM terms: note 1..96, 97 = key off, 0 = none; instrument 1-based, 0 = none;
// volume-column byte 0 = none; effect type and parameter when has_effect.
struct Cell {
  std::uint8_t note = 0;
  std::uint8_t instrument = 0;
  std::uint8_t volume = 0;
  bool has_effect = false;
  std::uint8_t effect = 0;
  std::uint8_t param = 0;
};

struct Pattern {
  std::string name;
  Cell cells[kRows][kChannels];
};

struct Score {
  std::string name;                      // module name, at most 20 characters
  int speed = 0;                         // ticks per row
  int bpm = 0;                           // beats per minute (fixed for the whole song)
  int restart = 0;                       // order position the song wraps to
  std::vector<std::string> instruments;  // names, instrument 1 first
  std::vector<int> orders;               // pattern index per order position
  std::vector<Pattern> patterns;         // in the order of their blocks
};

// A fault in the score text, with the line it was found on.
struct ScoreError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Parses the score text; throws ScoreError naming the line of the first fault. Only effects
// the intro's player plays are accepted.
Score ParseScore(const std::string& text);

}  // namespace tunegen
