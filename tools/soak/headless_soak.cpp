#include "headless_soak.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "assets/scene_assets.h"
#include "music/module.h"
#include "platform/headless/headless_backend.h"
#include "platform/portable/test_hooks.h"
#include "platform/resources.h"
#include "shell/shell.h"
#include "sound/sound_output.h"
#include "stale_runs.h"
#include "support/format.h"

namespace {

constexpr std::uint64_t kBlanksPerSecond = 60;
constexpr std::uint64_t kBlanksPerMinute = 60 * kBlanksPerSecond;

// The input script, in vertical blanks: the overlay slides in and out every 50 s, the show
// pauses for 6 s every 150 s, and goes to the background for 10 s every 10 minutes. Every kind
// of event has happened once by 2 minutes, when the memory baseline is taken.
struct Recurring {
  std::uint64_t every;
  std::uint64_t at;
  HeadlessInput input;
};
constexpr Recurring kScript[] = {
    {3000, 600, HeadlessInput::kSpace},        {3000, 1800, HeadlessInput::kSpace},
    {9000, 2400, HeadlessInput::kPause},       {9000, 2760, HeadlessInput::kPause},
    {36000, 4800, HeadlessInput::kDeactivate}, {36000, 5400, HeadlessInput::kActivate},
};
constexpr std::uint64_t kBaselineBlank = 2 * kBlanksPerMinute;
// Growth allowed after the baseline: the run allocates nothing once it is going, so a few
// bytes leaked per half or per frame add up to far more than this over 28 minutes; the
// resident set may take in a few pages the first minutes did not touch.
constexpr std::int64_t kHeapSlack = 4 * 1024;
constexpr std::int64_t kResidentSlack = 1024 * 1024;
// The exit fade takes 512 scene frames after ESC; allow twice that.
constexpr std::uint64_t kExitBlanks = 1024;
// A stale stretch: at least 6 ms repeated exactly from one sound buffer (2 s) earlier.
constexpr std::size_t kStaleMinimum = 256;

struct MemorySample {
  std::uint64_t blank;
  std::int64_t heap;      // bytes handed out by malloc, mapped blocks included
  std::int64_t resident;  // bytes of the resident set
};

std::int64_t ResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
  }
  return 0;
}

MemorySample SampleMemory(std::uint64_t blank) {
  const struct mallinfo2 info = mallinfo2();
  return {blank, static_cast<std::int64_t>(info.uordblks + info.hblkhd), ResidentBytes()};
}

double Megabytes(std::int64_t bytes) {
  return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

bool Verdict(bool ok, const char* what, const std::string& detail) {
  std::printf("%s  %-34s %s\n", ok ? "PASS" : "FAIL", what, detail.c_str());
  return ok;
}

}  // namespace

