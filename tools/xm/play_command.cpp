// tessaly-xm play: the module on the sound device (SDL's audio, fed from a player of the module)
// from --start/--seek to the song's end. On a terminal a status line or the pattern view shows
// the position and keys seek, pause, mute, retime, skip songs and quit.
#include <SDL.h>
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
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "pattern_view.h"
#include "play_keys.h"
#include "render_plan.h"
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

// The start of each order position's run of rows, in time order.
struct OrderStart {
  unsigned order;
  std::uint64_t frame;
};

// Where each order position's run of rows starts, in song frames.
std::vector<OrderStart> OrderStarts(tessaly_xm_player* player) {
  std::vector<OrderStart> starts;
  tessaly_xm_player_scan_rows(
      player,
      [](void* user, unsigned order, unsigned, std::uint64_t frame) {
        auto& list = *static_cast<std::vector<OrderStart>*>(user);
        if (list.empty() || list.back().order != order) list.push_back({order, frame});
        return 1;
      },
      &starts);
  return starts;
}

// SDL's audio device playing a player's frames: its callback renders them on SDL's thread,
// silence after the song's end. Starts paused; closing it waits for a running callback.
class SoundDevice {
 public:
  SoundDevice() = default;
  ~SoundDevice() {
    if (device_ != 0) SDL_CloseAudioDevice(device_);
  }
  SoundDevice(const SoundDevice&) = delete;
  SoundDevice& operator=(const SoundDevice&) = delete;

  // Opens the device for the plan's output; false with the reason on stderr.
  bool Open(const RenderPlan& plan) {
    player_ = plan.player.get();
    eight_bit_ = plan.eight_bit;
    SDL_AudioSpec want = {};
    want.freq = static_cast<int>(plan.rate);
    want.format = plan.eight_bit ? AUDIO_U8 : AUDIO_S16SYS;
    want.channels = plan.stereo ? 2 : 1;
    want.samples = kDeviceFrames;
    want.callback = Pull;
    want.userdata = this;
    SDL_AudioSpec have = {};
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
      std::fprintf(stderr, "tessaly-xm: the sound device could not be opened: %s\n",
                   SDL_GetError());
      return false;
    }
    frame_bytes_ = (plan.eight_bit ? 1u : 2u) * want.channels;
    return true;
  }
  // Stops the sound (the device keeps its place).
  void Pause() { SDL_PauseAudioDevice(device_, 1); }
  void Resume() { SDL_PauseAudioDevice(device_, 0); }
  // Holds the callback off while the player is changed.
  void Lock() { SDL_LockAudioDevice(device_); }
  void Unlock() { SDL_UnlockAudioDevice(device_); }
  // Waits (a few seconds at most) until the callback has rendered the player's last frame and
  // the device has had the time to play it out.
  void Drain(std::uint32_t rate) {
    for (int i = 0; i < 300; ++i) {
      tessaly_xm_position at{};
      Lock();
      tessaly_xm_player_position(player_, &at);
      const bool rendered = at.frame >= tessaly_xm_player_length(player_);
      Unlock();
      if (rendered) break;
      SDL_Delay(10);
    }
    SDL_Delay(2 * kDeviceFrames * 1000 / rate + 10);
  }

 private:
  static constexpr Uint16 kDeviceFrames = 1024;

  static void SDLCALL Pull(void* self, Uint8* stream, int length) {
    static_cast<SoundDevice*>(self)->Fill(stream, static_cast<std::size_t>(length));
  }
  void Fill(Uint8* stream, std::size_t length) {
    const std::size_t frames = length / frame_bytes_;
    const std::size_t done =
        eight_bit_
            ? tessaly_xm_render_u8(player_, stream, frames)
            : tessaly_xm_render_s16(player_, reinterpret_cast<std::int16_t*>(stream), frames);
    std::memset(stream + done * frame_bytes_, eight_bit_ ? 128 : 0, length - done * frame_bytes_);
  }

  SDL_AudioDeviceID device_ = 0;
  tessaly_xm_player* player_ = nullptr;
  bool eight_bit_ = false;
  std::size_t frame_bytes_ = 4;
};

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

  tessaly_xm_player* SongPlayer() const { return plan_.player.get(); }
  // (Re)starts the device at song frame `from`; the clock counts from there.
  void StartAt(std::uint64_t from);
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
  RenderPlan plan_;
  SoundDevice device_;             // after plan_: closed before the player goes
  std::uint32_t song_length_ = 0;  // order positions played
  std::uint64_t end_ = 0;          // the song frame where the song ends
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
  std::vector<OrderStart> orders_;  // on a terminal: where each order position starts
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

