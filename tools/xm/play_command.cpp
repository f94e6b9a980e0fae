// tessaly-xm play: the module on the sound device from --start/--seek to the song's end. On a
// terminal a status line shows the position and keys seek, pause, mute and quit.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "music/profile.h"
#include "music/render.h"
#include "music/xm_facts.h"
#include "pattern_view.h"
#include "platform/sdl/sdl_sound_backend.h"
#include "play_keys.h"
#include "render_plan.h"
#include "sound/player.h"
#include "xm_tool.h"

namespace {

std::atomic<bool> g_interrupted{false};
void OnInterrupt(int) {
  g_interrupted = true;
}

// The terminal in raw mode (no echo, keys at once) while the player runs; restored after.
class RawTerminal {
 public:
  RawTerminal() {
    if (tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios raw = saved_;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    active_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
  }
  ~RawTerminal() {
    if (active_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  }
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;

 private:
  termios saved_{};
  bool active_ = false;
};

// Waits up to `ms` for a key: arrows come as ESC [ A..D.
Key ReadKey(int ms, int* channel) {
  pollfd fd{STDIN_FILENO, POLLIN, 0};
  if (poll(&fd, 1, ms) <= 0) return Key::kNone;
  char bytes[8] = {};
  const ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
  if (n <= 0) return Key::kNone;
  if (bytes[0] == 0x1B && n >= 3 && bytes[1] == '[') {
    switch (bytes[2]) {
      case 'A':
        return Key::kPreviousOrder;
      case 'B':
        return Key::kNextOrder;
      case 'C':
        return Key::kOn;
      case 'D':
        return Key::kBack;
      default:
        return Key::kNone;
    }
  }
  return KeyForChar(static_cast<unsigned char>(bytes[0]), channel);
}

}  // namespace

const char* const kPlayKeysHelp =
    "keys: left/right seek 10 s, up/down order, space pause, 1-9 mute, [ ] tempo, { } pitch, "
    "< > song, shift+left/right (or , .) channels, q quit";

Key KeyForChar(int c, int* channel) {
  switch (c) {
    case 0x1B:
    case 'q':
    case 'Q':
      return Key::kQuit;
    case ' ':
      return Key::kPause;
    case 'p':
      return Key::kPreviousOrder;
    case 'n':
      return Key::kNextOrder;
    case '[':
      return Key::kSlower;
    case ']':
      return Key::kFaster;
    case '{':
      return Key::kLower;
    case '}':
      return Key::kHigher;
    case '<':
      return Key::kPreviousSong;
    case '>':
      return Key::kNextSong;
    default:
      break;
  }
  if (c >= '1' && c <= '9') {
    *channel = c - '1';
    return Key::kMute;
  }
  return Key::kNone;
}

namespace {

// Where each order position's run of rows starts, in song frames.
std::vector<RowVisit> OrderStarts(const RenderPlan& plan) {
  std::vector<RowVisit> starts;
  ScanRows(
      *plan.song.player, plan.span.end_frame,
      [&](const RowVisit& v) {
        if (starts.empty() || starts.back().order != v.order) starts.push_back(v);
        return true;
      },
      plan.start_order);
  return starts;
}

// What follows a song in the playlist.
enum class Step { kNext, kPrevious, kQuit };

// Plays one song of the playlist (`place`: "2/5 " or ""); *step says what comes next.
int PlayOne(const std::string& path, const RenderOptions& o, const std::string& place, Step* step) {
  *step = Step::kNext;
  RenderPlan plan;
  if (const int r = PrepareRender(path, o, &plan)) return r;
  std::uint64_t end = plan.start_frame + plan.frames;
  const double rate = plan.rate;
  std::uint32_t muted = plan.mute_mask;
  Player& player = *plan.song.player;
  SetMutedChannels(player, muted);

  // (Re)starts the device at song frame `from`; the clock counts from there.
  std::uint64_t base = plan.start_frame;
  auto started_at = std::chrono::steady_clock::now();
  auto start_at = [&](std::uint64_t from) {
    PlayerStop();
    player.song = plan.loaded;
    base = from;
    started_at = std::chrono::steady_clock::now();
    return PlayerStart(from, plan.start_order);
  };
  const std::uint32_t started = start_at(plan.start_frame);
  if (started != PLAYER_OK) {
    std::fprintf(stderr, "tessaly-xm: the sound output did not start (code %u)\n", started);
    PlayerFree();
    return kExitFailed;
  }
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);  // SDL would otherwise turn it into an event nobody reads
  const bool terminal = isatty(STDOUT_FILENO) != 0 && isatty(STDIN_FILENO) != 0;
  // On a terminal the pattern view, or with --quiet nothing but the keys.
  XmFacts facts;
  std::unique_ptr<PatternView> view;
  if (terminal && !o.quiet) {
    std::vector<std::uint8_t> bytes;
    if (ReadModule(path, &bytes)) {
      ReadXmFacts(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &facts);
      view = std::make_unique<PatternView>(facts, player.module->song_length);
    }
  }
  if (!view && !o.quiet) {
    std::printf("playing %s%s (\"%s\", %s profile), %s\n", place.c_str(), path.c_str(), plan.name,
                player.module->profile->name, terminal ? kPlayKeysHelp : "Ctrl-C stops");
    std::fflush(stdout);
  }
  std::unique_ptr<RawTerminal> raw = terminal && !view ? std::make_unique<RawTerminal>() : nullptr;
  std::vector<RowVisit> orders = terminal ? OrderStarts(plan) : std::vector<RowVisit>{};
  double tempo = o.tempo;
  double pitch = o.pitch;
  bool paused = false;
  std::uint64_t paused_at = 0;
  std::string duration = FormatTime(end / rate);
  while (!g_interrupted) {
    const std::uint64_t heard =
        paused
            ? paused_at
            : base + static_cast<std::uint64_t>(std::chrono::duration<double>(
                                                    std::chrono::steady_clock::now() - started_at)
                                                    .count() *
                                                rate);
    if (heard >= end) break;
    if (!terminal) {
      poll(nullptr, 0, 100);
      continue;
    }
    unsigned order = 0;
    unsigned row = 0;
    // The device plays in real time from the start, while the render runs up to a buffer half
    // ahead: show the row that began before the frame being heard now.
    std::uint32_t levels[MAX_CHANNELS] = {};
    const bool row_known = RowAndLevelsAtFrame(player, heard - base, &order, &row, levels);
    std::string mutes;
    for (int c = 0; c < 32; ++c) {
      if (muted >> c & 1) mutes += (mutes.empty() ? " muted " : ",") + std::to_string(c + 1);
    }
    char speed[48] = "";
    if (tempo != 1.0 || pitch != 1.0) {
      std::snprintf(speed, sizeof speed, "  tempo %.2f pitch %.2f", tempo, pitch);
    }
    if (view) {
      ViewStatus status;
      status.place = place;
      status.path = path;
      status.order = order;
      status.row = row;
      status.row_known = row_known;
      status.time = FormatTime(heard / rate) + " / " + duration;
      status.settings = std::string(speed) + (paused ? "  paused" : "") + mutes;
      std::copy(std::begin(levels), std::end(levels), std::begin(status.levels));
      view->Draw(status);
    } else if (!o.quiet) {
      std::printf("\r%-20s  order %3u/%-3u row %3u  %s / %s%s%s%s\033[K", plan.name, order,
                  player.module->song_length, row, FormatTime(heard / rate).c_str(),
                  duration.c_str(), speed, paused ? "  paused" : "", mutes.c_str());
      std::fflush(stdout);
    }
    int channel = 0;
    const Key key = view ? view->ReadKey(100, &channel) : ReadKey(100, &channel);
    std::uint64_t target = heard;
    switch (key) {
      case Key::kNone:
      case Key::kChannelsLeft:
      case Key::kChannelsRight:
      case Key::kRedraw:
        continue;
      case Key::kQuit:
        g_interrupted = true;
        continue;
      case Key::kPreviousSong:
      case Key::kNextSong:
        *step = key == Key::kNextSong ? Step::kNext : Step::kPrevious;
        target = end;
        break;
      case Key::kMute:
        muted ^= 1u << channel;
        SetMutedChannels(player, muted);
        continue;
      case Key::kSlower:
      case Key::kFaster:
      case Key::kLower:
      case Key::kHigher: {
        // The song is timed afresh at the new tempo: the place heard keeps its share of it.
        const double old_tempo = tempo;
        if (key == Key::kSlower || key == Key::kFaster) {
          tempo = std::clamp(tempo + (key == Key::kFaster ? 0.05 : -0.05), 0.25, 4.0);
        } else {
          pitch = std::clamp(pitch * std::pow(2.0, key == Key::kHigher ? 1 / 12.0 : -1 / 12.0),
                             0.25, 4.0);
        }
        PlayerStop();
        player.song = plan.loaded;
        SetTempoAndPitch(player.song, plan.rate, tempo, pitch);
        plan.loaded = player.song;
        RenderOptions timed = o;
        timed.tempo = tempo;
        timed.pitch = pitch;
        FindPlanSpans(path, timed, &plan);
        end = plan.span.end_frame;
        duration = FormatTime(end / rate);
        orders = OrderStarts(plan);
        target = static_cast<std::uint64_t>(static_cast<double>(heard) * old_tempo / tempo);
        if (paused) paused_at = target;
        break;
      }
      case Key::kPause:
        paused = !paused;
        if (paused) {
          paused_at = heard;
          PlayerStop();
          continue;
        }
        break;
      case Key::kBack:
        target = heard > 10 * plan.rate ? heard - 10 * plan.rate : 0;
        break;
      case Key::kOn:
        target = std::min<std::uint64_t>(heard + 10 * plan.rate, end);
        break;
      case Key::kNextOrder: {
        const auto next = std::find_if(orders.begin(), orders.end(),
                                       [&](const RowVisit& v) { return v.frame > heard; });
        target = next != orders.end() ? next->frame : end;
        break;
      }
      case Key::kPreviousOrder: {
        // The start of the order playing, or of the one before when that start was just heard.
        target = 0;
        for (const RowVisit& v : orders) {
          if (v.frame + rate / 2 < heard) target = v.frame;
        }
        break;
      }
    }
    if (target >= end) break;
    if (paused) {
      paused_at = target;
      continue;
    }
    if (start_at(target) != PLAYER_OK) {
      view.reset();
      std::fprintf(stderr, "\ntessaly-xm: the sound output did not start again\n");
      PlayerFree();
      return kExitFailed;
    }
  }
  view.reset();
  if (terminal && !o.quiet) std::printf("\n");
  raw.reset();
  PlayerStop();
  PlayerFree();
  if (g_interrupted) *step = Step::kQuit;
  return kExitOk;
}

// The playlist: files in the order given, each folder's .xm files in name order.
bool ListSongs(const std::vector<std::string>& paths, std::vector<std::string>* songs) {
  for (const std::string& path : paths) {
    std::error_code error;
    if (!std::filesystem::is_directory(path, error)) {
      songs->push_back(path);
      continue;
    }
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(path, error)) {
      std::string ext = entry.path().extension().string();
      for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (ext == ".xm" && !entry.is_directory(error)) found.push_back(entry.path().string());
    }
    if (error) {
      std::fprintf(stderr, "tessaly-xm: cannot read the folder %s: %s\n", path.c_str(),
                   error.message().c_str());
      return false;
    }
    if (found.empty()) {
      std::fprintf(stderr, "tessaly-xm: the folder %s holds no .xm file\n", path.c_str());
      return false;
    }
    std::sort(found.begin(), found.end());
    songs->insert(songs->end(), found.begin(), found.end());
  }
  return true;
}

}  // namespace

