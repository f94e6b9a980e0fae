// tessaly-xm info: what a module holds, how long it plays, where it loops, which tracker wrote
// it, its instruments and samples, the commands it uses and what the intro's profile plays
// differently; as text or as one JSON document.
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "batch.h"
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

struct InstrumentNames {
  std::string name;
  std::vector<std::string> samples;
};

// Everything info reports about one module, gathered once for both printers.
struct InfoSummary {
  std::string file;
  std::string name;         // as the player loaded it (the text's name line)
  std::string stored_name;  // as the file stores it (JSON's)
  std::string tracker;
  std::string tracker_field;
  std::string format_version;  // "1.04"
  std::uint32_t channels = 0;
  std::uint32_t patterns = 0;
  std::uint32_t song_length = 0;
  std::uint32_t restart = 0;
  std::uint32_t speed = 0;
  std::uint32_t bpm = 0;
  bool linear_frequencies = false;
  std::string profile;
  SongSpan span{};       // the song played once from order 0
  double duration = 0;   // seconds: span.end_frame
  double loop_time = 0;  // seconds: span.loop_frame
  std::vector<Subsong> subsongs;
  bool measured = false;  // loudness holds the render's loudness
  Loudness loudness{};
  CommandsUsed commands;
  std::vector<std::string> differences;  // what the intro's profile plays differently
  std::uint32_t instrument_count = 0;
  std::uint32_t sample_count = 0;
  std::vector<InstrumentNames> instruments;
};

