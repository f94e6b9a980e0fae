// tessaly-xm info: what a module holds, how long it plays, where it loops, which tracker wrote
// it, its instruments and samples, the commands it uses and what the intro's profile plays
// differently; as text or as one JSON document.
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "loudness.h"
#include "music/load.h"
#include "music/module.h"
#include "music/profile.h"
#include "music/profile_differences.h"
#include "music/song_scan.h"
#include "music/xm_facts.h"
#include "music/xm_format.h"
#include "music/xm_reader.h"
#include "render_plan.h"
#include "sound/player.h"
#include "xm_tool.h"

namespace {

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
        if (c.effect == xm::kCommandExtended) label += EffectLetter(c.param >> 4);
        effects.insert(label);
      }
      if (c.volume >= 0x10 && c.volume <= 0x50) set_volume = true;
      if (c.volume >= xm::kFirstVolumeCommand) {
        volume.insert((c.volume - xm::kFirstVolumeCommand) >> 4);
      }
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

double Seconds(std::uint64_t frames) {
  return static_cast<double>(frames) / kDefaultRate;
}

std::string Join(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text.empty() ? "none" : text;
}

}  // namespace

int Info(const std::string& path, const PlayChoice& choice, bool json) {
  std::vector<std::uint8_t> bytes;
  char name[21] = {};
  if (!ReadModule(path, &bytes)) return kExitRefused;
  // The differences come from the tracker profile's view of the module: load it that way
  // first (quietly) when the intro's profile is asked for.
  std::vector<std::string> differences;
  const std::uint32_t options = PLAYER_16BIT | PLAYER_TRACKER_PROFILE;
  if (!(choice.Options() & PLAYER_TRACKER_PROFILE)) {
    const ModuleResult tracker =
        LoadXmModule(bytes.data(), static_cast<std::uint32_t>(bytes.size()), options);
    if (tracker.code == PLAYER_OK) differences = IntroDifferences(*tracker.module);
  }
  LoadedSong loaded;
  if (const int r = LoadSong(path, bytes, name, kDefaultRate, PLAYER_16BIT | choice.Options(),
                             kDefaultVolumeScale, &loaded)) {
    return r;
  }
  const Player& player = *loaded.player;
  const Module& module = *player.module;
  // The loudness of the song as render writes it by default, over one pass, on a player of
  // its own.
  Loudness loudness;
  bool measured = false;
  {
    RenderOptions defaults;
    defaults.choice = choice;
    RenderPlan plan;
    if (PrepareRender(path, defaults, &plan) == kExitOk) {
      measured = MeasureLoudness(plan, &loudness);
    }
  }
  if (choice.Options() & PLAYER_TRACKER_PROFILE) differences = IntroDifferences(module);
  XmFacts facts;
  ReadXmFacts(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &facts);
  const CommandsUsed commands = CommandsIn(facts);
  const auto limit = static_cast<std::uint64_t>(kMaxSongSeconds * kDefaultRate);
  const SongSpan span = FindSongSpan(player, 0, limit);
  const std::vector<Subsong> subsongs = FindSubsongs(player, 0, limit);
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
    doc["channels"] = module.channel_count;
    doc["patterns"] = header.U16(xm::kOffPatterns);
    doc["song_length"] = module.song_length;
    doc["restart"] = module.restart_position;
    doc["speed"] = player.song.speed;
    doc["bpm"] = header.U16(xm::kOffBpm) & 0xFF;
    doc["linear_frequencies"] = (facts.flags & xm::kFlagLinearFrequencies) != 0;
    doc["profile"] = module.profile->name;
    doc["duration_seconds"] = duration;
    doc["ends"] = span.ends;
    if (span.ends) {
      doc["loop"] = {{"order", span.loop_order}, {"row", span.loop_row}, {"seconds", loop_time}};
    } else {
      doc["loop"] = nullptr;
    }
    nlohmann::ordered_json tunes = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < subsongs.size(); ++i) {
      const Subsong& s = subsongs[i];
      nlohmann::ordered_json tune = {{"number", i + 1},
                                     {"order", s.order},
                                     {"duration_seconds", Seconds(s.once.end_frame)},
                                     {"ends", s.once.ends},
                                     {"joins", s.joins}};
      tune["loop"] = nullptr;
      if (s.once.ends) {
        tune["loop"] = {{"order", s.once.loop_order},
                        {"row", s.once.loop_row},
                        {"seconds", Seconds(s.once.loop_frame)}};
      }
      tunes.push_back(tune);
    }
    doc["subsongs"] = tunes;
    doc["loudness"] = nullptr;
    if (measured) {
      // JSON holds no infinity: silence has no loudness and no peak.
      const auto finite = [](double v) {
        return std::isfinite(v) ? nlohmann::ordered_json(v) : nlohmann::ordered_json(nullptr);
      };
      doc["loudness"] = {{"integrated_lufs", finite(loudness.integrated_lufs)},
                         {"true_peak_dbtp", finite(loudness.true_peak_dbtp)}};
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
    doc["instrument_count"] = module.instrument_count;
    doc["sample_count"] = module.sample_count;
    doc["instruments"] = instruments;
    std::printf("%s\n", doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    return kExitOk;
  }

  std::printf("name:         %s\n", name);
  std::printf("channels:     %u\n", module.channel_count);
  std::printf("patterns:     %u\n", header.U16(xm::kOffPatterns));
  std::printf("song length:  %u\n", module.song_length);
  std::printf("restart:      %u\n", module.restart_position);
  std::printf("speed:        %u\n", player.song.speed);
  std::printf("BPM:          %u\n", header.U16(xm::kOffBpm) & 0xFF);
  std::printf("instruments:  %u\n", module.instrument_count);
  std::printf("samples:      %u\n", module.sample_count);
  std::printf("profile:      %s\n", module.profile->name);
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
  if (measured && std::isfinite(loudness.integrated_lufs)) {
    std::printf("loudness:     %.1f LUFS integrated, true peak %.1f dBTP\n",
                loudness.integrated_lufs, loudness.true_peak_dbtp);
  } else if (measured) {
    std::printf("loudness:     silent\n");
  }
  std::printf("subsongs:     %zu\n", subsongs.size());
  for (std::size_t i = 0; i < subsongs.size() && subsongs.size() > 1; ++i) {
    const Subsong& s = subsongs[i];
    std::printf("subsong %zu:    order %u, %s%s", i + 1, s.order, s.once.ends ? "" : "over ",
                FormatTime(Seconds(s.once.end_frame)).c_str());
    if (s.joins) {
      std::printf(", then order %u, row %u of an earlier tune\n", s.once.loop_order,
                  s.once.loop_row);
    } else if (s.once.ends) {
      std::printf(", loop order %u, row %u at %s\n", s.once.loop_order, s.once.loop_row,
                  FormatTime(Seconds(s.once.loop_frame)).c_str());
    } else {
      std::printf(", no loop\n");
    }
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
  return kExitOk;
}
