// The songs the rendering benchmarks play: the music of the XM corpus when it is there, and
// otherwise (a user's clone has no corpus) modules written here in memory, so that every
// figure still runs. The corpus folder is TESSALY_XM_CORPUS from the environment when set (an
// empty value hides the corpus), else the one the build names.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/xm_writer.h"

namespace bench {

struct Song {
  std::string name;
  std::vector<std::uint8_t> bytes;
};

inline std::filesystem::path CorpusDir() {
  if (const char* dir = std::getenv("TESSALY_XM_CORPUS")) return dir;
#ifdef TESSALY_XM_CORPUS
  return TESSALY_XM_CORPUS;
#else
  return {};
#endif
}

// The .xm files of the corpus's music folder in name order; none without the corpus.
inline std::vector<Song> CorpusSongs() {
  std::vector<Song> songs;
  const std::filesystem::path base = CorpusDir();
  std::error_code error;
  if (base.empty() || !std::filesystem::is_directory(base / "music", error)) return songs;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(base / "music", error)) {
    if (entry.path().extension() == ".xm") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    songs.push_back({file.stem().string(), {std::istreambuf_iterator<char>(in), {}}});
  }
  return songs;
}

namespace generated {

inline std::uint32_t Next(std::uint32_t& seed) {
  seed = seed * 1103515245u + 12345u;
  return seed >> 16;
}

// The instruments of the generated songs: a 16-bit looped saw, an 8-bit ping-pong square, an
// unlooped 8-bit noise drum under a volume envelope, and a long 16-bit looped pad whose
// panning an envelope moves.
inline std::vector<xmw::Instrument> Instruments() {
  std::vector<xmw::Instrument> instruments(4);
  xmw::Sample saw;
  saw.sixteen_bit = true;
  for (int i = 0; i < 256; ++i) saw.data.push_back(i * 256 - 32768);
  saw.loop_type = 1;
  saw.loop_length = 256;
  saw.relative_note = 12;
  instruments[0].samples = {saw};
  instruments[0].vibrato_type = 0;
  instruments[0].vibrato_depth = 4;
  instruments[0].vibrato_rate = 20;

  xmw::Sample square;
  for (int i = 0; i < 64; ++i) square.data.push_back(i < 32 ? 90 : -90);
  square.loop_type = 2;
  square.loop_length = 64;
  square.relative_note = 24;
  instruments[1].samples = {square};

  xmw::Sample noise;
  std::uint32_t seed = 7;
  for (int i = 0; i < 6000; ++i) {
    noise.data.push_back(static_cast<std::int32_t>(Next(seed) % 256) - 128);
  }
  instruments[2].samples = {noise};
  instruments[2].vol_env = {{{0, 64}, {8, 40}, {40, 0}}, 1};
  instruments[2].fadeout = 2048;

  xmw::Sample pad;
  pad.sixteen_bit = true;
  for (int i = 0; i < 24000; ++i) {
    pad.data.push_back(static_cast<std::int32_t>(12000 * std::sin(i * 0.0523) +
                                                 6000 * std::sin(i * 0.1571 + 1.0) +
                                                 static_cast<double>(Next(seed) % 512) - 256));
  }
  pad.loop_type = 1;
  pad.loop_start = 4000;
  pad.loop_length = 20000;
  instruments[3].samples = {pad};
  instruments[3].pan_env = {{{0, 0}, {30, 64}, {60, 0}}, 1 | 4, 0, 0, 2};
  return instruments;
}

// A song of `channels` channels and four 64-row patterns: each channel plays an instrument of
// its own in a rhythm of its own over the octaves, with the common commands (arpeggio, pitch
// slides, vibrato, volume slides, panning, tone portamento, sample offset).
inline std::vector<std::uint8_t> Song(std::uint16_t channels, std::uint32_t seed) {
  xmw::Module m;
  m.channels = channels;
  m.speed = 6;
  m.bpm = 140;
  m.orders = {0, 1, 2, 3, 1, 2, 0, 3};
  m.instruments = Instruments();
  m.patterns.assign(4, xmw::Pattern{});
  static const std::uint8_t kEffects[][2] = {{0x0, 0x37}, {0x1, 0x02}, {0x2, 0x02}, {0x4, 0x46},
                                             {0xA, 0x02}, {0xA, 0x20}, {0x8, 0x40}, {0x3, 0x10},
                                             {0x9, 0x04}, {0x0, 0x00}, {0x0, 0x00}, {0x0, 0x00}};
  for (std::size_t p = 0; p < m.patterns.size(); ++p) {
    auto& cells = m.patterns[p].cells;
    cells.resize(64u * channels);
    for (std::uint16_t c = 0; c < channels; ++c) {
      const std::uint32_t every = 1u << (1 + c % 3);
      const std::uint8_t instrument = static_cast<std::uint8_t>(1 + c % 4);
      for (std::uint32_t row = 0; row < 64; ++row) {
        xmw::Cell& cell = cells[row * channels + c];
        const std::uint32_t r = Next(seed);
        if (row % every == 0) {
          cell.note = static_cast<std::uint8_t>(13 + (c * 7 + r % 36) % 72);
          cell.instrument = instrument;
          if (r % 5 == 0) cell.volume = static_cast<std::uint8_t>(0x10 + r % 0x40);
        }
        const auto& effect = kEffects[(r >> 4) % 12];
        cell.effect = effect[0];
        cell.param = effect[1];
      }
    }
  }
  return xmw::WriteXm(m);
}

}  // namespace generated

// Written songs for a machine without the corpus: a small band and a crowded one.
inline std::vector<Song> GeneratedSongs() {
  return {{"generated_8ch", generated::Song(8, 1)}, {"generated_24ch", generated::Song(24, 2)}};
}

// The corpus songs, or the generated ones when the corpus is missing.
inline std::vector<Song> BenchSongs() {
  std::vector<Song> songs = CorpusSongs();
  return songs.empty() ? GeneratedSongs() : songs;
}

}  // namespace bench