// Reads, loads, scans and measures the module at `path` into `s`. Returns kExitOk or the exit
// code, with the reason on Err(). Uses the engine.
int Summarise(const std::string& path, const PlayChoice& choice, InfoSummary* s) {
  std::vector<std::uint8_t> bytes;
  char name[21] = {};
  if (!ReadModule(path, &bytes)) return kExitRefused;
  // The differences come from the tracker profile's view of the module: load it that way
  // first (quietly) when the intro's profile is asked for.
  const std::uint32_t options = PLAYER_16BIT | PLAYER_TRACKER_PROFILE;
  if (!(choice.Options() & PLAYER_TRACKER_PROFILE)) {
    const ModuleResult tracker =
        LoadXmModule(bytes.data(), static_cast<std::uint32_t>(bytes.size()), options);
    if (tracker.code == PLAYER_OK) s->differences = IntroDifferences(*tracker.module);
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
  {
    RenderOptions defaults;
    defaults.choice = choice;
    RenderPlan plan;
    if (PrepareRender(path, defaults, &plan) == kExitOk) {
      s->measured = MeasureLoudness(plan, &s->loudness);
    }
  }
  if (choice.Options() & PLAYER_TRACKER_PROFILE) s->differences = IntroDifferences(module);
  XmFacts facts;
  ReadXmFacts(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &facts);
  s->commands = CommandsIn(facts);
  const auto limit = static_cast<std::uint64_t>(kMaxSongSeconds * kDefaultRate);
  s->span = FindSongSpan(player, 0, limit);
  s->subsongs = FindSubsongs(player, 0, limit);
  s->duration = static_cast<double>(s->span.end_frame) / kDefaultRate;
  s->loop_time = static_cast<double>(s->span.loop_frame) / kDefaultRate;
  XmReader header(bytes.data(), static_cast<std::uint32_t>(bytes.size()));

  s->file = path;
  s->name = name;
  s->stored_name = facts.name;
  s->tracker = facts.tracker;
  s->tracker_field = facts.tracker_field;
  char version[8];
  std::snprintf(version, sizeof version, "%u.%02x", facts.version >> 8, facts.version & 0xFF);
  s->format_version = version;
  s->channels = module.channel_count;
  s->patterns = header.U16(xm::kOffPatterns);
  s->song_length = module.song_length;
  s->restart = module.restart_position;
  s->speed = player.song.speed;
  s->bpm = header.U16(xm::kOffBpm) & 0xFF;
  s->linear_frequencies = (facts.flags & xm::kFlagLinearFrequencies) != 0;
  s->profile = module.profile->name;
  s->instrument_count = module.instrument_count;
  s->sample_count = module.sample_count;
  for (const XmInstrumentFacts& ins : facts.instruments) {
    InstrumentNames names{ins.name, {}};
    for (const XmSampleFacts& sample : ins.samples) names.samples.push_back(sample.name);
    s->instruments.push_back(std::move(names));
  }
  return kExitOk;
}

nlohmann::ordered_json LoopJson(const SongSpan& span, double seconds) {
  if (!span.ends) return nullptr;
  return {{"order", span.loop_order}, {"row", span.loop_row}, {"seconds", seconds}};
}

nlohmann::ordered_json InfoJson(const InfoSummary& s) {
  nlohmann::ordered_json doc;
  doc["file"] = s.file;
  doc["name"] = s.stored_name;
  doc["tracker"] = s.tracker;
  doc["tracker_field"] = s.tracker_field;
  doc["format_version"] = s.format_version;
  doc["channels"] = s.channels;
  doc["patterns"] = s.patterns;
  doc["song_length"] = s.song_length;
  doc["restart"] = s.restart;
  doc["speed"] = s.speed;
  doc["bpm"] = s.bpm;
  doc["linear_frequencies"] = s.linear_frequencies;
  doc["profile"] = s.profile;
  doc["duration_seconds"] = s.duration;
  doc["ends"] = s.span.ends;
  doc["loop"] = LoopJson(s.span, s.loop_time);
  nlohmann::ordered_json tunes = nlohmann::ordered_json::array();
  for (std::size_t i = 0; i < s.subsongs.size(); ++i) {
    const Subsong& t = s.subsongs[i];
    tunes.push_back({{"number", i + 1},
                     {"order", t.order},
                     {"duration_seconds", Seconds(t.once.end_frame)},
                     {"ends", t.once.ends},
                     {"joins", t.joins},
                     {"loop", LoopJson(t.once, Seconds(t.once.loop_frame))}});
  }
  doc["subsongs"] = tunes;
  doc["loudness"] = nullptr;
  if (s.measured) {
    // JSON holds no infinity: silence has no loudness and no peak.
    const auto finite = [](double v) {
      return std::isfinite(v) ? nlohmann::ordered_json(v) : nlohmann::ordered_json(nullptr);
    };
    doc["loudness"] = {{"integrated_lufs", finite(s.loudness.integrated_lufs)},
                       {"true_peak_dbtp", finite(s.loudness.true_peak_dbtp)}};
  }
  doc["commands"] = s.commands.effects;
  doc["volume_column_commands"] = s.commands.volume_column;
  doc["intro_differences"] = s.differences;
  nlohmann::ordered_json instruments = nlohmann::ordered_json::array();
  for (std::size_t i = 0; i < s.instruments.size(); ++i) {
    nlohmann::ordered_json samples = nlohmann::ordered_json::array();
    for (std::size_t k = 0; k < s.instruments[i].samples.size(); ++k) {
      samples.push_back({{"number", k + 1}, {"name", s.instruments[i].samples[k]}});
    }
    instruments.push_back(
        {{"number", i + 1}, {"name", s.instruments[i].name}, {"samples", samples}});
  }
  doc["instrument_count"] = s.instrument_count;
  doc["sample_count"] = s.sample_count;
  doc["instruments"] = instruments;
  return doc;
}

void PrintJson(const InfoSummary& s, std::FILE* out) {
  std::fprintf(out, "%s\n",
               InfoJson(s).dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
}

void PrintText(const InfoSummary& s, std::FILE* out) {
  std::fprintf(out, "name:         %s\n", s.name.c_str());
  std::fprintf(out, "channels:     %u\n", s.channels);
  std::fprintf(out, "patterns:     %u\n", s.patterns);
  std::fprintf(out, "song length:  %u\n", s.song_length);
  std::fprintf(out, "restart:      %u\n", s.restart);
  std::fprintf(out, "speed:        %u\n", s.speed);
  std::fprintf(out, "BPM:          %u\n", s.bpm);
  std::fprintf(out, "instruments:  %u\n", s.instrument_count);
  std::fprintf(out, "samples:      %u\n", s.sample_count);
  std::fprintf(out, "profile:      %s\n", s.profile.c_str());
  for (const std::string& line : s.differences) {
    std::fprintf(out, "intro:        %s\n", line.c_str());
  }
  std::fprintf(out, "tracker:      %s\n", s.tracker.c_str());
  if (s.span.ends) {
    std::fprintf(out, "duration:     %s\n", FormatTime(s.duration).c_str());
    std::fprintf(out, "loop:         order %u, row %u at %s\n", s.span.loop_order, s.span.loop_row,
                 FormatTime(s.loop_time).c_str());
  } else {
    std::fprintf(out, "duration:     over %s (it never comes back to a row it played)\n",
                 FormatTime(s.duration).c_str());
    std::fprintf(out, "loop:         none\n");
  }
  if (s.measured && std::isfinite(s.loudness.integrated_lufs)) {
    std::fprintf(out, "loudness:     %.1f LUFS integrated, true peak %.1f dBTP\n",
                 s.loudness.integrated_lufs, s.loudness.true_peak_dbtp);
  } else if (s.measured) {
    std::fprintf(out, "loudness:     silent\n");
  }
  std::fprintf(out, "subsongs:     %zu\n", s.subsongs.size());
  for (std::size_t i = 0; i < s.subsongs.size() && s.subsongs.size() > 1; ++i) {
    const Subsong& t = s.subsongs[i];
    std::fprintf(out, "subsong %zu:    order %u, %s%s", i + 1, t.order, t.once.ends ? "" : "over ",
                 FormatTime(Seconds(t.once.end_frame)).c_str());
    if (t.joins) {
      std::fprintf(out, ", then order %u, row %u of an earlier tune\n", t.once.loop_order,
                   t.once.loop_row);
    } else if (t.once.ends) {
      std::fprintf(out, ", loop order %u, row %u at %s\n", t.once.loop_order, t.once.loop_row,
                   FormatTime(Seconds(t.once.loop_frame)).c_str());
    } else {
      std::fprintf(out, ", no loop\n");
    }
  }
  std::fprintf(out, "commands:     %s\n", Join(s.commands.effects).c_str());
  std::fprintf(out, "volume column: %s\n", Join(s.commands.volume_column).c_str());
  for (std::size_t i = 0; i < s.instruments.size(); ++i) {
    std::fprintf(out, "instrument %zu: %s\n", i + 1, s.instruments[i].name.c_str());
    for (std::size_t k = 0; k < s.instruments[i].samples.size(); ++k) {
      std::fprintf(out, "  sample %zu:   %s\n", k + 1, s.instruments[i].samples[k].c_str());
    }
  }
}

}  // namespace

int Info(const std::string& path, const PlayChoice& choice, bool json) {
  InfoSummary summary;
  if (const int r = Summarise(path, choice, &summary)) return r;
  (json ? PrintJson : PrintText)(summary, stdout);
  return kExitOk;
}

int InfoInBatch(const std::string& path, const PlayChoice& choice, bool json) {
  InfoSummary summary;
  if (const int r = Summarise(path, choice, &summary)) return r;
  if (!json) std::fprintf(Out(), "file:         %s\n", path.c_str());
  (json ? PrintJson : PrintText)(summary, Out());
  return kExitOk;
}
