// tessaly-xm render of many songs at once: the same set rendered with -j 2 and with -j 1 in
// each iteration, timed by the wall clock (goal on two cores: -j 2 at least 1.8 times the
// throughput of -j 1). The set is the intro's tune, eight written songs and, when the corpus
// is there, its music, each at most a minute, written as FLAC.
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "assets/embedded_module.h"
#include "support/bench_songs.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kTool = TESSALY_XM_TOOL;

void WriteFile(const fs::path& path, const std::uint8_t* bytes, std::size_t size) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
}

// The songs of the set into `folder`; their count.
int WriteSongs(const fs::path& folder) {
  fs::create_directories(folder);
  WriteFile(folder / "tune.xm", kEmbeddedModule, kEmbeddedModuleSize);
  int count = 1;
  for (std::uint32_t i = 0; i < 8; ++i, ++count) {
    const auto channels = static_cast<std::uint16_t>(8 + 4 * (i % 4));
    const std::vector<std::uint8_t> song = bench::generated::Song(channels, i + 1);
    WriteFile(folder / ("generated" + std::to_string(i) + ".xm"), song.data(), song.size());
  }
  for (const bench::Song& song : bench::CorpusSongs()) {
    WriteFile(folder / (song.name + ".xm"), song.bytes.data(), song.bytes.size());
    ++count;
  }
  return count;
}

// Seconds of sound in the FLAC files of `folder`.
double SecondsIn(const fs::path& folder) {
  double seconds = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    SF_INFO info{};
    SNDFILE* file = sf_open(entry.path().c_str(), SFM_READ, &info);
    if (file == nullptr) continue;
    seconds += static_cast<double>(info.frames) / info.samplerate;
    sf_close(file);
  }
  return seconds;
}

// Wall-clock seconds of one batch render of `songs` into `out`; < 0 when it failed.
double TimeRender(const fs::path& songs, const fs::path& out, int jobs) {
  fs::remove_all(out);
  const std::string command = "'" + kTool + "' render '" + songs.string() + "' -o '" +
                              out.string() + "/{name}.flac' --seconds 60 -j " +
                              std::to_string(jobs) + " >/dev/null";
  const Clock::time_point start = Clock::now();
  const int status = std::system(command.c_str());
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return status == 0 ? seconds : -1;
}

void BM_BatchRender(benchmark::State& state) {
  char pattern[] = "/tmp/tessaly-bench-batch-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    state.SkipWithError("cannot make a temporary folder");
    return;
  }
  const fs::path work = pattern;
  const int songs = WriteSongs(work / "songs");
  double serial = 0;
  double parallel = 0;
  double sound = 0;
  for (auto _ : state) {
    const double one = TimeRender(work / "songs", work / "out", 1);
    const double two = TimeRender(work / "songs", work / "out", 2);
    if (one < 0 || two < 0) {
      state.SkipWithError("tessaly-xm render failed");
      break;
    }
    serial += one;
    parallel += two;
    sound += SecondsIn(work / "out");
    state.SetIterationTime(two);
  }
  fs::remove_all(work);
  if (parallel <= 0) return;
  state.counters["songs"] = songs;
  state.counters["x_realtime"] = sound / parallel;
  state.counters["x_serial"] = serial / parallel;
}
BENCHMARK(BM_BatchRender)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
