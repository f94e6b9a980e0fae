// tessaly-xm render: the song from its beginning (or --start/--seek) to where it ends, in the
// format the output's name asks for, with channels muted or one file per channel.
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "audio_output.h"
#include "loudness.h"
#include "render_plan.h"
#include "xm_tool.h"

namespace {

constexpr std::uint32_t kBlockFrames = 4096;

// Renders the plan's frames into the writer: muted channels silent (their voices still move
// on), the last `fade_frames` falling linearly to silence.
bool RenderInto(AudioWriter& writer, const RenderPlan& plan, std::uint32_t mute_mask) {
  const std::size_t channels = plan.stereo ? 2 : 1;
  std::vector<std::int16_t> block(kBlockFrames * channels);
  std::vector<std::uint8_t> block8(kBlockFrames * channels);
  StartPlan(plan, mute_mask);
  std::uint64_t done = 0;
  while (done < plan.frames) {
    const auto count =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(plan.frames - done, kBlockFrames));
    if (plan.eight_bit) {
      if (!RenderPlanFrames(plan, block8.data(), count)) return false;
      ApplyFade8(plan, done, block8.data(), count);
      ApplyGain8(plan, block8.data(), count);
      if (!writer.WriteU8(block8.data(), count)) return false;
    } else {
      if (!RenderPlanFrames(plan, block.data(), count)) return false;
      ApplyFade(plan, done, block.data(), count);
      ApplyGain(plan, block.data(), count);
      if (!writer.Write(block.data(), count)) return false;
    }
    done += count;
  }
  return true;
}

bool RenderFile(const std::string& out_path, const AudioFormat& format, const RenderPlan& plan,
                std::uint32_t mute_mask) {
  AudioWriter writer;
  if (!writer.Open(out_path, format, plan.rate, plan.stereo ? 2 : 1, plan.name)) return false;
  const bool rendered = RenderInto(writer, plan, mute_mask);
  return writer.Close() && rendered;
}

// Creates `folder` for the files `what` names; true when there is none to make.
bool MakeFolder(const std::string& folder, const char* what) {
  if (folder.empty()) return true;
  std::error_code fs_error;
  std::filesystem::create_directory(folder, fs_error);
  if (std::filesystem::is_directory(folder, fs_error)) return true;
  std::fprintf(Err(), "tessaly-xm: cannot write %s into %s: %s\n", what, folder.c_str(),
               fs_error ? fs_error.message().c_str() : "not a folder");
  return false;
}

// With --normalize: measures the plan's render and sets its gain to reach the loudness asked
// for, lowered where the true peak would pass the ceiling; says what it did on stderr.
bool Normalize(const RenderOptions& o, const std::string& what, RenderPlan* plan) {
  if (!o.normalize) return true;
  Loudness measured;
  if (!MeasureLoudness(*plan, &measured)) return false;
  if (!std::isfinite(measured.integrated_lufs)) {
    std::fprintf(Err(), "tessaly-xm: note: %s is silent: --normalize leaves it as it is\n",
                 what.c_str());
    return true;
  }
  bool limited = false;
  const double gain_db = NormalizeGainDb(measured, o.normalize_lufs, &limited);
  plan->gain = std::pow(10.0, gain_db / 20);
  std::fprintf(Err(), "tessaly-xm: %s: %.1f LUFS, gain %+.1f dB, true peak %.1f dBTP%s\n",
               what.c_str(), measured.integrated_lufs + gain_db, gain_db,
               measured.true_peak_dbtp + gain_db, limited ? " (limited by the true peak)" : "");
  return true;
}

}  // namespace

int Render(const std::string& path, const std::string& out_path, const RenderOptions& o) {
  std::string error;
  AudioFormat format;
  if (!ChooseAudioFormat(out_path, o.format, o.eight_bit, &format, &error)) {
    std::fprintf(Err(), "tessaly-xm: %s: %s\n", out_path.c_str(), error.c_str());
    return kExitRefused;
  }
  RenderOptions options = o;
  if (format.fixed_rates && !o.rate_given) options.rate = 48000;
  if (!AudioRateFits(format, options.rate, &error)) {
    std::fprintf(Err(), "tessaly-xm: %s: %s\n", out_path.c_str(), error.c_str());
    return kExitRefused;
  }
  if (!format.raw && !CheckOutputPath(out_path)) return kExitRefused;
  AudioFormat stem_format = format;
  if (format.raw) ChooseAudioFormat("stem.wav", o.format, o.eight_bit, &stem_format, &error);
  if (!MakeFolder(o.stems, "stems") || !MakeFolder(o.subsongs, "tunes")) return kExitRefused;
  if (format.raw) std::signal(SIGPIPE, SIG_IGN);  // a closed pipe is a write error

  RenderPlan plan;
  if (const int r = PrepareRender(path, options, &plan)) return r;
  if (!Normalize(o, format.raw ? "standard output" : out_path, &plan)) return kExitFailed;
  int result = kExitOk;
  if (!RenderFile(out_path, format, plan, plan.mute_mask)) result = kExitRefused;
  if (result == kExitOk && !o.stems.empty()) {
    const std::string ext = format.raw ? ".wav" : out_path.substr(out_path.find_last_of('.'));
    for (std::uint32_t c = 0; c < plan.channels && result == kExitOk; ++c) {
      if (plan.mute_mask & (1u << c)) continue;
      char name[32];
      std::snprintf(name, sizeof name, "channel%02u", c + 1);
      const std::string stem = (std::filesystem::path(o.stems) / name).string() + ext;
      if (!RenderFile(stem, stem_format, plan, ~(1u << c))) result = kExitRefused;
    }
  }
  const std::uint32_t tunes = plan.subsong_count;
  // Each tune into its own file, on a player of its own.
  for (std::uint32_t n = 1; n <= tunes && result == kExitOk && !o.subsongs.empty(); ++n) {
    RenderOptions tune = options;
    tune.subsong = n;
    tune.subsongs.clear();
    tune.start.clear();
    tune.seek = 0;
    char name[32];
    std::snprintf(name, sizeof name, "subsong%02u", n);
    const std::string ext = format.raw ? ".wav" : out_path.substr(out_path.find_last_of('.'));
    const std::string file = (std::filesystem::path(o.subsongs) / name).string() + ext;
    RenderPlan tune_plan;
    if (const int r = PrepareRender(path, tune, &tune_plan, plan.module.get())) return r;
    if (!Normalize(o, file, &tune_plan)) result = kExitFailed;
    if (!RenderFile(file, stem_format, tune_plan, tune_plan.mute_mask)) result = kExitRefused;
  }
  return result;
}