void PlaySession::StartAt(std::uint64_t from) {
  device_.Pause();
  device_.Lock();
  tessaly_xm_player_seek_frame(SongPlayer(), from);
  device_.Unlock();
  base_ = from;
  started_at_ = std::chrono::steady_clock::now();
  device_.Resume();
}

std::uint64_t PlaySession::Heard() const {
  if (paused_) return paused_at_;
  const std::chrono::duration<double> since = std::chrono::steady_clock::now() - started_at_;
  return base_ + static_cast<std::uint64_t>(since.count() * rate_);
}

void PlaySession::OpenView() {
  // On a terminal the pattern view, or with --quiet nothing but the keys.
  if (terminal_ && !o_.quiet)
    view_ = std::make_unique<PatternView>(plan_.module.get(), song_length_);
  if (!view_ && !o_.quiet) {
    std::printf("playing %s%s (\"%s\", %s profile), %s\n", place_.c_str(), path_.c_str(),
                plan_.name, o_.choice.profile.c_str(), terminal_ ? kPlayKeysHelp : "Ctrl-C stops");
    std::fflush(stdout);
  }
  if (terminal_ && !view_) raw_ = std::make_unique<RawTerminal>();
}

void PlaySession::Show(std::uint64_t heard) {
  unsigned order = 0;
  unsigned row = 0;
  // The device plays in real time from the start, while the render runs up to a buffer half
  // ahead: show the row that began before the frame being heard now.
  std::uint32_t levels[kViewChannels] = {};
  const bool row_known =
      tessaly_xm_player_row_at(SongPlayer(), heard, &order, &row, levels) == TESSALY_XM_OK;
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
                song_length_, row, FormatTime(heard / rate_).c_str(), duration_.c_str(), speed,
                paused_ ? "  paused" : "", mutes.c_str());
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
  tessaly_xm_player_mute(SongPlayer(), muted_);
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
  device_.Pause();
  device_.Lock();
  tessaly_xm_player_set_tempo_pitch(SongPlayer(), tempo_, pitch_);
  end_ = tessaly_xm_player_length(SongPlayer());
  orders_ = OrderStarts(SongPlayer());
  device_.Unlock();
  duration_ = FormatTime(end_ / rate_);
  return static_cast<std::uint64_t>(static_cast<double>(heard) * old_tempo / tempo_);
}

PlaySession::Move PlaySession::Pause(Key, int, std::uint64_t heard) {
  paused_ = !paused_;
  if (!paused_) return heard;
  paused_at_ = heard;
  device_.Pause();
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
                                 [&](const OrderStart& v) { return v.frame > heard; });
  return next != orders_.end() ? next->frame : end_;
}

// The start of the order playing, or of the one before when that start was just heard.
PlaySession::Move PlaySession::PreviousOrder(Key, int, std::uint64_t heard) {
  std::uint64_t target = 0;
  for (const OrderStart& v : orders_) {
    if (v.frame + rate_ / 2 < heard) target = v.frame;
  }
  return target;
}

int PlaySession::Run(Step* step) {
  *step = Step::kNext;
  if (const int r = PrepareRender(path_, o_, &plan_)) return r;
  if (!device_.Open(plan_)) return kExitFailed;
  tessaly_xm_played played{};
  tessaly_xm_module_played(plan_.module.get(), &played);
  song_length_ = played.song_length;
  end_ = plan_.start_frame + plan_.frames;
  rate_ = plan_.rate;
  muted_ = plan_.mute_mask;
  tessaly_xm_player_mute(SongPlayer(), muted_);
  StartAt(plan_.start_frame);
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);  // SDL would otherwise turn it into an event nobody reads
  terminal_ = isatty(STDOUT_FILENO) != 0 && isatty(STDIN_FILENO) != 0;
  OpenView();
  if (terminal_) {
    device_.Lock();
    orders_ = OrderStarts(SongPlayer());
    device_.Unlock();
  }
  duration_ = FormatTime(end_ / rate_);
  while (!g_interrupted) {
    const std::uint64_t heard = Heard();
    if (heard >= end_) {
      device_.Drain(plan_.rate);  // the song's last frames are heard too
      break;
    }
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
    StartAt(*target);
  }
  view_.reset();
  if (terminal_ && !o_.quiet) std::printf("\n");
  raw_.reset();
  device_.Pause();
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
  if (SDL_Init(SDL_INIT_AUDIO) != 0) {
    std::fprintf(stderr, "tessaly-xm: SDL could not start: %s\n", SDL_GetError());
    return kExitFailed;
  }
  // SDL ends with the playlist, whichever way it ends.
  struct SdlQuit {
    ~SdlQuit() { SDL_Quit(); }
  } sdl_quit;
  const RenderOptions& o = options;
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
