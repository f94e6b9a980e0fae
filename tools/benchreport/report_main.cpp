// tessaly-bench-report: reads the JSON files that the bench_* executables write
// (--benchmark_out_format=json) and prints one table: each figure with its same-run baseline,
// the ratio of the two, the goal and whether it was met. Figures that no row of the table
// names are listed after it, so a new benchmark is never silently left out.
//
//   tessaly-bench-report [--failed NAME]... FILE.json...
//
// A file that cannot be read or parsed, and each benchmark named by --failed (one that ended
// without writing its figures), is listed under the table as failed; the figures of the other
// files are still printed. Exit codes: 0 every goal met, 1 a goal missed, its benchmark missing
// or a benchmark failed, 2 no input could be read.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/format.h"

namespace {

using Json = nlohmann::json;

// Google Benchmark writes non-finite numbers as bare NaN and Infinity, which JSON has no words
// for. Outside strings, NaN becomes null (read as a missing figure, as NaN would be) and the
// infinities become strings that a NUL begins, which no figure's own text does.
const std::string kPlusInfinity("\0+inf", 5);
// Both strings are five bytes including the leading NUL, which the length argument keeps; a plain
// C string would stop at the NUL.
const std::string kMinusInfinity("\0-inf", 5);

// Copies the text while tracking whether it is inside a string, so quoted words and escapes pass
// unchanged. Outside strings, each run of letters, optionally led by '-', is checked and replaced
// when it names a non-finite number.
std::string FiniteJson(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      out += c;
      // An escaped character is copied together with its backslash, so an escaped quote does not
      // end the string.
      if (c == '\\' && i + 1 < text.size()) {
        out += text[++i];
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') in_string = true;
    // Digits, punctuation and whitespace are copied at once; only '-' or a letter can start a word
    // worth checking.
    if (c != '-' && !std::isalpha(static_cast<unsigned char>(c))) {
      out += c;
      continue;
    }
    std::size_t end = i + (c == '-' ? 1 : 0);
    while (end < text.size() && std::isalpha(static_cast<unsigned char>(text[end]))) ++end;
    const std::string word = text.substr(i, end - i);
    if (word == "NaN" || word == "-NaN" || word == "nan" || word == "-nan") {
      out += "null";
    } else if (word == "Infinity" || word == "inf") {
      out += "\"\\u0000+inf\"";
    } else if (word == "-Infinity" || word == "-inf") {
      out += "\"\\u0000-inf\"";
    } else {
      // Any other word (true, false, null, an exponent's e, a lone '-') advances i by only one.
      // The rest of the word is then rescanned from its next character, which copies it unchanged.
      out += c;
      continue;
    }
    // The loop's ++i then lands on the first character after the word.
    i = end - 1;
  }
  return out;
}

// A number, or an infinity as FiniteJson wrote it; false for anything else.
bool NumberOf(const Json& value, double* number) {
  // Plain numbers are returned as they are. The only strings accepted are the two NUL-led ones, so
  // a quoted "inf" in a figure's own text is never read as a number.
  if (value.is_number()) {
    *number = value.get<double>();
    return true;
  }
  if (!value.is_string()) return false;
  const std::string& text = value.get_ref<const std::string&>();
  if (text != kPlusInfinity && text != kMinusInfinity) return false;
  *number = text == kPlusInfinity ? INFINITY : -INFINITY;
  return true;
}

// The member `key` of an object, or nullptr.
const Json* Find(const Json& object, const char* key) {
  // Non-objects give nullptr, so callers can look keys up on any value and only test for null.
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A missing or non-string value reads as an empty string.
std::string Text(const Json* value) {
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

// A missing or non-numeric value reads as 0.
double Number(const Json* value) {
  double number = 0;
  return value != nullptr && NumberOf(*value, &number) ? number : 0.0;
}

// One benchmark run: times in nanoseconds and every other numeric field (the counters).
struct Measured {
  // Scaled to nanoseconds from the run's time_unit.
  double real_ns = 0;
  double cpu_ns = 0;
  // Every numeric member of the run under its JSON name, real_time and cpu_time included, in the
  // run's own unit.
  std::map<std::string, double> fields;
  // Empty unless the run set error_occurred.
  std::string error;

  double Field(const std::string& name) const {
    const auto it = fields.find(name);
    // NaN for a missing field. SnrAtLeast, SpeedRatio and Absolute test for NaN and report MISSING
    // when a goal applies.
    return it == fields.end() ? NAN : it->second;
  }
};

struct Context {
  std::string date;
  int cpus = 0;
  double mhz = 0;
  // Stays -1 when no file gives a load average, and Print then shows -1.00.
  double load = -1;
};

// The order matters: Print indexes its names PASS, FAIL, MISSING and - by this value.
enum class Result { kPass, kFail, kMissing, kInfo };

struct Row {
  std::string figure;
  std::string measured;
  std::string baseline;
  std::string ratio;
  std::string goal;
  Result result = Result::kInfo;
};

// "2.29x", "166x": two decimals only where they matter.
std::string Ratio(double ratio) {
  return Format(ratio >= 100 ? "%.0fx" : "%.2fx", ratio);
}

// Google Benchmark time units; ns and any unknown unit count as nanoseconds.
double UnitNanoseconds(const std::string& unit) {
  if (unit == "us") return 1e3;
  if (unit == "ms") return 1e6;
  if (unit == "s") return 1e9;
  return 1;
}

// "Render60s/embedded/iterations:3/manual_time" -> "Render60s/embedded": the run options
// that Google Benchmark appends are not part of what was measured.
std::string PlainName(const std::string& name) {
  static const char* const kOptions[] = {"iterations:",  "manual_time",     "real_time",
                                         "min_time:",    "repeats:",        "threads:",
                                         "process_time", "min_warmup_time:"};
  std::string plain;
  std::stringstream parts(name);
  std::string part;
  while (std::getline(parts, part, '/')) {
    bool option = false;
    // rfind from position 0 is a starts-with test.
    for (const char* prefix : kOptions) option |= part.rfind(prefix, 0) == 0;
    if (option) continue;
    // Kept parts are joined again with '/', so a name without options comes back unchanged.
    if (!plain.empty()) plain += '/';
    plain += part;
  }
  return plain;
}

// Collects runs from every loaded file into results_, keyed by plain name. Build turns them into
// rows and Print writes them out, so the calls must go Load for each file, Build once, then Print.
// Each row method looks benchmarks up through Get, which marks them used, so Build's last loop can
// list every run that no row named.
class Report {
 public:
  // Reads one benchmark's JSON output; false (with the reason noted as a failure) when it
  // cannot be read or parsed.
  bool Load(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
      Fail(path, "cannot be read");
      return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    Json document;
    try {
      // Non-finite words are rewritten before parsing because nlohmann::json rejects NaN and
      // Infinity.
      document = Json::parse(FiniteJson(text.str()));
    } catch (const Json::parse_error& error) {
      // An empty file means a benchmark that stopped before writing; any other failure reports the
      // parser's message.
      Fail(path, text.str().empty() ? "empty: the benchmark wrote no figures" : error.what());
      return false;
    }
    // Only the first file whose context gives a date fills context_. Once the date is set, later
    // contexts are ignored.
    if (const Json* context = Find(document, "context"); context && context_.date.empty()) {
      context_.date = Text(Find(*context, "date"));
      context_.cpus = static_cast<int>(Number(Find(*context, "num_cpus")));
      context_.mhz = Number(Find(*context, "mhz_per_cpu"));
      if (const Json* v = Find(*context, "load_avg"); v && v->is_array() && !v->empty()) {
        context_.load = Number(&(*v)[0]);
      }
    }
    const Json* benchmarks = Find(document, "benchmarks");
    if (benchmarks == nullptr || !benchmarks->is_array()) return true;
    for (const Json& run : *benchmarks) {
      const Json* name = Find(run, "name");
      // Aggregate runs, such as means and medians over repetitions, are skipped so that each name
      // holds plain runs only.
      if (name == nullptr || Text(Find(run, "run_type")) == "aggregate") continue;
      Measured m;
      const Json* unit = Find(run, "time_unit");
      // A run without time_unit is read as nanoseconds.
      const double scale = UnitNanoseconds(unit ? Text(unit) : "ns");
      for (const auto& [key, value] : run.items()) {
        double number = 0;
        // Infinities rewritten by FiniteJson are kept here. NaN became null and is left out, so
        // Field reports it as NaN.
        if (NumberOf(value, &number)) m.fields[key] = number;
      }
      m.real_ns = m.Field("real_time") * scale;
      m.cpu_ns = m.Field("cpu_time") * scale;
      if (const Json* e = Find(run, "error_occurred"); e && e->is_boolean() && e->get<bool>()) {
        const Json* message = Find(run, "error_message");
        m.error = message ? Text(message) : "error";
      }
      const std::string plain = PlainName(Text(name));
      order_.push_back(plain);
      // A name that appears again, in this file or a later one, replaces the earlier run, while
      // order_ keeps both entries.
      results_[plain] = m;
    }
    return true;
  }

  // The table's rows, in the order of the list of figures.
  void Build() {
    // Each call adds at most one row, in this order. The last number is the goal; 0 means the row
    // is shown without one.
    TimePair("Frame composition (SceneFrame)", "BM_SceneFrame", "BM_MemcpyFrame", "memcpy 76,800 B",
             3);
    TimePair("Overlay, both bars open (DrawOverlay)", "BM_DrawOverlayFullHeight",
             "BM_MemcpyOverlayBytes", "memcpy of its bytes", 3);
    TimePair("CopyBackBuffer 1:1 (320x240)", "BM_CopyBackBuffer_1x", "BM_Memcpy_76800",
             "memcpy 76,800 B", 2);
    TimePair("CopyBackBuffer doubled (640x480)", "BM_CopyBackBuffer_2x", "BM_Memcpy_307200",
             "memcpy 307,200 B", 2);
    TimePair("Background pre-computation", "BM_PrecomputeBackground", "BM_MemsetAllFrames",
             "memset of 20 frames", 0);
    TimePair("Scroller strip (RenderStrip)", "BM_RenderStrip", "BM_MemcpyStrip",
             "memcpy of the strip", 0);
    TimeAlone("SDL present path, one frame", "BM_SdlPresentFrame");

    for (const std::string& name : Matching("BM_MixVoice/variant:")) {
      // The number after variant: is read as bit flags: 5 gives "stereo interpolate" and 0 gives
      // "mono add".
      const int variant = std::atoi(name.c_str() + std::string("BM_MixVoice/variant:").size());
      std::string bits;
      if (variant & 1) bits += "stereo ";
      if (variant & 2) bits += "first ";
      if (variant & 4) bits += "interpolate ";
      if (bits.empty()) bits = "mono add ";
      // Drops the trailing space that every flag word leaves.
      bits.pop_back();
      SpeedRatio(Format("MixVoice variant %d (%s)", variant, bits.c_str()), name, "frames_per_s",
                 "x_generic_loop", "generic loop", Speed::kFrames, 0);
    }
    for (const std::string& name : Matching("BM_RenderFrames/")) {
      SpeedRatio("RenderFrames " + name.substr(std::string("BM_RenderFrames/").size()), name,
                 "frames_per_s", "x_bare_mixing", "bare MixVoice calls", Speed::kFrames, 0);
    }
    SpeedRatio("Embedded tune render vs libxmp (mono, nearest)", "Render60s/embedded", "x_realtime",
               "speedup_vs_libxmp", "libxmp", Speed::kRealTime, 3);
    for (const std::string& name : Matching("Render60s/")) {
      // The embedded tune already has its own row and goal above.
      if (name == "Render60s/embedded") continue;
      SpeedRatio(name.substr(std::string("Render60s/").size()) + " render vs libxmp", name,
                 "x_realtime", "speedup_vs_libxmp", "libxmp", Speed::kRealTime, 0);
    }
    for (const std::string& name : Matching("TrackerRender/")) {
      const std::string song = name.substr(std::string("TrackerRender/").size());
      SpeedRatio("Tracker profile " + song + " vs libxmp", name, "x_realtime", "speedup_vs_libxmp",
                 "libxmp", Speed::kRealTime, 3);
      SpeedRatio("Tracker profile " + song + " vs libopenmpt", name, "x_realtime",
                 "speedup_vs_libopenmpt", "libopenmpt", Speed::kRealTime, 0);
    }
    // Built only when some resampler ran, so a run without bench_resamplers does not count these
    // goals as missed.
    if (!Matching("Resampler/").empty()) {
      SpeedRatio("Resampler sinc8 vs libopenmpt 8-tap sinc (speed)", "Resampler/sinc8",
                 "x_realtime", "speedup_vs_openmpt_sinc8", "libopenmpt 8-tap", Speed::kRealTime, 2);
      SnrAtLeast("Resampler sinc8 vs libopenmpt 8-tap sinc (SNR)", "Resampler/sinc8",
                 "Resampler/libopenmpt_sinc8", "libopenmpt 8-tap");
    }
    // Runs after the rows above, so sinc8 and libopenmpt_sinc8 are already marked used. Get marks
    // every other resampler too, which keeps them out of the other: list.
    for (const std::string& name : Matching("Resampler/")) {
      const Measured* m = Get(name);
      if (m != nullptr && m->error.empty()) resamplers_.emplace_back(name, *m);
    }
    SpeedRatio("Batch render, tessaly-xm -j 2 vs -j 1 (2 cores)", "BM_BatchRender", "x_realtime",
               "x_serial", "-j 1", Speed::kRealTime, 1.8);
    // The ratio field is empty because x_realtime is itself the ratio to real time.
    SpeedRatio("FillHalf vs real time", "BM_FillHalf", "x_realtime", "", "real time",
               Speed::kRealTime, 3000);
    Counter("FillHalf vs bare render loop (time)", "BM_FillHalf", "fill_over_render",
            "RenderFrames into memory");
    Absolute("Start-up to first headless frame", "BM_StartupToFirstFrame", "first_frame_ms",
             "frame_ms", "one running frame", "ms", 20);
    Absolute("Peak memory, whole headless run", "BM_HeadlessRunPeakMemory", "peak_rss_mb",
             "rss_before_mb", "resident before the run", "MB", 32);
    Absolute("Page: tessaly.wasm gzipped", "BM_WebWasmGzipped", "wasm_gzip_kb", "wasm_kb",
             "uncompressed", "KB", 150);
    Absolute("Page: click to first frame (headless Chromium)", "BM_WebClickToFirstFrame",
             "first_frame_ms", "frame_ms", "one running frame", "ms", 300);
    Absolute("Page: sound gaps in 20 s, CPU throttled x4 (AudioWorklet)", "BM_WebSoundGaps",
             "worklet_gaps", "script_processor_gaps", "ScriptProcessorNode", "gaps", 1);

    // Must run last: it lists only the names that no earlier call passed to Get. A name repeated
    // in order_ is listed once, because the first TimeAlone marks it used.
    for (const std::string& name : order_) {
      if (used_.count(name) == 0) TimeAlone("other: " + name, name);
    }
  }

  // Notes a benchmark that gave no figures.
  void Fail(const std::string& what, const std::string& why) {
    std::fprintf(stderr, "tessaly-bench-report: %s: %s\n", what.c_str(), why.c_str());
    // main also calls this for --failed, and any entry here makes Print return 1.
    failed_.push_back(what + ": " + why);
  }

  int Print() const {
    std::printf("Benchmark report: %s, %d CPUs at %.0f MHz, load average %.2f\n",
                context_.date.c_str(), context_.cpus, context_.mhz, context_.load);
    // Busy means a load average above the CPU count; without a CPU count no note is printed.
    if (context_.cpus > 0 && context_.load > context_.cpus) {
      std::printf(
          "note: the machine was busy; ratios (both sides timed in the same run) hold "
          "up better than absolute figures\n");
    }
    const Row header{"Figure", "Measured", "Baseline (same run)", "Ratio", "Goal", Result::kInfo};
    // Each column's width is its longest cell over the header and all rows, so the columns line up
    // in plain text.
    std::size_t width[5] = {};
    auto widen = [&](const Row& row) {
      const std::string* cells[5] = {&row.figure, &row.measured, &row.baseline, &row.ratio,
                                     &row.goal};
      for (int i = 0; i < 5; ++i) width[i] = std::max(width[i], cells[i]->size());
    };
    widen(header);
    for (const Row& row : rows_) widen(row);
    auto print = [&](const Row& row, const char* result) {
      // Figure and goal are left-aligned; the numeric columns are right-aligned.
      std::printf("%-*s  %*s  %*s  %*s  %-*s  %s\n", static_cast<int>(width[0]), row.figure.c_str(),
                  static_cast<int>(width[1]), row.measured.c_str(), static_cast<int>(width[2]),
                  row.baseline.c_str(), static_cast<int>(width[3]), row.ratio.c_str(),
                  static_cast<int>(width[4]), row.goal.c_str(), result);
    };
    print(header, "Result");
    int goals = 0;
    int met = 0;
    for (const Row& row : rows_) {
      static const char* const kNames[] = {"PASS", "FAIL", "MISSING", "-"};
      print(row, kNames[static_cast<int>(row.result)]);
      // Rows without a goal (kInfo) are not counted, and MISSING counts as a goal not met.
      if (row.result != Result::kInfo) ++goals;
      if (row.result == Result::kPass) ++met;
    }
    std::printf("%d of %d goals met\n", met, goals);
    PrintResamplers();
    for (const std::string& failure : failed_) std::printf("failed: %s\n", failure.c_str());
    // 0 only when every goal passed and nothing failed to load or was named by --failed.
    return met == goals && failed_.empty() ? 0 : 1;
  }

 private:
  enum class Speed { kFrames, kRealTime };

  // Marks the name used even when its row turns out unusable, so it never shows up again under
  // other:.
  const Measured* Get(const std::string& name) {
    const auto it = results_.find(name);
    if (it == results_.end()) return nullptr;
    used_.insert(name);
    return &it->second;
  }

  // Names come back in load order. The match is on the prefix, so BM_RenderFrames/ finds every
  // argument of that benchmark.
  std::vector<std::string> Matching(const std::string& prefix) const {
    std::vector<std::string> names;
    for (const std::string& name : order_) {
      if (name.rfind(prefix, 0) == 0) names.push_back(name);
    }
    return names;
  }

  // The unit follows the size: 1500 ns prints as 1.50 us and 2.5e9 as 2.50 s.
  static std::string Time(double ns) {
    if (ns < 1e3) return Format("%.1f ns", ns);
    if (ns < 1e6) return Format("%.2f us", ns / 1e3);
    if (ns < 1e9) return Format("%.2f ms", ns / 1e6);
    return Format("%.2f s", ns / 1e9);
  }
  static std::string SpeedText(double value, Speed speed) {
    if (speed == Speed::kRealTime) return Format("%.0fx real time", value);
    // Frame rates are shown in millions: 4.2e7 gives 42.0 M frames/s.
    return Format("%.1f M frames/s", value / 1e6);
  }

  // The resamplers' table (bench_resamplers): SNR under a full-scale sine from two octaves
  // down to two up, mean and worst over the notes, and the speed on a 24-channel song.
  void PrintResamplers() const {
    if (resamplers_.empty()) return;
    std::printf(
        "\nResamplers, one run: SNR of a full-scale sine 2 octaves down to 2 up (16-bit "
        "mono), speed on a 24-channel song\n");
    std::printf("%-28s %10s %11s %18s\n", "Resampler", "SNR mean", "SNR worst", "Speed");
    for (const auto& [name, m] : resamplers_) {
      std::string mode = name.substr(std::string("Resampler/").size());
      // Names that do not start with lib are this program's own and get "ours" in front: sinc8
      // becomes ours sinc8.
      if (mode.rfind("lib", 0) != 0) mode = "ours " + mode;
      std::printf("%-28s %7.1f dB %8.1f dB %9.0fx real time\n", mode.c_str(), m.Field("snr_db"),
                  m.Field("snr_worst_db"), m.Field("x_realtime"));
    }
  }

  // A goal that one benchmark's mean SNR is at least another's.
  void SnrAtLeast(const std::string& figure, const std::string& name,
                  const std::string& baseline_name, const std::string& baseline_text) {
    Row row{figure, "", baseline_text, "", ">= baseline", Result::kInfo};
    const Measured* m = Get(name);
    const Measured* b = Get(baseline_name);
    // An error in either run ends here, and a missing subject shows "not run". A missing baseline
    // falls through to the next check.
    if (Unusable(row, m, b, true)) return;
    if (b == nullptr) {
      row.baseline = baseline_text + ": not run";
      row.result = Result::kMissing;
      rows_.push_back(row);
      return;
    }
    const double ours = m->Field("snr_db");
    const double theirs = b->Field("snr_db");
    row.measured = Format("%.1f dB", ours);
    row.baseline = Format("%.1f dB (%s)", theirs, baseline_text.c_str());
    row.ratio = Format("%+.1f dB", ours - theirs);
    // A missing SNR on either side gives MISSING; equal SNRs pass.
    row.result = std::isnan(ours) || std::isnan(theirs) ? Result::kMissing
                 : ours >= theirs                       ? Result::kPass
                                                        : Result::kFail;
    rows_.push_back(row);
  }

  // A row whose benchmark is absent or failed: a goal row counts as missed.
  bool Unusable(Row& row, const Measured* m, const Measured* baseline, bool has_goal) {
    // A missing baseline is accepted here; callers that need one check for it themselves.
    if (m != nullptr && m->error.empty() && (baseline == nullptr || baseline->error.empty())) {
      return false;
    }
    row.measured = m == nullptr ? "not run" : (m->error.empty() ? "" : "error: " + m->error);
    if (baseline != nullptr && !baseline->error.empty()) row.baseline = "error: " + baseline->error;
    row.result = has_goal ? Result::kMissing : Result::kInfo;
    // A row without a goal for a benchmark that never ran is dropped rather than shown as "not
    // run".
    if (has_goal || m != nullptr) rows_.push_back(row);
    return true;
  }

  static Result AtMost(double value, double limit) {
    // A limit of 0 or less means there is no goal, and the row is informational.
    if (limit <= 0) return Result::kInfo;
    return value <= limit ? Result::kPass : Result::kFail;
  }
  static Result AtLeast(double value, double limit) {
    if (limit <= 0) return Result::kInfo;
    return value >= limit ? Result::kPass : Result::kFail;
  }

  // Subject and baseline are two benchmarks; the ratio is of their CPU times (lower is better).
  void TimePair(const std::string& figure, const std::string& subject,
                const std::string& baseline_name, const std::string& baseline_text,
                double max_ratio) {
    Row row{figure,       "", baseline_text, "", max_ratio > 0 ? Format("<= %gx", max_ratio) : "",
            Result::kInfo};
    const Measured* m = Get(subject);
    const Measured* b = Get(baseline_name);
    // Handled before Unusable, which accepts a null baseline. The subject's time is still shown,
    // and a goal row counts as MISSING.
    if (m != nullptr && b == nullptr) {
      row.baseline = baseline_text + ": not run";
      row.result = max_ratio > 0 ? Result::kMissing : Result::kInfo;
      row.measured = Time(m->cpu_ns);
      rows_.push_back(row);
      return;
    }
    if (Unusable(row, m, b, max_ratio > 0)) return;
    // Lower is better: 1.5 us against 0.5 us gives 3.00x, which exactly meets a goal of 3.
    const double ratio = m->cpu_ns / b->cpu_ns;
    row.measured = Time(m->cpu_ns);
    row.baseline = Time(b->cpu_ns) + " (" + baseline_text + ")";
    row.ratio = Ratio(ratio);
    row.result = AtMost(ratio, max_ratio);
    rows_.push_back(row);
  }

  void TimeAlone(const std::string& figure, const std::string& name) {
    Row row{figure, "", "", "", "", Result::kInfo};
    const Measured* m = Get(name);
    if (Unusable(row, m, nullptr, false)) return;
    row.measured = Time(m->cpu_ns);
    rows_.push_back(row);
  }

  // A benchmark that times subject and baseline itself: `speed_field` is the subject's speed,
  // `ratio_field` its speed over the baseline's (empty: the speed is already a ratio to real
  // time). Higher is better.
  void SpeedRatio(const std::string& figure, const std::string& name,
                  const std::string& speed_field, const std::string& ratio_field,
                  const std::string& baseline_text, Speed speed, double min_ratio) {
    Row row{figure,       "", baseline_text, "", min_ratio > 0 ? Format(">= %gx", min_ratio) : "",
            Result::kInfo};
    const Measured* m = Get(name);
    if (Unusable(row, m, nullptr, min_ratio > 0)) return;
    const double value = m->Field(speed_field);
    const double ratio = ratio_field.empty() ? value : m->Field(ratio_field);
    row.measured = SpeedText(value, speed);
    if (!ratio_field.empty()) {
      // The baseline's speed is derived: 600x real time at a ratio of 3 means the baseline ran at
      // 200x.
      row.baseline = SpeedText(value / ratio, speed) + " (" + baseline_text + ")";
    }
    row.ratio = Ratio(ratio);
    // A missing field gives NaN, which is MISSING when there is a goal; otherwise the ratio must
    // reach min_ratio.
    row.result = std::isnan(ratio) ? (min_ratio > 0 ? Result::kMissing : Result::kInfo)
                                   : AtLeast(ratio, min_ratio);
    rows_.push_back(row);
  }

  void Counter(const std::string& figure, const std::string& name, const std::string& field,
               const std::string& baseline_text) {
    Row row{figure, "", baseline_text, "", "", Result::kInfo};
    const Measured* m = Get(name);
    if (Unusable(row, m, nullptr, false)) return;
    // Only the counter's value is shown, formatted as a ratio, and the row has no goal.
    row.ratio = Ratio(m->Field(field));
    rows_.push_back(row);
  }

  // A figure with an absolute goal (`unit`, lower is better), shown with its baseline.
  void Absolute(const std::string& figure, const std::string& name, const std::string& field,
                const std::string& baseline_field, const std::string& baseline_text,
                const std::string& unit, double limit) {
    Row row{figure, "", baseline_text, "", Format("< %g %s", limit, unit.c_str()), Result::kInfo};
    const Measured* m = Get(name);
    if (Unusable(row, m, nullptr, true)) return;
    const double value = m->Field(field);
    const double baseline = m->Field(baseline_field);
    row.measured = Format("%.2f %s", value, unit.c_str());
    row.baseline = Format("%.3g %s (%s)", baseline, unit.c_str(), baseline_text.c_str());
    // The ratio of the value to its own baseline: a 40 ms first frame over a 16 ms running frame
    // gives 2.50x.
    row.ratio = Ratio(value / baseline);
    // The goal is strict: a value equal to the limit fails.
    row.result =
        std::isnan(value) ? Result::kMissing : (value < limit ? Result::kPass : Result::kFail);
    rows_.push_back(row);
  }

  Context context_;
  // The last run seen for each plain name.
  std::map<std::string, Measured> results_;
  // Plain names in load order, repeats included; drives Matching and the other: list.
  std::vector<std::string> order_;
  // Every name a row asked for through Get.
  std::set<std::string> used_;
  std::vector<Row> rows_;
  std::vector<std::string> failed_;
  // Resampler runs without errors, copied in load order for PrintResamplers.
  std::vector<std::pair<std::string, Measured>> resamplers_;
};

}  // namespace

int main(int argc, char** argv) {
  Report report;
  int files = 0;
  int loaded = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // A --failed with no name after it is taken as a file name.
    if (arg == "--failed" && i + 1 < argc) {
      report.Fail(argv[++i], "ended without its figures");
      continue;
    }
    ++files;
    if (report.Load(arg)) ++loaded;
  }
  // Only --failed arguments, or no arguments at all, is a usage error.
  if (files == 0) {
    std::fprintf(stderr, "usage: tessaly-bench-report [--failed NAME]... FILE.json...\n");
    return 2;
  }
  // Exit 2 when every file failed; Fail has already written each reason to stderr.
  if (loaded == 0) return 2;
  report.Build();
  return report.Print();
}
