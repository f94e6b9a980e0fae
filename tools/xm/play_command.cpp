// tessaly-xm play: the module on the sound device from --start/--seek to the song's end. On a
// terminal a status line shows the position and keys seek, pause, mute and quit.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "device_plan.h"
#include "music/profile.h"
#include "music/render.h"
#include "music/xm_facts.h"
#include "pattern_view.h"
#include "platform/sdl/sdl_sound_backend.h"
#include "play_keys.h"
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
std::vector<RowVisit> OrderStarts(const DevicePlan& plan) {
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

// One song of the playlist on the sound device (`place`: "2/5 " or ""): where it plays from,
// its tempo, pitch and muted channels, pause, and what a terminal shows of it; each key a
// method of its own, found through a table by key.
class PlaySession {
 public:
  PlaySession(const std::string& path, const RenderOptions& o, const std::string& place)
      : path_(path), o_(o), place_(place), tempo_(o.tempo), pitch_(o.pitch) {}
  PlaySession(const PlaySession&) = delete;
  PlaySession& operator=(const PlaySession&) = delete;

  // Plays the song until its end, a song key or a quit; *step says what comes next.
  int Run(Step* step);

 private:
  // What a key asks for: nothing more, or to play on from a song frame (the song's end or
  // later: the next song).
  using Move = std::optional<std::uint64_t>;
  using Handler = Move (PlaySession::*)(Key key, int channel, std::uint64_t heard);
  static constexpr std::size_t kKeyCount = static_cast<std::size_t>(Key::kRedraw) + 1;
  static const std::array<Handler, kKeyCount> kHandlers;

  // The engine player of the song (the intro's player, which plays it on the device).
  Player& SongPlayer() { return *plan_.song.player; }
  // (Re)starts the device at song frame `from`; the clock counts from there.
  std::uint32_t StartAt(std::uint64_t from);
  // The song frame being heard now.
  std::uint64_t Heard() const;
  // Opens the pattern view, or prints the song's line, as the terminal and --quiet ask.
  void OpenView();
  // The position, time and settings on the view or the status line.
  void Show(std::uint64_t heard);

  Move Ignore(Key, int, std::uint64_t) { return std::nullopt; }
  Move Quit(Key, int, std::uint64_t);
  Move OtherSong(Key key, int, std::uint64_t);
  Move Mute(Key, int channel, std::uint64_t);
  Move Retime(Key key, int, std::uint64_t heard);
  Move Pause(Key, int, std::uint64_t heard);
  Move Back(Key, int, std::uint64_t heard);
  Move On(Key, int, std::uint64_t heard);
  Move NextOrder(Key, int, std::uint64_t heard);
  Move PreviousOrder(Key, int, std::uint64_t heard);

  const std::string path_;
  const RenderOptions& o_;
  const std::string place_;
  DevicePlan plan_;
  std::uint64_t end_ = 0;  // the song frame where the song ends
  double rate_ = 0;
  std::uint32_t muted_ = 0;  // bit c: channel c + 1 is muted
  double tempo_;
  double pitch_;
  bool paused_ = false;
  std::uint64_t paused_at_ = 0;  // while paused: the song frame to play on from
  std::uint64_t base_ = 0;       // the song frame the device started at
  std::chrono::steady_clock::time_point started_at_;
  std::string duration_;
  Step step_ = Step::kNext;
  bool terminal_ = false;
  std::vector<RowVisit> orders_;  // on a terminal: where each order position starts
  XmFacts facts_;                 // what the pattern view shows
  std::unique_ptr<PatternView> view_;
  std::unique_ptr<RawTerminal> raw_;
};

const std::array<PlaySession::Handler, PlaySession::kKeyCount> PlaySession::kHandlers = [] {
  std::array<Handler, kKeyCount> t;
  t.fill(&PlaySession::Ignore);  // kNone, and the view's own keys (channels, redraw)
  auto at = [&t](Key key) -> Handler& { return t[static_cast<std::size_t>(key)]; };
  at(Key::kQuit) = &PlaySession::Quit;
  at(Key::kPreviousSong) = &PlaySession::OtherSong;
  at(Key::kNextSong) = &PlaySession::OtherSong;
  at(Key::kMute) = &PlaySession::Mute;
  at(Key::kSlower) = &PlaySession::Retime;
  at(Key::kFaster) = &PlaySession::Retime;
  at(Key::kLower) = &PlaySession::Retime;
  at(Key::kHigher) = &PlaySession::Retime;
  at(Key::kPause) = &PlaySession::Pause;
  at(Key::kBack) = &PlaySession::Back;
  at(Key::kOn) = &PlaySession::On;
  at(Key::kNextOrder) = &PlaySession::NextOrder;
  at(Key::kPreviousOrder) = &PlaySession::PreviousOrder;
  return t;
}();

std::uint32_t PlaySession::StartAt(std::uint64_t from) {
  PlayerStop();
  SongPlayer().song = plan_.loaded;
  base_ = from;
  started_at_ = std::chrono::steady_clock::now();
  return PlayerStart(from, plan_.start_order);
}

std::uint64_t PlaySession::Heard() const {
  if (paused_) return paused_at_;
  const std::chrono::duration<double> since = std::chrono::steady_clock::now() - started_at_;
  return base_ + static_cast<std::uint64_t>(since.count() * rate_);
}

void PlaySession::OpenView() {
  // On a terminal the pattern view, or with --quiet nothing but the keys.
  if (terminal_ && !o_.quiet) {
    std::vector<std::uint8_t> bytes;
    if (ReadModule(path_, &bytes)) {
      ReadXmFacts(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &facts_);
      view_ = std::make_unique<PatternView>(facts_, SongPlayer().module->song_length);
    }
  }
  if (!view_ && !o_.quiet) {
    std::printf("playing %s%s (\"%s\", %s profile), %s\n", place_.c_str(), path_.c_str(),
                plan_.name, SongPlayer().module->profile->name,
                terminal_ ? kPlayKeysHelp : "Ctrl-C stops");
    std::fflush(stdout);
  }
  if (terminal_ && !view_) raw_ = std::make_unique<RawTerminal>();
}

void PlaySession::Show(std::uint64_t heard) {
  unsigned order = 0;
  unsigned row = 0;
  // The device plays in real time from the start, while the render runs up to a buffer half
  // ahead: show the row that began before the frame being heard now.
  std::uint32_t levels[MAX_CHANNELS] = {};
  const bool row_known = RowAndLevelsAtFrame(SongPlayer(), heard - base_, &order, &row, levels);
  std::string mutes;
  for (int c = 0; c < 32; ++c) {
    if (muted_ >> c & 1) mutes += (mutes.empty() ? " muted " : ",") + std::to_string(c + 1);
  }
  char speed[48] = "";
  if (tempo_ != 1.0 || pitch_ != 1.0) {
    std::snprintf(speed, sizeof speed, "  tempo %.2f pitch %.2f", tempo_, pitch_);
  }
  if (view_) {
    ViewStatus status;
    status.place = place_;
    status.path = path_;
    status.order = order;
    status.row = row;
    status.row_known = row_known;
    status.time = FormatTime(heard / rate_) + " / " + duration_;
    status.settings = std::string(speed) + (paused_ ? "  paused" : "") + mutes;
    std::copy(std::begin(levels), std::end(levels), std::begin(status.levels));
    view_->Draw(status);
  } else if (!o_.quiet) {
    std::printf("\r%-20s  order %3u/%-3u row %3u  %s / %s%s%s%s\033[K", plan_.name, order,
                SongPlayer().module->song_length, row, FormatTime(heard / rate_).c_str(),
                duration_.c_str(), speed, paused_ ? "  paused" : "", mutes.c_str());
    std::fflush(stdout);
  }
}

PlaySession::Move PlaySession::Quit(Key, int, std::uint64_t) {
  g_interrupted = true;
  return std::nullopt;
}

PlaySession::Move PlaySession::OtherSong(Key key, int, std::uint64_t) {
  step_ = key == Key::kNextSong ? Step::kNext : Step::kPrevious;
  return end_;
}

PlaySession::Move PlaySession::Mute(Key, int channel, std::uint64_t) {
  muted_ ^= 1u << channel;
  SetMutedChannels(SongPlayer(), muted_);
  return std::nullopt;
}

// The song is timed afresh at the new tempo: the place heard keeps its share of it.
PlaySession::Move PlaySession::Retime(Key key, int, std::uint64_t heard) {
  const double old_tempo = tempo_;
  if (key == Key::kSlower || key == Key::kFaster) {
    tempo_ = std::clamp(tempo_ + (key == Key::kFaster ? 0.05 : -0.05), 0.25, 4.0);
  } else {
    pitch_ =
        std::clamp(pitch_ * std::pow(2.0, key == Key::kHigher ? 1 / 12.0 : -1 / 12.0), 0.25, 4.0);
  }
  PlayerStop();
  SongPlayer().song = plan_.loaded;
  SetDeviceTempoAndPitch(SongPlayer().song, plan_.rate, tempo_, pitch_);
  plan_.loaded = SongPlayer().song;
  RenderOptions timed = o_;
  timed.tempo = tempo_;
  timed.pitch = pitch_;
  FindDeviceSpans(path_, timed, &plan_);
  end_ = plan_.span.end_frame;
  duration_ = FormatTime(end_ / rate_);
  orders_ = OrderStarts(plan_);
  return static_cast<std::uint64_t>(static_cast<double>(heard) * old_tempo / tempo_);
}

PlaySession::Move PlaySession::Pause(Key, int, std::uint64_t heard) {
  paused_ = !paused_;
  if (!paused_) return heard;
  paused_at_ = heard;
  PlayerStop();
  return std::nullopt;
}

PlaySession::Move PlaySession::Back(Key, int, std::uint64_t heard) {
  return heard > 10 * plan_.rate ? heard - 10 * plan_.rate : 0;
}

PlaySession::Move PlaySession::On(Key, int, std::uint64_t heard) {
  return std::min<std::uint64_t>(heard + 10 * plan_.rate, end_);
}

PlaySession::Move PlaySession::NextOrder(Key, int, std::uint64_t heard) {
  const auto next = std::find_if(orders_.begin(), orders_.end(),
                                 [&](const RowVisit& v) { return v.frame > heard; });
  return next != orders_.end() ? next->frame : end_;
}

// The start of the order playing, or of the one before when that start was just heard.
PlaySession::Move PlaySession::PreviousOrder(Key, int, std::uint64_t heard) {
  std::uint64_t target = 0;
  for (const RowVisit& v : orders_) {
    if (v.frame + rate_ / 2 < heard) target = v.frame;
  }
  return target;
}

int PlaySession::Run(Step* step) {
  *step = Step::kNext;
  if (const int r = PrepareDevicePlan(path_, o_, &plan_)) return r;
  end_ = plan_.start_frame + plan_.frames;
  rate_ = plan_.rate;
  muted_ = plan_.mute_mask;
  SetMutedChannels(SongPlayer(), muted_);
  const std::uint32_t started = StartAt(plan_.start_frame);
  if (started != PLAYER_OK) {
    std::fprintf(stderr, "tessaly-xm: the sound output did not start (code %u)\n", started);
    PlayerFree();
    return kExitFailed;
  }
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);  // SDL would otherwise turn it into an event nobody reads
  terminal_ = isatty(STDOUT_FILENO) != 0 && isatty(STDIN_FILENO) != 0;
  OpenView();
  if (terminal_) orders_ = OrderStarts(plan_);
  duration_ = FormatTime(end_ / rate_);
  while (!g_interrupted) {
    const std::uint64_t heard = Heard();
    if (heard >= end_) break;
    if (!terminal_) {
      poll(nullptr, 0, 100);
      continue;
    }
    Show(heard);
    int channel = 0;
    const Key key = view_ ? view_->ReadKey(100, &channel) : ReadKey(100, &channel);
    const std::size_t slot = static_cast<std::size_t>(key);
    const Move target =
        slot < kKeyCount ? (this->*kHandlers[slot])(key, channel, heard) : std::nullopt;
    if (!target) continue;
    if (*target >= end_) break;
    if (paused_) {
      paused_at_ = *target;
      continue;
    }
    if (StartAt(*target) != PLAYER_OK) {
      view_.reset();
      std::fprintf(stderr, "\ntessaly-xm: the sound output did not start again\n");
      PlayerFree();
      return kExitFailed;
    }
  }
  view_.reset();
  if (terminal_ && !o_.quiet) std::printf("\n");
  raw_.reset();
  PlayerStop();
  PlayerFree();
  *step = g_interrupted ? Step::kQuit : step_;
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
    const int r = PlaySession(songs[i], o, place).Run(&step);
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
