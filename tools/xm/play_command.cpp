// tessaly-xm play: the module on the sound device, with the position on the terminal.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "music/module.h"
#include "music/player.h"
#include "music/render.h"
#include "music/profile.h"
#include "platform/sdl/sdl_backend.h"
#include "xm_tool.h"

namespace {

std::atomic<bool> g_interrupted{false};
void OnInterrupt(int) {
  g_interrupted = true;
}

}  // namespace

int Play(const std::string& path, const RenderOptions& options) {
  const PlayChoice& choice = options.choice;
  std::unique_ptr<Backend> backend = CreateSdlBackend();
  if (!backend) {
    std::fprintf(stderr, "tessaly-xm: SDL could not start\n");
    return kExitFailed;
  }
  SetBackend(backend.get());
  std::vector<std::uint8_t> bytes;
  char name[21] = {};
  if (!ReadModule(path, &bytes)) return kExitRefused;
  if (const int r =
          LoadModule(path, bytes, name, kDefaultRate,
               PLAYER_16BIT | PLAYER_LONG_BUFFER | PLAYER_HIGH_PRIORITY | choice.Options(),
               kDefaultVolumeScale)) {
    return r;
  }
  const std::uint32_t started = PlayerStart();
  if (started != PLAYER_OK) {
    std::fprintf(stderr, "tessaly-xm: the sound output did not start (code %u)\n", started);
    PlayerFree();
    return kExitFailed;
  }
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);  // SDL would otherwise turn it into an event nobody reads
  std::printf("playing %s (\"%s\", %s profile), Ctrl-C stops\n", path.c_str(), name,
              g_song.profile->name);
  std::fflush(stdout);
  // The position line updates in place, so it is only written to a terminal.
  const bool terminal = isatty(STDOUT_FILENO) != 0;
  const auto start = std::chrono::steady_clock::now();
  unsigned order = 0;
  unsigned row = 0;
  while (!g_interrupted) {
    if (terminal) {
      // The device plays in real time from the start, while the render runs up to a buffer
      // half ahead: show the row that began before the frame being heard now.
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      RowAtFrame(static_cast<std::uint64_t>(seconds * kDefaultRate), &order, &row);
      const int minutes = static_cast<int>(seconds) / 60;
      std::printf("\r%-20s  order %3u/%-3u  row %3u  time %2d:%04.1f ", name, order,
                  g_song.song_length, row, minutes, seconds - 60.0 * minutes);
      std::fflush(stdout);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (terminal) std::printf("\n");
  PlayerStop();
  PlayerFree();
  return kExitOk;
}
