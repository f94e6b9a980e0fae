// tessaly-xm: loads an XM module with the intro's own player and shows what it holds, renders
// it to a WAV file through the same render loop the sound output uses, plays it, or writes out
// the module compiled into the intro.
//
//   tessaly-xm info FILE [--profile intro|tracker]
//   tessaly-xm render FILE OUT.wav [--seconds S] [--rate HZ] [--stereo] [--8bit]
//                                  [--volume-scale V] [--profile intro|tracker]
//                                  [--interpolation mixed|nearest|linear]
//   tessaly-xm play FILE [--profile intro|tracker]
//   tessaly-xm dump-embedded OUT.xm
//   tessaly-xm --version
//
// The tracker profile (the default) plays every XM command as the trackers do; the intro's
// profile is the intro's own playback.
//
// Exit codes: 0 success, 1 an output or sound device failed, 2 a bad command line or a file
// that cannot be read or is refused (the reason goes to stderr).
#include <sndfile.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "assets/embedded_module.h"
#include "music/load.h"
#include "music/module.h"
#include "music/player.h"
#include "music/profile.h"
#include "music/profile_differences.h"
#include "music/render.h"
#include "music/xm_format.h"
#include "music/xm_reader.h"
#include "platform/sdl/sdl_backend.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitRefused = 2;
constexpr std::uint32_t kDefaultVolumeScale = 7;
constexpr std::uint32_t kDefaultRate = 44100;
constexpr std::uint32_t kRenderBlockFrames = 4096;

// How a module is played: --profile and --interpolation.
struct PlayChoice {
  std::string profile = "tracker";
  std::string interpolation = "mixed";
  std::uint32_t Options() const {
    return (profile == "tracker" ? PLAYER_TRACKER_PROFILE : 0) |
           (interpolation == "linear" ? PLAYER_LINEAR_INTERPOLATION : 0) |
           (interpolation == "nearest" ? PLAYER_NEAREST_INTERPOLATION : 0);
  }
};

// Reads a whole file; false (with a message on stderr) when it cannot.
bool ReadModule(const std::string& path, std::vector<std::uint8_t>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "tessaly-xm: cannot read %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    std::fprintf(stderr, "tessaly-xm: cannot read %s\n", path.c_str());
    return false;
  }
  if (bytes->size() > UINT32_MAX) {
    std::fprintf(stderr, "tessaly-xm: %s: refused: file too large\n", path.c_str());
    return false;
  }
  return true;
}

// Loads the module into the player: with the sound output opened (PlayerInit) to play it,
// otherwise without any device (LoadModule). Returns kExitOk, kExitRefused (the module is
// refused; the reason goes to stderr) or kExitFailed (memory or the sound output failed).
int Load(const std::string& path, const std::vector<std::uint8_t>& bytes, char* name,
         std::uint32_t rate, std::uint32_t options, std::uint32_t volume_scale,
         bool open_output = false) {
  BuildPitchTables();
  const auto size = static_cast<std::uint32_t>(bytes.size());
  const std::uint32_t code =
      open_output ? PlayerInit(bytes.data(), size, name, nullptr, rate,
                               options | PLAYER_KEEP_MODULE, volume_scale)
                  : LoadModule(bytes.data(), size, name, rate, options, volume_scale).code;
  if (code == PLAYER_OK) return kExitOk;
  if (code == PLAYER_NOT_XM || code == PLAYER_BAD_MODULE) {
    std::fprintf(stderr, "tessaly-xm: %s: refused: %s\n", path.c_str(), PlayerRefusal());
    return kExitRefused;
  }
  std::fprintf(stderr, "tessaly-xm: the player could not be set up (%s, code %u)\n",
               code == PLAYER_NO_MEMORY ? "out of memory" : "sound output", code);
  return kExitFailed;
}

