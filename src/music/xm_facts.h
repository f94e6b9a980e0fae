// The facts of an XM file as stored, before any translation: header fields, the order list,
// every pattern's cells, instrument and sample headers with their names and envelope points,
// and the tracker that wrote the file. For tools that describe or check a module; the player
// does not use it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// One cell as stored: 0 in a field the packing left out.
struct XmCell {
  std::uint8_t note;        // 1..96, 97 = key off
  std::uint8_t instrument;  // 1..128
  std::uint8_t volume;      // volume column byte
  std::uint8_t effect;      // effect type 0..35 ("0".."Z")
  std::uint8_t param;
};

struct XmPatternFacts {
  std::uint32_t rows = 0;
  std::uint32_t cells_stored =
      0;  // cells the packed data holds (short data: fewer than rows x channels)
  std::vector<XmCell> cells;  // rows x channels, row by row; the missing cells empty
};

struct XmEnvelopeFacts {
  std::uint8_t type = 0;  // kEnvOn | kEnvSustain | kEnvLoop
  std::uint8_t points = 0;
  std::uint8_t sustain = 0;
  std::uint8_t loop_start = 0;
  std::uint8_t loop_end = 0;
  std::array<std::uint16_t, 12> x{};
  std::array<std::uint16_t, 12> y{};
};

struct XmSampleFacts {
  std::string name;
  std::uint32_t length = 0;  // bytes
  std::uint32_t loop_start = 0;
  std::uint32_t loop_length = 0;
  std::uint8_t type = 0;  // loop bits, 16-bit bit, bit 5: stereo (other trackers)
  std::uint8_t volume = 0;
  std::uint8_t panning = 0;
  std::int8_t finetune = 0;
  std::int8_t relative_note = 0;
  std::uint8_t packing = 0;
};

struct XmInstrumentFacts {
  std::string name;
  std::vector<XmSampleFacts> samples;
  XmEnvelopeFacts volume_envelope;
  XmEnvelopeFacts panning_envelope;
};

struct XmFacts {
  std::string name;
  std::string tracker_field;  // the file's tracker name, trailing blanks removed
  std::string tracker;        // the tracker that wrote it, as far as its signature tells
  std::uint16_t version = 0;
  std::uint16_t song_length = 0;
  std::uint16_t restart = 0;
  std::uint16_t channels = 0;
  std::uint16_t pattern_count = 0;
  std::uint16_t instrument_count = 0;
  std::uint16_t flags = 0;
  std::uint16_t speed = 0;
  std::uint16_t bpm = 0;
  std::vector<std::uint8_t> orders;  // song_length entries (at most 256)
  std::vector<XmPatternFacts> patterns;
  std::vector<XmInstrumentFacts> instruments;
  bool complete = false;  // every header was read; false: the file ends early or is damaged
};

// Reads the facts of an XM image; stops at the first damage (complete stays false). False when
// the image is not an XM file at all.
bool ReadXmFacts(const void* image, std::uint32_t size, XmFacts* facts);

// "FastTracker 2", "OpenMPT", "MilkyTracker", ... from the tracker name field and version.
std::string TrackerFromSignature(const std::string& tracker_field, std::uint16_t version);

// The letter of an effect type: "0".."9", "A".."Z"; "?" past Z.
char EffectLetter(std::uint8_t effect);
