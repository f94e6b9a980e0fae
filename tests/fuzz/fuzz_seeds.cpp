// Writes the fuzzer's hand-built seed modules into the folder given as the only argument:
// small modules that reach every effect, volume-column command, envelope and loop kind, under
// both sets of load rules (the old layouts and ADPCM samples under the tracker's), so that
// mutation starts from files the player accepts and plays.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/xm_writer.h"

namespace {

xmw::Sample Wave(std::size_t length, bool sixteen_bit, std::uint8_t loop_type) {
  xmw::Sample s;
  s.sixteen_bit = sixteen_bit;
  const std::int32_t peak = sixteen_bit ? 20000 : 100;
  for (std::size_t i = 0; i < length; ++i) {
    s.data.push_back(i < length / 2 ? peak : -peak);
  }
  s.loop_type = loop_type;
  if (loop_type != 0) {
    s.loop_start = static_cast<std::uint32_t>(length / 4);
    s.loop_length = static_cast<std::uint32_t>(length / 2);
  }
  return s;
}

// Two instruments: a looped 8-bit wave with volume and panning envelopes (sustain and loop),
// auto-vibrato and fadeout; two 16-bit samples split by the keymap, one ping-pong looped.
std::vector<xmw::Instrument> Instruments() {
  std::vector<xmw::Instrument> list(2);
  xmw::Instrument& a = list[0];
  a.samples = {Wave(64, false, 1)};
  a.vol_env.type = 0x07;
  a.vol_env.points = {{0, 64}, {8, 40}, {16, 50}, {40, 0}};
  a.vol_env.sustain = 1;
  a.vol_env.loop_start = 1;
  a.vol_env.loop_end = 2;
  a.pan_env.type = 0x05;
  a.pan_env.points = {{0, 0}, {10, 64}, {20, 32}};
  a.pan_env.loop_end = 2;
  a.vibrato_type = 1;
  a.vibrato_sweep = 4;
  a.vibrato_depth = 8;
  a.vibrato_rate = 16;
  a.fadeout = 0x400;
  xmw::Instrument& b = list[1];
  b.samples = {Wave(50, true, 2), Wave(33, true, 0)};
  b.samples[1].relative_note = -12;
  b.samples[1].finetune = 40;
  for (int k = 48; k < 96; ++k) b.keymap[k] = 1;
  return list;
}

// Every effect-column command with a non-zero parameter, one per row, on channel 0, with notes
// on the other channels; the E commands follow as E0..EF.
xmw::Module EffectColumn() {
  xmw::Module m;
  m.channels = 4;
  m.instruments = Instruments();
  xmw::Pattern p;
  p.rows = 64;
  p.cells.resize(std::size_t{p.rows} * m.channels);
  int row = 0;
  for (std::uint8_t effect = 0; effect <= 0x21 && row < 64; ++effect) {
    if (effect == 0x0E) continue;
    p.cells[row * 4] = {49, 1, 0, effect, static_cast<std::uint8_t>(0x11 + effect)};
    p.cells[row * 4 + 1] = {static_cast<std::uint8_t>(30 + row), 2, 0x30, 0, 0};
    ++row;
  }
  for (std::uint8_t sub = 0; sub < 16 && row < 64; ++sub, ++row) {
    p.cells[row * 4] = {0, 0, 0, 0x0E, static_cast<std::uint8_t>(sub << 4 | 2)};
    p.cells[row * 4 + 2] = {static_cast<std::uint8_t>(60 + sub), 2, 0, 0x03, 0x20};
  }
  p.cells[row * 4 + 3] = {97, 1, 0, 0, 0};  // key off with an instrument
  m.patterns = {p};
  return m;
}

// Every volume-column command (0x60..0xFF), the plain volumes, and the doubled tone
// portamento, over three orders that use both patterns and a restart.
xmw::Module VolumeColumn() {
  xmw::Module m;
  m.channels = 2;
  m.speed = 3;
  m.bpm = 150;
  m.instruments = Instruments();
  xmw::Pattern p;
  p.rows = 32;
  p.cells.resize(std::size_t{p.rows} * m.channels);
  for (int command = 0; command < 10; ++command) {  // 0x6x .. 0xFx
    const auto volume = static_cast<std::uint8_t>(0x60 + command * 0x10 + command + 1);
    p.cells[command * 2] = {static_cast<std::uint8_t>(40 + command), 1, volume, 0, 0};
    p.cells[command * 2 + 1] = {0, 2, static_cast<std::uint8_t>(0x10 + command * 6), 0, 0};
  }
  p.cells[20 * 2] = {50, 2, 0xF4, 0x03, 0x08};
  p.cells[21 * 2] = {0, 1, 0, 0, 0};
  xmw::Pattern q;
  q.rows = 4;
  q.cells = {{1, 1, 0, 0x0D, 0x01}, {96, 2, 0, 0x0B, 0x00}};
  m.patterns = {p, q};
  m.orders = {0, 1, 0};
  m.restart = 1;
  return m;
}

// Edge shapes: 32 channels, a 256-row pattern, an empty pattern of packed size 0, an
// instrument without samples.
xmw::Module Shapes() {
  xmw::Module m;
  m.channels = 32;
  m.instruments = Instruments();
  m.instruments.emplace_back();
  xmw::Pattern big;
  big.rows = 256;
  big.cells.resize(std::size_t{big.rows} * m.channels);
  for (std::size_t c = 0; c < 32; ++c) {
    big.cells[c] = {static_cast<std::uint8_t>(1 + c * 3), static_cast<std::uint8_t>(1 + c % 3), 0,
                    0x0F, static_cast<std::uint8_t>(c == 0 ? 1 : 0)};
  }
  xmw::Pattern empty;
  empty.rows = 8;
  empty.raw = std::vector<std::uint8_t>{};
  m.patterns = {big, empty};
  m.orders = {1, 0};
  return m;
}

// The smallest module the player takes: one pattern of one row, no instruments.
xmw::Module Minimal() {
  xmw::Module m;
  m.channels = 1;
  m.patterns[0].rows = 1;
  return m;
}

// The tracker's load rules: the old layouts, ADPCM samples (one looped), envelope points at
// equal ticks and a loop of length 0, over the effect and volume-column patterns.
xmw::Module TrackerRules(std::uint16_t version) {
  xmw::Module m = version == xm::kVersion102 ? VolumeColumn() : EffectColumn();
  m.version = version;
  xmw::Instrument adpcm;
  adpcm.samples = {Wave(40, false, 0), Wave(64, false, 1), Wave(8, false, 1)};
  adpcm.samples[0].adpcm = true;
  adpcm.samples[1].adpcm = true;
  adpcm.samples[2].loop_length = 0;
  for (int k = 0; k < 96; ++k) adpcm.keymap[k] = static_cast<std::uint8_t>(k % 3);
  adpcm.vol_env.type = 0x07;
  adpcm.vol_env.points = {{0, 64}, {6, 20}, {6, 60}, {12, 0}};
  adpcm.vol_env.sustain = 2;
  adpcm.vol_env.loop_start = 1;
  adpcm.vol_env.loop_end = 3;
  m.instruments.push_back(adpcm);
  for (xmw::Pattern& p : m.patterns) {
    for (std::size_t c = 0; c < p.cells.size(); c += 5) {
      if (p.cells[c].note && p.cells[c].note < 97) p.cells[c].instrument = 3;
    }
  }
  return m;
}

// The fuzz target plays an image in the tracker's profile when this byte (the tracker name's
// first, which no loader reads) is odd, with linear interpolation when its bit 1 is set too.
constexpr std::size_t kRulesByte = xm::kOffTrackerName;

constexpr std::uint8_t kIntro = 0;
constexpr std::uint8_t kTracker = 1;
constexpr std::uint8_t kTrackerLinear = 3;

bool Write(const std::string& path, const xmw::Module& m, std::uint8_t profile) {
  std::vector<std::uint8_t> bytes = xmw::WriteXm(m);
  bytes[kRulesByte] = static_cast<std::uint8_t>((bytes[kRulesByte] & ~3u) | profile);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  const struct {
    const char* name;
    xmw::Module module;
    std::uint8_t profile;  // kIntro, kTracker or kTrackerLinear
  } seeds[] = {{"effect_column.xm", EffectColumn(), kIntro},
               {"volume_column.xm", VolumeColumn(), kIntro},
               {"shapes.xm", Shapes(), kIntro},
               {"minimal.xm", Minimal(), kIntro},
               {"tracker_effect_column.xm", EffectColumn(), kTracker},
               {"tracker_volume_column.xm", VolumeColumn(), kTrackerLinear},
               {"tracker_rules_104.xm", TrackerRules(xm::kVersion104), kTracker},
               {"tracker_rules_103.xm", TrackerRules(xm::kVersion103), kTrackerLinear},
               {"tracker_rules_102.xm", TrackerRules(xm::kVersion102), kTracker}};
  for (const auto& seed : seeds) {
    if (!Write(folder + "/" + seed.name, seed.module, seed.profile)) {
      std::fprintf(stderr, "fuzz_seeds: cannot write %s/%s\n", folder.c_str(), seed.name);
      return 1;
    }
  }
  return 0;
}
