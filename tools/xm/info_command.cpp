// tessaly-xm info: what a module holds, how long it plays, where it loops, which tracker wrote
// it, its instruments and samples, the commands it uses and what the intro's profile plays
// differently; as text or as one JSON document.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "batch.h"
#include "loudness.h"
#include "render_plan.h"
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

// The volume column's first command byte (slide down); each command takes 16 values.
constexpr std::uint8_t kFirstVolumeCommand = 0x60;

// Only patterns named in the order list are scanned, and each only once, even if it is listed
// several times.
CommandsUsed CommandsIn(const tessaly_xm_module* module) {
  std::set<std::string> effects;
  std::set<int> volume;
  bool set_volume = false;
  std::set<unsigned> played;
  for (unsigned i = 0; i < tessaly_xm_module_song_length(module); ++i) {
    played.insert(static_cast<unsigned>(tessaly_xm_module_order(module, i)));
  }
  const unsigned channels = tessaly_xm_module_channels(module);
  for (const unsigned p : played) {
    const unsigned rows = tessaly_xm_pattern_rows(module, p);
    for (unsigned r = 0; r < rows; ++r) {
      for (unsigned ch = 0; ch < channels; ++ch) {
        tessaly_xm_cell c{};
        tessaly_xm_pattern_cell(module, p, r, ch, &c);
        // A cell counts as using a command when it has an effect or a parameter, so effect 0 with
        // a nonzero parameter counts. For the extended command, the parameter's high nibble is
        // added, so 0xE9x becomes "E9".
        if (c.effect != 0 || c.param != 0) {
          std::string label(1, CellEffectLetter(c.effect));
          if (c.effect == kCommandExtended) label += CellEffectLetter(c.param >> 4);
          effects.insert(label);
        }
        // Values 0x10..0x50 set the volume and are reported once, as "set volume".
        if (c.volume >= 0x10 && c.volume <= 0x50) set_volume = true;
        // Each later range of 16 values maps to one name. For example, 0x6x maps to index 0
        // ("slide down") and 0xF5 to (0xF5 - 0x60) >> 4 = 9 ("tone portamento").
        if (c.volume >= kFirstVolumeCommand) volume.insert((c.volume - kFirstVolumeCommand) >> 4);
      }
    }
  }
  CommandsUsed used;
  // In the order trackers list them: digits, letters, then E's sub-commands in place of E.
  used.effects.assign(effects.begin(), effects.end());
  std::sort(used.effects.begin(), used.effects.end(),
            [](const std::string& a, const std::string& b) {
              // Labels that share a first letter put the shorter first, so "E" comes before "E1"
              // and "E9". Everything else sorts by character code, which puts digits before
              // letters.
              return a.size() != b.size() && a[0] == b[0] ? a.size() < b.size() : a < b;
            });
  // "set volume" leads the list, and the other names follow in command order, since the set is
  // sorted by index.
  if (set_volume) used.volume_column.push_back("set volume");
  for (const int v : volume) used.volume_column.push_back(kVolumeColumnNames[v]);
  return used;
}

// Joins the items as "A, E9, F", or gives "none" for an empty list.
std::string Join(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text.empty() ? "none" : text;
}

// One instrument's name and its samples' names, in file order.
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
  // Built from the file's version word as major.minor; for example, 0x0104 gives "1.04".
  std::string format_version;  // "1.04"
  std::uint32_t channels = 0;
  std::uint32_t patterns = 0;
  std::uint32_t song_length = 0;
  std::uint32_t restart = 0;
  std::uint32_t speed = 0;
  std::uint32_t bpm = 0;
  bool linear_frequencies = false;
  std::string profile;
  std::vector<tessaly_xm_subsong> subsongs;  // the first: the song played once from order 0
  bool measured = false;                     // loudness holds the render's loudness
  Loudness loudness{};
  CommandsUsed commands;
  std::vector<std::string> differences;  // what the intro's profile plays differently
  std::uint32_t instrument_count = 0;
  std::uint32_t sample_count = 0;
  std::vector<InstrumentNames> instruments;
};