int Info(const std::string& path, const PlayChoice& choice) {
  std::vector<std::uint8_t> bytes;
  char name[21] = {};
  if (!ReadModule(path, &bytes)) return kExitRefused;
  // The differences come from the tracker profile's view of the module: load it that way
  // first (quietly) when the intro's profile is asked for.
  std::vector<std::string> differences;
  const std::uint32_t options = PLAYER_16BIT | PLAYER_TRACKER_PROFILE;
  if (!(choice.Options() & PLAYER_TRACKER_PROFILE) &&
      LoadModule(bytes.data(), static_cast<std::uint32_t>(bytes.size()), nullptr, kDefaultRate,
                 options, kDefaultVolumeScale)
              .code == PLAYER_OK) {
    differences = IntroDifferences();
  }
  if (const int r = Load(path, bytes, name, kDefaultRate, PLAYER_16BIT | choice.Options(),
                         kDefaultVolumeScale)) {
    return r;
  }
  if (choice.Options() & PLAYER_TRACKER_PROFILE) differences = IntroDifferences();
  XmReader header(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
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
  PlayerFree();
  return kExitOk;
}

struct RenderOptions {
  double seconds = 60;
  std::uint32_t rate = kDefaultRate;
  bool stereo = false;
  bool eight_bit = false;
  std::uint32_t volume_scale = kDefaultVolumeScale;
  PlayChoice choice;
};

int Render(const std::string& path, const std::string& out_path, const RenderOptions& o) {
  std::vector<std::uint8_t> bytes;
  const std::uint32_t options =
      (o.stereo ? PLAYER_STEREO : 0) | (o.eight_bit ? 0 : PLAYER_16BIT) | o.choice.Options();
  if (!ReadModule(path, &bytes)) return kExitRefused;
  if (const int r = Load(path, bytes, nullptr, o.rate, options, o.volume_scale)) return r;
  const int channels = o.stereo ? 2 : 1;
  SF_INFO info{};
  info.samplerate = static_cast<int>(o.rate);
  info.channels = channels;
  info.format = SF_FORMAT_WAV | (o.eight_bit ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_16);
  SNDFILE* out = sf_open(out_path.c_str(), SFM_WRITE, &info);
  if (!out) {
    std::fprintf(stderr, "tessaly-xm: cannot write %s: %s\n", out_path.c_str(),
                 sf_strerror(nullptr));
    PlayerFree();
    return kExitFailed;
  }
  StartRender();
  const std::size_t bytes_per_frame = std::size_t(channels) * (o.eight_bit ? 1 : 2);
  std::vector<std::uint8_t> block(kRenderBlockFrames * bytes_per_frame);
  std::uint64_t frames_left = static_cast<std::uint64_t>(o.seconds * o.rate + 0.5);
  bool written = true;
  while (frames_left > 0 && written) {
    const auto n =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(frames_left, kRenderBlockFrames));
    RenderFrames(block.data(), n);
    // The player's output is already the file's PCM: unsigned 8-bit or little-endian 16-bit.
    const auto want = static_cast<sf_count_t>(n * bytes_per_frame);
    written = sf_write_raw(out, block.data(), want) == want;
    frames_left -= n;
  }
  const bool closed = sf_close(out) == 0;
  PlayerFree();
  if (!written || !closed) {
    std::fprintf(stderr, "tessaly-xm: writing %s failed\n", out_path.c_str());
    return kExitFailed;
  }
  return kExitOk;
}

std::atomic<bool> g_interrupted{false};
void OnInterrupt(int) {
  g_interrupted = true;
}

int Play(const std::string& path, const PlayChoice& choice) {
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
          Load(path, bytes, name, kDefaultRate,
               PLAYER_16BIT | PLAYER_LONG_BUFFER | PLAYER_HIGH_PRIORITY | choice.Options(),
               kDefaultVolumeScale, true)) {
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

int DumpEmbedded(const std::string& out_path) {
  if (kEmbeddedModuleSize == 0) {
    std::fprintf(stderr, "tessaly-xm: no module is embedded in this build\n");
    return kExitFailed;
  }
  std::ofstream out(out_path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(kEmbeddedModule), kEmbeddedModuleSize);
  out.close();
  if (!out) {
    std::fprintf(stderr, "tessaly-xm: cannot write %s\n", out_path.c_str());
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Loads, renders and plays XM modules with the Tessaly intro's music player."};
  app.set_version_flag("--version", "tessaly-xm " TESSALY_VERSION);
  app.require_subcommand(1);
  std::string file;
  std::string out_path;
  RenderOptions render_options;

  CLI::App* info = app.add_subcommand(
      "info",
      "Shows name, channels, patterns, song length, restart, speed, BPM, instruments, samples "
      "and what the intro's profile ignores or plays differently, or why the module is "
      "refused");
  info->add_option("FILE", file, "XM module")->required();
  PlayChoice choice;
  const auto add_profile = [&choice](CLI::App* command) {
    command
        ->add_option("--profile", choice.profile,
                     "tracker: every XM command as the trackers play it; intro: the intro's own "
                     "playback")
        ->capture_default_str()
        ->check(CLI::IsMember({"intro", "tracker"}));
  };
  add_profile(info);

  CLI::App* render = app.add_subcommand("render", "Renders the module into a WAV file");
  render->add_option("FILE", file, "XM module")->required();
  render->add_option("OUT", out_path, "WAV file to write")->required();
  render->add_option("--seconds", render_options.seconds, "length of the rendering")
      ->capture_default_str()
      ->check(CLI::Range(0.0, 86400.0));
  render->add_option("--rate", render_options.rate, "output sample rate in Hz")
      ->capture_default_str()
      ->check(CLI::Range(8000u, 192000u));
  render->add_flag("--stereo", render_options.stereo, "two output channels");
  render->add_flag("--8bit", render_options.eight_bit, "8-bit output instead of 16-bit");
  render
      ->add_option("--volume-scale", render_options.volume_scale,
                   "mixer volume per unit of final volume")
      ->capture_default_str()
      ->check(CLI::Range(0u, 1024u));
  add_profile(render);
  render
      ->add_option("--interpolation", choice.interpolation,
                   "mixed: linear only for voices slower than the output rate (the intro's "
                   "mixing); nearest: no voice; linear: every voice")
      ->capture_default_str()
      ->check(CLI::IsMember({"mixed", "nearest", "linear"}));

  CLI::App* play = app.add_subcommand("play", "Plays the module until Ctrl-C");
  play->add_option("FILE", file, "XM module")->required();
  add_profile(play);

  CLI::App* dump = app.add_subcommand("dump-embedded", "Writes the module compiled into the intro");
  dump->add_option("OUT", out_path, "XM file to write")->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? kExitOk : kExitRefused;
  }
  render_options.choice = choice;
  if (*info) return Info(file, choice);
  if (*render) return Render(file, out_path, render_options);
  if (*play) return Play(file, choice);
  return DumpEmbedded(out_path);
}