int RunHeadlessSoak(const SoakSettings& settings) {
  HeadlessBackend backend;
  SetBackend(&backend);
  const char* intro_argv[] = {"tessaly-intro"};
  SetCommandLineFromArguments(1, intro_argv);
  static const IconResource icon{kWindowIcon, kWindowIconPalette};
  RegisterIconResource(IDI_WINDOW_ICON, &icon);
  backend.SetEchoMessageBoxes(true);

  const std::uint64_t escape_blank = settings.frames;
  for (const Recurring& event : kScript) {
    for (std::uint64_t start = 0; start + event.at < escape_blank; start += event.every) {
      backend.AddInput(start + event.at, event.input);
    }
  }
  backend.AddInput(escape_blank, HeadlessInput::kEscape);
  backend.SetTickLimit(escape_blank + kExitBlanks);

  // What played, checked as it plays; the device's record is emptied every blank so that the
  // run's own memory stays flat.
  HeadlessAudio& audio = backend.audio();
  StaleRuns stale(0, kStaleMinimum);
  std::size_t stale_period = 0;
  bool format_ok = true;
  std::uint64_t audible_seconds = 0;
  std::uint64_t silent_seconds = 0;
  bool second_audible = false;
  std::vector<MemorySample> memory;
  memory.reserve(escape_blank / kBlanksPerMinute + 2 * kExitBlanks / kBlanksPerMinute + 2);
  // Printing now also makes stdout take its buffer before the memory baseline is measured.
  std::printf("soak: %llu vertical blanks with music, then ESC\n",
              static_cast<unsigned long long>(escape_blank));
  std::fflush(stdout);
  const auto started = std::chrono::steady_clock::now();

  backend.OnVerticalBlank([&](std::uint64_t blank) {
    const WAVEFORMATEX& format = audio.format();
    if (!audio.played().empty()) {
      if (stale_period == 0) {
        format_ok = format.wBitsPerSample == 16 && format.nChannels == 1;
        // The shell asks for the long buffer: two seconds.
        stale_period = std::size_t{format.nSamplesPerSec} * 2;
        stale = StaleRuns(stale_period, kStaleMinimum);
      }
      if (format_ok) {
        const auto* samples = reinterpret_cast<const std::int16_t*>(audio.played().data());
        const std::size_t count = audio.played().size() / 2;
        stale.Feed(samples, count);
        for (std::size_t i = 0; i < count && !second_audible; ++i) second_audible = samples[i] != 0;
      }
      audio.ClearPlayed();
    }
    if (blank % kBlanksPerSecond == 0) {
      if (audio.buffer_playing()) (second_audible ? audible_seconds : silent_seconds) += 1;
      second_audible = false;
      audio.ClearCalls();
    }
    if (blank % kBlanksPerMinute == 0) memory.push_back(SampleMemory(blank));
    if (blank % settings.report_every == 0) {
      const MemorySample now = SampleMemory(blank);
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      std::printf(
          "blank %7llu  scene frame %7u  heap %8.1f kB  resident %6.2f MB  late fills %d"
          "  (%.0f s real)\n",
          static_cast<unsigned long long>(blank), g_shell.scene_frames,
          static_cast<double>(now.heap) / 1024.0, Megabytes(now.resident), audio.late_fills(),
          seconds);
      std::fflush(stdout);
    }
  });

  bool exited = false;
  UINT exit_code = 0;
  try {
    IntroMain();
  } catch (const ProcessExit& exit) {
    exited = true;
    exit_code = exit.code;
  } catch (const HeadlessTimeLimit&) {
  }
  stale.Finish();
  const std::uint64_t end_blank = backend.ticks();
  const double real_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("ran %llu vertical blanks (%.1f min of virtual time) in %.0f s; %u scene frames\n",
              static_cast<unsigned long long>(end_blank),
              static_cast<double>(end_blank) / kBlanksPerMinute, real_seconds,
              g_shell.scene_frames);

  bool ok = true;
  ok &= Verdict(exited && exit_code == VK_ESCAPE && end_blank >= escape_blank, "exit through ESC",
                exited ? Format("exit code %u, %llu blanks after ESC", exit_code,
                                static_cast<unsigned long long>(end_blank - escape_blank))
                       : std::string("no exit before the clock limit"));
  ok &= Verdict((g_state_flags & STATE_NOT_LOADED) != 0 && OpenKernelObjects() == 0 &&
                    !audio.direct_sound_alive() && !backend.direct_draw_alive() &&
                    !backend.surface_alive(),
                "everything released",
                Format("player %s, %u events/threads open, DirectSound %s, DirectDraw %s",
                       (g_state_flags & STATE_NOT_LOADED) ? "freed" : "LOADED", OpenKernelObjects(),
                       audio.direct_sound_alive() ? "ALIVE" : "released",
                       backend.direct_draw_alive() ? "ALIVE" : "released"));

  ok &= Verdict(audio.late_fills() == 0, "no late fill", Format("%d late", audio.late_fills()));
  std::string stale_detail = Format("%zu stale stretches", stale.runs().size());
  for (std::size_t i = 0; i < stale.runs().size() && i < 5; ++i) {
    stale_detail += Format("; at %.2f s, %llu samples",
                           static_cast<double>(stale.runs()[i].start) / (stale_period / 2.0),
                           static_cast<unsigned long long>(stale.runs()[i].length));
  }
  ok &= Verdict(format_ok && stale.runs().empty(), "no half played stale", stale_detail);
  ok &= Verdict(
      audible_seconds > 0 && audible_seconds >= 9 * silent_seconds, "music plays",
      Format("%llu s audible, %llu s silent", static_cast<unsigned long long>(audible_seconds),
             static_cast<unsigned long long>(silent_seconds)));

  const MemorySample* baseline = nullptr;
  for (const MemorySample& sample : memory) {
    if (sample.blank == kBaselineBlank) baseline = &sample;
  }
  if (baseline == nullptr) {
    std::printf("SKIP  memory flat                        run shorter than %llu blanks\n",
                static_cast<unsigned long long>(kBaselineBlank + kBlanksPerMinute));
  } else {
    std::int64_t heap_growth = 0;
    std::int64_t resident_growth = 0;
    std::int64_t peak_resident = 0;
    for (const MemorySample& sample : memory) {
      peak_resident = std::max(peak_resident, sample.resident);
      if (sample.blank <= baseline->blank) continue;
      heap_growth = std::max(heap_growth, sample.heap - baseline->heap);
      resident_growth = std::max(resident_growth, sample.resident - baseline->resident);
    }
    ok &= Verdict(heap_growth <= kHeapSlack && resident_growth <= kResidentSlack, "memory flat",
                  Format("after minute 2: heap +%lld B (limit %lld), resident +%.2f MB (limit "
                         "%.2f); heap %.2f MB, peak resident %.2f MB",
                         static_cast<long long>(heap_growth), static_cast<long long>(kHeapSlack),
                         Megabytes(resident_growth), Megabytes(kResidentSlack),
                         Megabytes(baseline->heap), Megabytes(peak_resident)));
  }
  std::printf("%s\n", ok ? "soak: all checks passed" : "soak: FAILED");
  return ok ? 0 : 1;
}