// Loads, scans and measures the module at `path` into `s`. Returns kExitOk or the exit code,
// with the reason on Err().
int Summarise(const std::string& path, const PlayChoice& choice, InfoSummary* s) {
  XmModule loaded;
  // Any failure to open returns its exit code straight away, with nothing filled in.
  if (const int r = OpenModule(path, choice, &loaded)) return r;
  const tessaly_xm_module* module = loaded.get();
  // The loudness of the song as render writes it by default, over one pass, on a player of
  // its own.
  {
    // The render defaults are used, with only the profile choice taken from the caller. If
    // preparing or measuring fails, measured stays false and info still succeeds.
    RenderOptions defaults;
    defaults.choice = choice;
    RenderPlan plan;
    if (PrepareRender(path, defaults, &plan, loaded.get()) == kExitOk) {
      s->measured = MeasureLoudness(plan, &s->loudness);
    }
  }
  for (unsigned i = 0; i < tessaly_xm_module_intro_differences(module); ++i) {
    s->differences.emplace_back(tessaly_xm_module_intro_difference(module, i));
  }
  s->commands = CommandsIn(module);
  for (unsigned i = 0; i < tessaly_xm_module_subsongs(module); ++i) {
    tessaly_xm_subsong tune{};
    tessaly_xm_module_subsong(module, i, &tune);
    s->subsongs.push_back(tune);
  }
  // The song's length, restart, speed, BPM and the instrument and sample counts come from this one
  // query.
  tessaly_xm_played played{};
  tessaly_xm_module_played(module, &played);

  s->file = path;
  s->name = tessaly_xm_module_name(module);
  s->stored_name = tessaly_xm_module_stored_name(module);
  s->tracker = tessaly_xm_module_tracker(module);
  s->tracker_field = tessaly_xm_module_tracker_field(module);
  const unsigned version = tessaly_xm_module_format_version(module);
  char text[16];
  // The major version is printed in decimal and the low byte as two hex digits.
  std::snprintf(text, sizeof text, "%u.%02x", version >> 8, version & 0xFF);
  s->format_version = text;
  s->channels = tessaly_xm_module_channels(module);
  s->patterns = tessaly_xm_module_patterns(module);
  s->song_length = played.song_length;
  s->restart = played.restart;
  s->speed = played.speed;
  s->bpm = played.bpm;
  s->linear_frequencies = tessaly_xm_module_linear_frequencies(module) != 0;
  s->profile = choice.profile;
  s->instrument_count = played.instruments;
  s->sample_count = played.samples;
  for (unsigned i = 0; i < tessaly_xm_module_instruments(module); ++i) {
    // The names are kept in file order; the printers number them from 1.
    InstrumentNames names{tessaly_xm_instrument_name(module, i), {}};
    for (unsigned k = 0; k < tessaly_xm_instrument_samples(module, i); ++k) {
      names.samples.emplace_back(tessaly_xm_sample_name(module, i, k));
    }
    s->instruments.push_back(std::move(names));
  }
  return kExitOk;
}

nlohmann::ordered_json LoopJson(const tessaly_xm_subsong& tune) {
  // A tune that never ends has no loop point, so its loop is written as JSON null.
  if (!tune.ends) return nullptr;
  return {{"order", tune.loop_order}, {"row", tune.loop_row}, {"seconds", tune.loop_seconds}};
}

nlohmann::ordered_json InfoJson(const InfoSummary& s) {
  // ordered_json keeps the keys in the order they are set here.
  nlohmann::ordered_json doc;
  doc["file"] = s.file;
  // JSON carries the name as the file stores it, while the text output shows the name as loaded.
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
  // The top-level duration, ends and loop describe the first tune, which is the song played once
  // from order 0.
  const tessaly_xm_subsong& song = s.subsongs.front();
  doc["duration_seconds"] = song.duration;
  doc["ends"] = song.ends != 0;
  doc["loop"] = LoopJson(song);
  nlohmann::ordered_json tunes = nlohmann::ordered_json::array();
  for (std::size_t i = 0; i < s.subsongs.size(); ++i) {
    const tessaly_xm_subsong& t = s.subsongs[i];
    // Tunes are numbered from 1, as --subsong counts them.
    tunes.push_back({{"number", i + 1},
                     {"order", t.start_order},
                     {"duration_seconds", t.duration},
                     {"ends", t.ends != 0},
                     {"joins", t.joins != 0},
                     {"loop", LoopJson(t)}});
  }
  doc["subsongs"] = tunes;
  // loudness stays null unless the measurement succeeded.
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
  // The output is indented by 2 with non-ASCII left unescaped. Invalid UTF-8 in the file's names
  // is replaced instead of throwing.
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
  const tessaly_xm_subsong& song = s.subsongs.front();
  // For a song that never ends, the duration is the scan limit, so it is printed as "over".
  if (song.ends) {
    std::fprintf(out, "duration:     %s\n", FormatTime(song.duration).c_str());
    std::fprintf(out, "loop:         order %u, row %u at %s\n", song.loop_order, song.loop_row,
                 FormatTime(song.loop_seconds).c_str());
  } else {
    std::fprintf(out, "duration:     over %s (it never comes back to a row it played)\n",
                 FormatTime(song.duration).c_str());
    std::fprintf(out, "loop:         none\n");
  }
  // A measured but non-finite integrated loudness is printed as "silent".
  if (s.measured && std::isfinite(s.loudness.integrated_lufs)) {
    std::fprintf(out, "loudness:     %.1f LUFS integrated, true peak %.1f dBTP\n",
                 s.loudness.integrated_lufs, s.loudness.true_peak_dbtp);
  } else if (s.measured) {
    std::fprintf(out, "loudness:     silent\n");
  }
  std::fprintf(out, "subsongs:     %zu\n", s.subsongs.size());
  // Tunes are listed one by one only when there are at least two.
  for (std::size_t i = 0; i < s.subsongs.size() && s.subsongs.size() > 1; ++i) {
    const tessaly_xm_subsong& t = s.subsongs[i];
    std::fprintf(out, "subsong %zu:    order %u, %s%s", i + 1, t.start_order, t.ends ? "" : "over ",
                 FormatTime(t.duration).c_str());
    // A joining tune's loop point is where it enters an earlier tune, so that case is checked
    // before ends.
    if (t.joins) {
      std::fprintf(out, ", then order %u, row %u of an earlier tune\n", t.loop_order, t.loop_row);
    } else if (t.ends) {
      std::fprintf(out, ", loop order %u, row %u at %s\n", t.loop_order, t.loop_row,
                   FormatTime(t.loop_seconds).c_str());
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
  // In batch text mode, each entry starts with a file line so entries can be told apart. JSON
  // already holds "file".
  if (!json) std::fprintf(Out(), "file:         %s\n", path.c_str());
  (json ? PrintJson : PrintText)(summary, Out());
  return kExitOk;
}
