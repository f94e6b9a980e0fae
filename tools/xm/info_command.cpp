// tessaly-xm info: what a module holds, how long it plays, where it loops, which tracker wrote
// it, its instruments and samples, the commands it uses and what the intro's profile plays
// differently; as text or as one JSON document.
#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "music/effect_tables.h"
#include "music/module.h"
#include "music/player.h"
#include "music/profile.h"
#include "music/song_scan.h"
#include "music/xm_facts.h"
#include "music/xm_format.h"
#include "music/xm_reader.h"
#include "platform/headless/headless_backend.h"
#include "xm_tool.h"

namespace {

// The XM command a translation index stands for: "B", "E6", or a volume-column "Dx".
std::string CommandLabel(bool volume_column, std::uint32_t index) {
  static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  if (volume_column) return std::string("volume column ") + kDigits[index + 6] + "x";
  if (index < 0x22) return std::string(1, kDigits[index]);
  return std::string("E") + kDigits[index - 0x22];
}

// What the loaded module (loaded with the tracker profile) uses that the intro's profile
// ignores or plays differently, derived from the two profiles' tables and fields.
// Whether a code (as the tracker profile reads it) with this parameter can play differently
// in the two profiles, where the profiles differ for some parameters only: F below 32 sets the
// speed alike (F00 does not); D with a tens digit of 0 breaks to the same row (binary or
// decimal); A slides alike unless both nibbles are set; 9 jumps alike with a note starting in
// its cell; the volume column's slides and EA, EB differ in their memory only (parameter 0).
bool ParamCanDiffer(const PatternCell& cell, std::uint8_t code, std::uint8_t param) {
  switch (code) {
    case EFFECT_SET_SPEED:
      return param == 0 || param >= 32;
    case EFFECT_PATTERN_BREAK:
      return param >= 0x10;
    case EFFECT_VOLUME_SLIDE:
      return (param >> 4) != 0 && (param & 0x0F) != 0;
    case EFFECT_SAMPLE_OFFSET:
      return !(cell.cell_flags & CELL_TRIGGER);
    case EFFECT_VOLCOL_SLIDE:
    case EFFECT_FINE_VOLSLIDE_UP_MEM:
    case EFFECT_FINE_VOLSLIDE_DOWN_MEM:
      return param == 0;
    default:
      return true;
  }
}

std::vector<std::string> IntroDifferences(const std::vector<std::uint8_t>& bytes) {
  bool used[EFFECT_CODE_COUNT] = {};
  bool key_off = false;
  for (std::uint32_t o = 0; o < g_song.song_length; ++o) {
    const std::uint32_t rows = g_song.order_rows[o] != 0 ? g_song.order_rows[o] : 256;
    const PatternCell* cells = g_song.order_patterns[o];
    for (std::uint32_t i = 0; i < rows * g_song.channel_count; ++i) {
      const PatternCell& c = cells[i];
      if ((c.cell_flags & CELL_HAS_VOL_EFFECT) && c.vol_effect < EFFECT_CODE_COUNT &&
          ParamCanDiffer(c, c.vol_effect, c.vol_param)) {
        used[c.vol_effect] = true;
      }
      if ((c.cell_flags & CELL_HAS_EFFECT) && c.effect < EFFECT_CODE_COUNT &&
          ParamCanDiffer(c, c.effect, c.param)) {
        used[c.effect] = true;
      }
      if ((c.cell_flags & CELL_HAS_NOTE) && c.note == NOTE_KEY_OFF) key_off = true;
    }
  }
  const PlaybackProfile& intro = kIntroProfile;
  const PlaybackProfile& tracker = kTrackerProfile;
  const EffectTranslation& ti = *intro.load_rules.translation;
  const EffectTranslation& tt = *tracker.load_rules.translation;
  std::vector<std::string> lines;
  // Each command the module's codes come from: ignored when the intro drops it, different
  // when the intro turns it into another code or handles the code another way.
  auto check = [&](bool volume_column, std::uint32_t index, std::uint8_t intro_code,
                   std::uint8_t code) {
    if (code == EFFECT_DROPPED || !used[code]) return;
    if (intro_code == EFFECT_DROPPED) {
      lines.push_back(CommandLabel(volume_column, index) + ": ignored by the intro's profile");
    } else if (intro_code != code || intro.row_handlers[code] != tracker.row_handlers[code] ||
               intro.tick_handlers[code] != tracker.tick_handlers[code]) {
      lines.push_back(CommandLabel(volume_column, index) + ": played differently");
    }
  };
  for (std::uint32_t i = 0; i < 50; ++i) {
    if (i != 0x0E) check(false, i, ti.effect_codes[i], tt.effect_codes[i]);
  }
  for (std::uint32_t i = 0; i < 10; ++i) check(true, i, ti.volume_codes[i], tt.volume_codes[i]);

  bool envelope_loop = false;
  bool auto_vibrato = false;
  bool no_volume_envelope = false;
  for (std::uint32_t i = 0; i < g_player.instrument_count; ++i) {
    const InstrumentRecord& ins = g_player.instruments[i];
    envelope_loop |= ((ins.env_flags & ENV_VOL_ON) && ins.vol_env.loop_end != ENVELOPE_NONE) ||
                     ((ins.env_flags & ENV_PAN_ON) && ins.pan_env.loop_end != ENVELOPE_NONE);
    auto_vibrato |= ins.vibrato_depth != 0;
    no_volume_envelope |= !(ins.env_flags & ENV_VOL_ON);
  }
  if (envelope_loop && intro.envelope_loop_lead != tracker.envelope_loop_lead) {
    lines.push_back("envelope loops: one tick longer in the intro's profile");
  }
  if (auto_vibrato && intro.autovib_depth_shift != tracker.autovib_depth_shift) {
    lines.push_back("auto-vibrato: deeper in the intro's profile");
  }
  if (key_off && no_volume_envelope &&
      (intro.behaviour & PLAY_KEY_OFF_MUTES) != (tracker.behaviour & PLAY_KEY_OFF_MUTES)) {
    lines.push_back("key off without volume envelope: ends the voice in the intro's profile");
  }
  XmReader header(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  if (!(header.U16(xm::kOffFlags) & xm::kFlagLinearFrequencies) &&
      intro.amiga_pitches != tracker.amiga_pitches) {
    lines.push_back("Amiga frequency table: played with linear frequencies by the intro's profile");
  }
  return lines;
}

// The names of the volume column's commands (its high nibble 6..F).
const char* const kVolumeColumnNames[] = {
    "slide down", "slide up",    "fine slide down",    "fine slide up",       "vibrato speed",
    "vibrato",    "set panning", "panning slide left", "panning slide right", "tone portamento"};

// The commands the song's patterns use, as stored: "A", "E9", and the volume column's.
struct CommandsUsed {
  std::vector<std::string> effects;
  std::vector<std::string> volume_column;
};

CommandsUsed CommandsIn(const XmFacts& facts) {
  std::set<std::string> effects;
  std::set<int> volume;
  bool set_volume = false;
  std::set<std::uint32_t> played(facts.orders.begin(), facts.orders.end());
  for (const std::uint32_t p : played) {
    if (p >= facts.patterns.size()) continue;
    for (const XmCell& c : facts.patterns[p].cells) {
      if (c.effect != 0 || c.param != 0) {
        std::string label(1, EffectLetter(c.effect));
        if (c.effect == 0x0E) label += EffectLetter(c.param >> 4);
        effects.insert(label);
      }
      if (c.volume >= 0x10 && c.volume <= 0x50) set_volume = true;
      if (c.volume >= 0x60) volume.insert((c.volume >> 4) - 6);
    }
  }
  CommandsUsed used;
  // In the order trackers list them: digits, letters, then E's sub-commands in place of E.
  used.effects.assign(effects.begin(), effects.end());
  std::sort(used.effects.begin(), used.effects.end(),
            [](const std::string& a, const std::string& b) {
              return a.size() != b.size() && a[0] == b[0] ? a.size() < b.size() : a < b;
            });
  if (set_volume) used.volume_column.push_back("set volume");
  for (const int v : volume) used.volume_column.push_back(kVolumeColumnNames[v]);
  return used;
}

std::string Join(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text.empty() ? "none" : text;
}

}  // namespace

int Info(const std::string& path, const PlayChoice& choice, bool json) {
  HeadlessBackend backend;
  SetBackend(&backend);
  std::vector<std::uint8_t> bytes;
  char name[21] = {};
  if (!ReadModule(path, &bytes)) return kExitRefused;
  // The differences come from the tracker profile's view of the module: load it that way
  // first (quietly) when the intro's profile is asked for.
  std::vector<std::string> differences;
  const std::uint32_t options = PLAYER_16BIT | PLAYER_KEEP_MODULE | PLAYER_TRACKER_PROFILE;
  if (!(choice.Options() & PLAYER_TRACKER_PROFILE) &&
      PlayerInit(bytes.data(), static_cast<std::uint32_t>(bytes.size()), nullptr, nullptr,
                 kDefaultRate, options, kDefaultVolumeScale) == PLAYER_OK) {
    differences = IntroDifferences(bytes);
  }
  if (const int r = LoadModule(path, bytes, name, kDefaultRate, PLAYER_16BIT | choice.Options(),
                               kDefaultVolumeScale)) {
    return r;
  }
  if (choice.Options() & PLAYER_TRACKER_PROFILE) differences = IntroDifferences(bytes);
  XmFacts facts;
  ReadXmFacts(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &facts);
  const CommandsUsed commands = CommandsIn(facts);
  const SongSpan span = FindSongSpan(0, static_cast<std::uint64_t>(kMaxSongSeconds * kDefaultRate));
  const double duration = static_cast<double>(span.end_frame) / kDefaultRate;
  const double loop_time = static_cast<double>(span.loop_frame) / kDefaultRate;
  XmReader header(bytes.data(), static_cast<std::uint32_t>(bytes.size()));

  if (json) {
    nlohmann::ordered_json doc;
    doc["file"] = path;
    doc["name"] = facts.name;
    doc["tracker"] = facts.tracker;
    doc["tracker_field"] = facts.tracker_field;
    char version[8];
    std::snprintf(version, sizeof version, "%u.%02x", facts.version >> 8, facts.version & 0xFF);
    doc["format_version"] = version;
    doc["channels"] = g_song.channel_count;
    doc["patterns"] = header.U16(xm::kOffPatterns);
    doc["song_length"] = g_song.song_length;
    doc["restart"] = g_song.restart_position;
    doc["speed"] = g_song.speed;
    doc["bpm"] = header.U16(xm::kOffBpm) & 0xFF;
    doc["linear_frequencies"] = (facts.flags & xm::kFlagLinearFrequencies) != 0;
    doc["profile"] = g_song.profile->name;
    doc["duration_seconds"] = duration;
    doc["ends"] = span.ends;
    if (span.ends) {
      doc["loop"] = {{"order", span.loop_order}, {"row", span.loop_row}, {"seconds", loop_time}};
    } else {
      doc["loop"] = nullptr;
    }
    doc["commands"] = commands.effects;
    doc["volume_column_commands"] = commands.volume_column;
    doc["intro_differences"] = differences;
    nlohmann::ordered_json instruments = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < facts.instruments.size(); ++i) {
      nlohmann::ordered_json samples = nlohmann::ordered_json::array();
      for (std::size_t s = 0; s < facts.instruments[i].samples.size(); ++s) {
        samples.push_back({{"number", s + 1}, {"name", facts.instruments[i].samples[s].name}});
      }
      instruments.push_back(
          {{"number", i + 1}, {"name", facts.instruments[i].name}, {"samples", samples}});
    }
    doc["instrument_count"] = g_player.instrument_count;
    doc["sample_count"] = g_player.sample_count;
    doc["instruments"] = instruments;
    std::printf("%s\n", doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    PlayerFree();
    return kExitOk;
  }

  std::printf("name:         %s\n", name);
  std::printf("channels:     %u\n", g_song.channel_count);
  std::printf("patterns:     %u\n", header.U16(xm::kOffPatterns));
  std::printf("song length:  %u\n", g_song.song_length);
  std::printf("restart:      %u\n", g_song.restart_position);
  std::printf("speed:        %u\n", g_song.speed);
  std::printf("BPM:          %u\n", header.U16(xm::kOffBpm) & 0xFF);
  std::printf("instruments:  %u\n", g_player.instrument_count);
  std::printf("samples:      %u\n", g_player.sample_count);
  std::printf("profile:      %s\n", g_song.profile->name);
  for (const std::string& line : differences) std::printf("intro:        %s\n", line.c_str());
  std::printf("tracker:      %s\n", facts.tracker.c_str());
  if (span.ends) {
    std::printf("duration:     %s\n", FormatTime(duration).c_str());
    std::printf("loop:         order %u, row %u at %s\n", span.loop_order, span.loop_row,
                FormatTime(loop_time).c_str());
  } else {
    std::printf("duration:     over %s (it never comes back to a row it played)\n",
                FormatTime(duration).c_str());
    std::printf("loop:         none\n");
  }
  std::printf("commands:     %s\n", Join(commands.effects).c_str());
  std::printf("volume column: %s\n", Join(commands.volume_column).c_str());
  for (std::size_t i = 0; i < facts.instruments.size(); ++i) {
    const XmInstrumentFacts& ins = facts.instruments[i];
    std::printf("instrument %zu: %s\n", i + 1, ins.name.c_str());
    for (std::size_t s = 0; s < ins.samples.size(); ++s) {
      std::printf("  sample %zu:   %s\n", s + 1, ins.samples[s].name.c_str());
    }
  }
  PlayerFree();
  return kExitOk;
}
