// tessaly-soak: reliability checks over long runs.
//
//   tessaly-soak [--frames N] [--report-every N]
//                                       the whole intro on the headless backend for N vertical
//                                       blanks (default 108000: 30 minutes), then ESC
//   tessaly-soak stale FILE [--rate HZ] scans a raw recording (16-bit mono, e.g. SDL's disk
//                                       audio driver) for halves that played stale
//
// Exit codes: 0 every check held, 1 a check failed, 2 bad arguments or an unreadable file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "headless_soak.h"
#include "stale_runs.h"

namespace {

constexpr std::size_t kStaleMinimum = 256;

int Usage() {
  std::fprintf(stderr,
               "usage: tessaly-soak [--frames N] [--report-every N]\n"
               "       tessaly-soak stale FILE [--rate HZ]\n");
  return 2;
}

bool ParseCount(const char* text, std::uint64_t* value) {
  char* end = nullptr;
  const unsigned long long parsed = std::strtoull(text, &end, 10);
  if (end == text || *end != '\0' || parsed == 0) return false;
  *value = parsed;
  return true;
}

// A late fill leaves a half's old contents in place: they play again exactly one buffer (two
// seconds of the shell's long buffer) after they were written.
int ScanRecording(const char* path, std::uint64_t rate) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    std::fprintf(stderr, "tessaly-soak: cannot read %s\n", path);
    return 2;
  }
  StaleRuns stale(static_cast<std::size_t>(rate) * 2, kStaleMinimum);
  std::vector<std::int16_t> block(1 << 16);
  std::uint64_t audible = 0;
  for (;;) {
    const std::size_t count = std::fread(block.data(), sizeof block[0], block.size(), file);
    if (count == 0) break;
    stale.Feed(block.data(), count);
    for (std::size_t i = 0; i < count; ++i) audible += block[i] != 0;
  }
  std::fclose(file);
  stale.Finish();
  const double seconds = static_cast<double>(stale.samples_seen()) / static_cast<double>(rate);
  std::printf("recording: %.1f s, %.1f%% of samples non-zero\n", seconds,
              seconds > 0
                  ? 100.0 * static_cast<double>(audible) / static_cast<double>(stale.samples_seen())
                  : 0.0);
  for (const StaleRuns::Run& run : stale.runs()) {
    std::printf("stale: at %.3f s, %.1f ms\n", static_cast<double>(run.start) / rate,
                1000.0 * static_cast<double>(run.length) / rate);
  }
  std::printf("late fills: %zu\n", stale.runs().size());
  return stale.runs().empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "stale") == 0) {
    std::uint64_t rate = 44100;
    if (argc == 5 && std::strcmp(argv[3], "--rate") == 0) {
      if (!ParseCount(argv[4], &rate)) return Usage();
    } else if (argc != 3) {
      return Usage();
    }
    return ScanRecording(argv[2], rate);
  }
  SoakSettings settings;
  std::uint64_t report_every = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
      if (!ParseCount(argv[++i], &settings.frames)) return Usage();
    } else if (std::strcmp(argv[i], "--report-every") == 0 && i + 1 < argc) {
      if (!ParseCount(argv[++i], &report_every)) return Usage();
    } else {
      return Usage();
    }
  }
  if (report_every != 0) {
    settings.report_every = report_every;
  } else if (settings.frames < settings.report_every * 4) {
    settings.report_every = 3600;
  }
  return RunHeadlessSoak(settings);
}