int Play(const std::vector<std::string>& paths, const RenderOptions& options, bool shuffle) {
  std::vector<std::string> songs;
  if (!ListSongs(paths, &songs)) return kExitRefused;
  if (shuffle) std::shuffle(songs.begin(), songs.end(), std::mt19937(std::random_device{}()));
  std::unique_ptr<Backend> backend = CreateSdlSoundBackend();
  if (!backend) {
    std::fprintf(stderr, "tessaly-xm: SDL could not start\n");
    return kExitFailed;
  }
  SetBackend(backend.get());
  RenderOptions o = options;
  o.player_options = PLAYER_LONG_BUFFER | PLAYER_HIGH_PRIORITY;
  o.open_output = true;
  // A song that cannot be played is skipped in a playlist; the exit code still tells.
  int result = kExitOk;
  std::size_t i = 0;
  while (i < songs.size()) {
    const std::string place =
        songs.size() > 1 ? std::to_string(i + 1) + "/" + std::to_string(songs.size()) + " " : "";
    Step step = Step::kNext;
    const int r = PlayOne(songs[i], o, place, &step);
    if (r == kExitFailed || (r != kExitOk && songs.size() == 1)) return r;
    if (r != kExitOk) result = r;
    if (step == Step::kQuit) break;
    if (step == Step::kPrevious) {
      i = i > 0 ? i - 1 : 0;
    } else {
      ++i;
    }
  }
  return result;
}
