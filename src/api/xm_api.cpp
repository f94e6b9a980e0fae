// The C API (include/tessaly/xm.h) over the music engine.
//
// A tessaly_xm_module holds the engine's immutable Module, shared by every player made of it
// on any thread; a tessaly_xm_player holds one engine Player.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "api/xm_api_engine.h"
#include "music/load.h"
#include "music/module.h"
#include "music/playback.h"
#include "music/profile.h"
#include "music/profile_differences.h"
#include "music/render.h"
#include "music/song_scan.h"
#include "music/xm_facts.h"
#include "music/xm_format.h"
#include "tessaly/xm.h"

namespace {

// Seconds() divides by this same rate, so the subsong durations and loop times a module reports
// stay the same whatever rate its players later use.
constexpr unsigned kFactsRate = 44100;            // the rate the module's durations are read at
// Limit() and Load() turn this into frames: at 44100 Hz it is 1800 × 44100 = 79,380,000 frames, at
// 48000 Hz 86,400,000.
constexpr double kMaxSongSeconds = 30 * 60;       // a song that never ends stops here
// Used both as the configuration default and for the module's own facts player in Load().
constexpr std::uint32_t kDefaultVolumeScale = 7;  // as tessaly-xm renders
// OptionsFor() refuses any volume_scale above this; zero is not refused there.
constexpr std::uint32_t kMaxVolumeScale = 1024;
// The scratch buffer holds kChunkFrames × 2 samples, enough for a stereo chunk, so a float render
// of any length is converted in pieces of at most this many frames.
constexpr std::uint32_t kChunkFrames = 4096;  // float renders convert this many at a time
// end_frame takes this value when loops are forever, so `end_frame - frame` in FramesToRender()
// stays huge and never limits a render.
constexpr std::uint64_t kForever = UINT64_MAX;

// Every entry point may be given a null `error`, so filling it is skipped then; vsnprintf cuts an
// over-long message to the buffer and still ends it with a NUL.
void Fail(tessaly_xm_error* error, int code, const char* format, ...) {
  if (!error) return;
  error->code = code;
  va_list args;
  va_start(args, format);
  std::vsnprintf(error->message, sizeof error->message, format, args);
  va_end(args);
}

// Clears the message as well as the code, so a struct reused after a failure does not keep the old
// text.
void Succeed(tessaly_xm_error* error) {
  if (!error) return;
  error->code = TESSALY_XM_OK;
  error->message[0] = '\0';
}

// Only the tracker profile adds an engine flag; the intro profile contributes 0.
std::uint32_t ProfileOption(int profile) {
  return profile == TESSALY_XM_PROFILE_TRACKER ? PLAYER_TRACKER_PROFILE : 0;
}

// Loads `image` under the rules chosen, in the profile the options choose.
ModuleResult LoadEngineModule(const std::vector<std::uint8_t>& image, int rules,
                              std::uint32_t options) {
  // The cast holds because CopyImage() and ReadFile() refuse images above UINT32_MAX bytes.
  const auto size = static_cast<std::uint32_t>(image.size());
  // With profile rules the engine picks the load rules that belong to the profile in `options`.
  if (rules == TESSALY_XM_RULES_PROFILE) return LoadXmModule(image.data(), size, options);
  const LoadRules& chosen = rules == TESSALY_XM_RULES_INTRO ? intro_load_rules : tracker_load_rules;
  // Explicit intro or tracker rules are used with the translation taken from the load rules of the
  // profile that `options` selects, so rules and profile can be mixed.
  const LoadRules with_codes = WithTranslation(chosen, ProfileFor(options).load_rules.translation);
  return LoadXmModule(with_codes, image.data(), size, options);
}

// Any engine code not listed, PLAYER_NO_MEMORY included, is reported as TESSALY_XM_NO_MEMORY.
int CodeOf(std::uint32_t player_code) {
  switch (player_code) {
    case PLAYER_OK:
      return TESSALY_XM_OK;
    case PLAYER_NOT_XM:
      return TESSALY_XM_NOT_XM;
    case PLAYER_BAD_MODULE:
      return TESSALY_XM_BAD_MODULE;
    default:
      return TESSALY_XM_NO_MEMORY;
  }
}

}  // namespace

// Reference-counted: Load() returns it with one reference for the caller, each player retains one
// more, and the last release deletes it.
struct tessaly_xm_module {
  std::atomic<int> references{1};
  // Kept after loading because Load() reads it again for the tracker-profile differences and for
  // ReadXmFacts().
  std::vector<std::uint8_t> image;
  std::shared_ptr<const Module> engine;  // read by every player of the module
  int profile = TESSALY_XM_PROFILE_TRACKER;
  int rules = TESSALY_XM_RULES_PROFILE;
  // Filled by copying 21 bytes from the engine module's name in Load().
  char name[21] = {};
  XmFacts facts;
  std::vector<Subsong> subsongs;  // at kFactsRate, played once
  // Empty when the module is intro-profile and its tracker-profile reload fails.
  std::vector<std::string> intro_differences;
};

// Holds only the facts read from the image, with no engine module or player, so a file can be
// inspected even when it cannot be played.
struct tessaly_xm_file {
  XmFacts facts;
};

struct tessaly_xm_player {
  // Retained in tessaly_xm_player_create() and released in tessaly_xm_player_destroy().
  tessaly_xm_module* module = nullptr;
  tessaly_xm_player_config config{};
  std::unique_ptr<Player> engine;
  // Every seek, tune change and scan copies this into engine->song first, so each starts from the
  // same state.
  SongState loaded{};           // the replayer as the load left it (tempo and pitch set)
  std::vector<Subsong> tunes;   // at the player's rate, with `loops` repeats
  unsigned tune = 0;            // the tune playing
  int loops = 0;                // -1: forever
  std::uint64_t end_frame = 0;  // where the render ends; kForever
  // Never above end_frame: FramesToRender() caps renders at end_frame, and the other calls that
  // move it either clamp to end_frame or refuse frames at or past it.
  std::uint64_t frame = 0;      // the next frame rendered, from the tune's start
  // Stored with release and loaded with acquire, so position and row queries made from another
  // thread see the base only after the engine state behind it is set.
  std::atomic<std::uint64_t> timeline_base{0};  // the frame the engine's row timeline starts at
  // Together with seek_row, this is the row found by MoveTo(), reported by position until a frame
  // after timeline_base is rendered.
  unsigned seek_order = 0;                      // the row playing at timeline_base
  unsigned seek_row = 0;
  // Set by render and control calls; a render that returns 0 leaves the reason here.
  int last_code = TESSALY_XM_OK;
  // Sized on the first float render and reused after that.
  std::vector<std::int16_t> scratch;  // float renders: the 16-bit samples before conversion
};

namespace {

// Thirty minutes in the player's own frames, e.g. 1800 × 48000 = 86,400,000 at 48 kHz.
std::uint64_t Limit(const tessaly_xm_player* p) {
  return static_cast<std::uint64_t>(kMaxSongSeconds * p->config.rate);
}

// The tunes with `loops` repeats (none when forever: the end is then never reached).
void FindTunes(tessaly_xm_player* p) {
  // FindSubsongs() plays the song through the engine, so it must start from the state the load
  // left.
  p->engine->song = p->loaded;
  // Forever asks for no repeats; the repeated end found then is not used, since end_frame becomes
  // kForever.
  p->tunes =
      FindSubsongs(*p->engine, p->loops < 0 ? 0 : static_cast<std::uint32_t>(p->loops), Limit(p));
  // Expects p->tune to index the list just found; the tune index is set only by create (0) and
  // select_subsong.
  const Subsong& tune = p->tunes[p->tune];
  p->end_frame = p->loops < 0 ? kForever : tune.repeated.end_frame;
}

// Puts the render at `frame` of the current tune, as rendering up to it would, and notes which
// row plays there.
void MoveTo(tessaly_xm_player* p, std::uint64_t frame) {
  // Both the scan and the render start at the order where the current tune begins.
  const std::uint8_t start = p->tunes[p->tune].order;
  Player& engine = *p->engine;
  // The scan plays the song forward, so the loaded state is put back before it and again before
  // rendering.
  engine.song = p->loaded;
  p->seek_order = start;
  p->seek_row = 0;
  // Scanning to frame + 1 keeps a row that starts exactly at `frame` within the scan; each visit
  // overwrites the last, so the row playing at `frame` is what remains.
  ScanRows(
      engine, frame + 1,
      [&](const RowVisit& v) {
        p->seek_order = v.order;
        p->seek_row = v.row;
        // Returning true keeps the scan going to its limit.
        return true;
      },
      start);
  engine.song = p->loaded;
  // The render restarts from the tune's first order and plays silently up to `frame`, so the
  // engine state matches having rendered everything before it.
  StartRenderAt(engine, start);
  SkipFrames(engine, frame);
  p->frame = frame;
  // Stored last, after the engine is in place, so a reader that sees the new base also sees the
  // state behind it.
  p->timeline_base.store(frame, std::memory_order_release);
}

// The frames a render call may write, with the format checked.
std::uint32_t FramesToRender(tessaly_xm_player* p, int format, const void* out, size_t frames) {
  // A null player returns 0 without any code, since there is nowhere to record one.
  if (!p) return 0;
  // A null buffer is accepted when no frames are asked for.
  if (!out && frames > 0) {
    p->last_code = TESSALY_XM_INVALID_ARGUMENT;
    return 0;
  }
  // Each render call must match the format the player was made with; s16 output cannot be read
  // through the float call, or the other way round.
  if (p->config.format != format) {
    p->last_code = TESSALY_XM_WRONG_FORMAT;
    return 0;
  }
  p->last_code = TESSALY_XM_OK;
  // E.g. end_frame 1000 and frame 900 leave 100, so a request for 4096 frames renders 100; at the
  // end it is 0.
  const std::uint64_t left = p->end_frame - p->frame;
  // Capping at 1 << 20 = 1,048,576 frames keeps the count inside the engine's 32-bit frame count.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>({frames, left, 1u << 20}));
}

// `out` must hold frames × channels samples in the configured format; the player's frame advances
// by what was rendered.
void Render(tessaly_xm_player* p, void* out, std::uint32_t frames) {
  RenderFrames(*p->engine, out, frames);
  p->frame += frames;
}

bool ReadFile(const char* path, std::vector<std::uint8_t>* bytes, tessaly_xm_error* error) {
  struct stat st {};
  // stat() comes first so that a folder gets its own message rather than whatever reading one
  // would give.
  if (stat(path, &st) != 0) {
    Fail(error, TESSALY_XM_CANNOT_READ, "cannot read %s: %s", path, std::strerror(errno));
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    Fail(error, TESSALY_XM_CANNOT_READ, "cannot read %s: it is a folder, not a module", path);
    return false;
  }
  // The file is closed by fclose on every return path.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(path, "rb"), std::fclose);
  if (!in) {
    Fail(error, TESSALY_XM_CANNOT_READ, "cannot read %s: %s", path, std::strerror(errno));
    return false;
  }
  std::uint8_t block[65536];
  for (;;) {
    // Reads 64 KiB at a time and appends each block; the vector's growth may throw bad_alloc,
    // which ReadImage() catches.
    const std::size_t n = std::fread(block, 1, sizeof block, in.get());
    bytes->insert(bytes->end(), block, block + n);
    // Keeps the image within the 32-bit size that LoadEngineModule() and ReadXmFacts() cast it to.
    if (bytes->size() > UINT32_MAX) {
      Fail(error, TESSALY_XM_CANNOT_READ, "%s: refused: file too large", path);
      return false;
    }
    // A short block means end of file or an error; ferror() below tells the two apart.
    if (n < sizeof block) break;
  }
  if (std::ferror(in.get())) {
    Fail(error, TESSALY_XM_CANNOT_READ, "cannot read %s: %s", path, std::strerror(errno));
    return false;
  }
  return true;
}

// Loads the module's image for its players, and learns its tunes on a player of its own.
tessaly_xm_module* Load(std::vector<std::uint8_t> image, int profile, int rules, const char* what,
                        tessaly_xm_error* error) {
  // Both settings are checked before anything is allocated.
  if (profile != TESSALY_XM_PROFILE_TRACKER && profile != TESSALY_XM_PROFILE_INTRO) {
    Fail(error, TESSALY_XM_INVALID_ARGUMENT, "profile %d is neither tracker (0) nor intro (1)",
         profile);
    return nullptr;
  }
  if (rules < TESSALY_XM_RULES_PROFILE || rules > TESSALY_XM_RULES_TRACKER) {
    Fail(error, TESSALY_XM_INVALID_ARGUMENT,
         "rules %d are not profile (0), intro (1) or tracker (2)", rules);
    return nullptr;
  }
  // The nothrow new turns a failed allocation into NO_MEMORY rather than an exception leaving the
  // C API.
  std::unique_ptr<tessaly_xm_module> module(new (std::nothrow) tessaly_xm_module);
  if (!module) {
    Fail(error, TESSALY_XM_NO_MEMORY, "%s: out of memory", what);
    return nullptr;
  }
  module->image = std::move(image);
  module->profile = profile;
  module->rules = rules;
  // The module's own load always asks for 16-bit output, plus the tracker flag for the tracker
  // profile.
  ModuleResult result =
      LoadEngineModule(module->image, rules, PLAYER_16BIT | ProfileOption(profile));
  // Starts as NO_MEMORY with no player, and is replaced only if the load succeeded.
  PlayerResult facts_player{PLAYER_NO_MEMORY, nullptr, ""};
  if (result.code == PLAYER_OK) {
    // The facts player runs at kFactsRate; its failure code and refusal are copied into `result`
    // so one error path below reports either failure.
    facts_player = CreatePlayer(result.module, kFactsRate, PLAYER_16BIT | ProfileOption(profile),
                                kDefaultVolumeScale);
    result.code = facts_player.code;
    result.refusal = facts_player.refusal;
  }
  if (result.code != PLAYER_OK) {
    const int code = CodeOf(result.code);
    // Out of memory gets a plain message; other refusals carry the engine's reason text.
    if (code == TESSALY_XM_NO_MEMORY) {
      Fail(error, code, "%s: out of memory", what);
    } else {
      Fail(error, code, "%s: refused: %s", what, result.refusal.c_str());
    }
    return nullptr;
  }
  // The engine module is attached only after both the load and the facts player succeeded.
  module->engine = result.module;
  std::memcpy(module->name, module->engine->name, sizeof module->name);
  // The tunes are found with no repeats and a 79,380,000-frame limit; the facts player is
  // discarded when Load() returns.
  module->subsongs = FindSubsongs(*facts_player.player, 0,
                                  static_cast<std::uint64_t>(kMaxSongSeconds * kFactsRate));
  // The differences come from the tracker profile's view of the module.
  if (profile == TESSALY_XM_PROFILE_TRACKER) {
    // A tracker-profile module already is the tracker view.
    module->intro_differences = IntroDifferences(*module->engine);
  } else {
    // An intro-profile module is loaded once more under the tracker profile just to compute the
    // differences; a failure here leaves the list empty and does not fail the load.
    const ModuleResult tracker =
        LoadEngineModule(module->image, rules, PLAYER_16BIT | PLAYER_TRACKER_PROFILE);
    if (tracker.code == PLAYER_OK) module->intro_differences = IntroDifferences(*tracker.module);
  }
  // Its result is not checked here: the engine has already accepted the image.
  ReadXmFacts(module->image.data(), static_cast<std::uint32_t>(module->image.size()),
              &module->facts);
  Succeed(error);
  return module.release();
}

// E.g. 88,200 frames are 2.0 seconds.
double Seconds(std::uint64_t frames) {
  return static_cast<double>(frames) / kFactsRate;
}

// The player options the configuration chooses, or false with the reason.
bool OptionsFor(int profile, const tessaly_xm_player_config& c, std::uint32_t* options,
                tessaly_xm_error* error) {
  const bool tracker = profile == TESSALY_XM_PROFILE_TRACKER;
  // The checks run in order and the first one that fails is reported.
  if (c.rate < 8000 || c.rate > 192000) {
    Fail(error, TESSALY_XM_INVALID_ARGUMENT, "rate %u Hz is outside 8000 to 192000", c.rate);
    return false;
  }
  if (c.channels != 1 && c.channels != 2) {
    Fail(error, TESSALY_XM_INVALID_ARGUMENT, "channels %u: 1 (mono) or 2 (stereo)", c.channels);
    return false;
  }
  if (c.format < TESSALY_XM_FORMAT_S16 || c.format > TESSALY_XM_FORMAT_U8) {
    Fail(error, TESSALY_XM_INVALID_ARGUMENT, "format %d is not s16 (0), float (1) or u8 (2)",
         c.format);
    return false;
  }
  if (c.interpolation < TESSALY_XM_INTERPOLATION_DEFAULT ||
      c.interpolation > TESSALY_XM_INTERPOLATION_SINC16) {
    Fail(error, TESSALY_XM_INVALID_ARGUMENT, "interpolation %d is not one of 0 to 6",
         c.interpolation);
    return false;
  }
  if (c.ramping < TESSALY_XM_RAMPING_DEFAULT || c.ramping > TESSALY_XM_RAMPING_ON) {
    Fail(error, TESSALY_XM_INVALID_ARGUMENT, "ramping %d is not default (0), off (1) or on (2)",
         c.ramping);
    return false;
  }
  // Under the intro profile only interpolation values below cubic are accepted.
  if (!tracker && c.interpolation >= TESSALY_XM_INTERPOLATION_CUBIC) {
    Fail(error, TESSALY_XM_INVALID_ARGUMENT,
         "cubic and sinc interpolation need the tracker profile");
    return false;
  }
  // The intro profile never ramps: explicit ramping on is refused, and default or off give no
  // ramping below.
  if (!tracker && c.ramping == TESSALY_XM_RAMPING_ON) {
    Fail(error, TESSALY_XM_INVALID_ARGUMENT, "volume ramping needs the tracker profile");
    return false;
  }
  if (c.volume_scale > kMaxVolumeScale) {
    Fail(error, TESSALY_XM_INVALID_ARGUMENT, "volume scale %u is above %u", c.volume_scale,
         kMaxVolumeScale);
    return false;
  }
  // Written as negated ranges so that NaN fails both tests and is refused.
  if (!(c.tempo >= 0.25 && c.tempo <= 4) || !(c.pitch >= 0.25 && c.pitch <= 4)) {
    Fail(error, TESSALY_XM_INVALID_ARGUMENT, "tempo %g and pitch %g must lie in 0.25 to 4", c.tempo,
         c.pitch);
    return false;
  }
  int mode = c.interpolation;
  // Default resolves per profile, linear for tracker and mixed for intro, before the table lookup.
  if (mode == TESSALY_XM_INTERPOLATION_DEFAULT) {
    mode = tracker ? TESSALY_XM_INTERPOLATION_LINEAR : TESSALY_XM_INTERPOLATION_MIXED;
  }
  // Indexed by the interpolation value 0 to 6, which the checks above keep in range; the entries
  // that are 0 add no interpolation flag.
  static constexpr std::uint32_t kModes[] = {0,
                                             0,
                                             PLAYER_NEAREST_INTERPOLATION,
                                             PLAYER_LINEAR_INTERPOLATION,
                                             PLAYER_CUBIC_INTERPOLATION,
                                             PLAYER_SINC8_INTERPOLATION,
                                             PLAYER_SINC16_INTERPOLATION};
  // For the tracker profile both default and on enable ramping.
  const bool ramp = tracker && c.ramping != TESSALY_XM_RAMPING_OFF;
  *options = ProfileOption(profile) | kModes[mode] | (ramp ? PLAYER_VOLUME_RAMPING : 0) |
             (c.channels == 2 ? PLAYER_STEREO : 0) |
             (c.format == TESSALY_XM_FORMAT_U8 ? 0 : PLAYER_16BIT);
  return true;
}

// The song at `tempo` times its speed and `pitch` times its notes' pitches: the voices step
// as if the output ran at rate / pitch; the ticks are stretched back by pitch and shortened by
// tempo.
void SetTempoAndPitch(SongState& song, std::uint32_t rate, double tempo, double pitch) {
  // E.g. rate 44100 at pitch 2 gives 22050, so voices step twice as far per output frame, an
  // octave up.
  const auto mixing = static_cast<std::uint32_t>(std::lround(rate / pitch));
  song.mixing_rate = mixing;
  // Integer division: at 22050 and bpm 125, 22050 × 5 / 250 gives 441 samples per tick.
  song.samples_per_tick = mixing * 5 / (2 * song.bpm);
  // A 16.16 factor: at pitch 2 and tempo 1 it is 65536 × 44100 / 22050 = 131072 (2.0), stretching
  // ticks back to their normal length; at tempo 2 and pitch 1 it is 32768 (0.5).
  const double scale = 65536.0 * rate / mixing / tempo;
  // The unchanged case stores 0 rather than 65536.
  song.tick_scale =
      tempo == 1.0 && pitch == 1.0 ? 0 : static_cast<std::uint32_t>(std::lround(scale));
}

// The caller's `size` bytes at `data` copied into `image`; false, with `error` filled in, for a
// null pointer, more bytes than a module may have, or too little memory.
bool CopyImage(const void* data, size_t size, std::vector<std::uint8_t>* image,
               tessaly_xm_error* error) {
  // A null pointer with size 0 is accepted and gives an empty image.
  if (!data && size > 0) {
    Fail(error, TESSALY_XM_INVALID_ARGUMENT, "no data given (a null pointer of %zu bytes)", size);
    return false;
  }
  // Checked before copying, so an oversized request is refused without trying to allocate it.
  if (size > UINT32_MAX) {
    Fail(error, TESSALY_XM_INVALID_ARGUMENT, "%zu bytes: too large for a module", size);
    return false;
  }
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // A failed allocation throws bad_alloc, which is reported as NO_MEMORY instead of leaving the C
  // API.
  try {
    image->assign(bytes, bytes + size);
  } catch (const std::bad_alloc&) {
    Fail(error, TESSALY_XM_NO_MEMORY, "out of memory for %zu bytes", size);
    return false;
  }
  return true;
}

// The file at `path` read into `image`; false, with `error` filled in, for no path, a file that
// cannot be read, or too little memory.
bool ReadImage(const char* path, std::vector<std::uint8_t>* image, tessaly_xm_error* error) {
  // A null path is refused before ReadFile() builds a message with it.
  if (!path) {
    Fail(error, TESSALY_XM_INVALID_ARGUMENT, "no path given");
    return false;
  }
  try {
    return ReadFile(path, image, error);
  } catch (const std::bad_alloc&) {
    Fail(error, TESSALY_XM_NO_MEMORY, "%s: out of memory", path);
    return false;
  }
}

// Patterns that were not read report 0 rows.
unsigned StoredRows(const XmFacts& f, unsigned pattern) {
  return pattern < f.patterns.size() ? f.patterns[pattern].rows : 0;
}

// A cell as the file stores it (a cell past the stored data is empty).
int StoredCell(const XmFacts& f, unsigned pattern, unsigned row, unsigned channel,
               tessaly_xm_cell* out) {
  *out = tessaly_xm_cell{};
  // `out` is already zeroed, so a miss also leaves an empty cell.
  if (pattern >= f.patterns.size() || row >= f.patterns[pattern].rows || channel >= f.channels) {
    return TESSALY_XM_NOT_FOUND;
  }
  // Cells are stored row by row: with 8 channels, row 3, channel 2 is index 3 × 8 + 2 = 26.
  const std::size_t index = static_cast<std::size_t>(row) * f.channels + channel;
  const std::vector<XmCell>& cells = f.patterns[pattern].cells;
  // A pattern may hold fewer cells than rows × channels; the missing ones read as empty and still
  // return OK.
  if (index < cells.size()) {
    const XmCell& c = cells[index];
    *out = {c.note, c.instrument, c.volume, c.effect, c.param};
  }
  return TESSALY_XM_OK;
}

}  // namespace

extern "C" {

// Any of the three pointers may be null and is then skipped.
void tessaly_xm_version(int* major, int* minor, int* patch) {
  if (major) *major = TESSALY_XM_VERSION_MAJOR;
  if (minor) *minor = TESSALY_XM_VERSION_MINOR;
  if (patch) *patch = TESSALY_XM_VERSION_PATCH;
}

const char* tessaly_xm_version_string(void) {
  return TESSALY_XM_VERSION_STRING;
}

const char* tessaly_xm_code_name(int code) {
  // Indexed by the code's numeric value, so the order here must follow the codes from 0
  // (TESSALY_XM_OK) to 8 (TESSALY_XM_WRONG_FORMAT).
  static const char* const kNames[] = {
      "TESSALY_XM_OK",         "TESSALY_XM_INVALID_ARGUMENT", "TESSALY_XM_NOT_XM",
      "TESSALY_XM_BAD_MODULE", "TESSALY_XM_NO_MEMORY",        "TESSALY_XM_CANNOT_READ",
      "TESSALY_XM_BUSY",       "TESSALY_XM_NOT_FOUND",        "TESSALY_XM_WRONG_FORMAT"};
  // Negative and unlisted codes give "unknown" rather than reading past the table.
  if (code < 0 || code >= static_cast<int>(sizeof kNames / sizeof kNames[0])) return "unknown";
  return kNames[code];
}

tessaly_xm_module* tessaly_xm_load_memory(const void* data, size_t size, int profile, int rules,
                                          tessaly_xm_error* error) {
  std::vector<std::uint8_t> image;
  if (!CopyImage(data, size, &image, error)) return nullptr;
  // Error messages name the image "module", since it has no path.
  return Load(std::move(image), profile, rules, "module", error);
}

tessaly_xm_module* tessaly_xm_load_file(const char* path, int profile, int rules,
                                        tessaly_xm_error* error) {
  std::vector<std::uint8_t> image;
  if (!ReadImage(path, &image, error)) return nullptr;
  // The path is used as the name in error messages.
  return Load(std::move(image), profile, rules, path, error);
}

tessaly_xm_module* tessaly_xm_module_retain(tessaly_xm_module* module) {
  // A caller can only retain a module it already holds, so the count cannot reach zero meanwhile
  // and relaxed ordering is enough.
  if (module) module->references.fetch_add(1, std::memory_order_relaxed);
  return module;
}

void tessaly_xm_module_release(tessaly_xm_module* module) {
  // acq_rel ensures the thread that drops the last reference sees every other thread's writes
  // before it deletes the module.
  if (module && module->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete module;
}

const char* tessaly_xm_module_name(const tessaly_xm_module* module) {
  // The pointer stays valid while the module lives.
  return module ? module->name : nullptr;
}

const char* tessaly_xm_module_tracker(const tessaly_xm_module* module) {
  return module ? module->facts.tracker.c_str() : nullptr;
}

int tessaly_xm_module_profile(const tessaly_xm_module* module) {
  // Null gives -1, which is neither profile.
  return module ? module->profile : -1;
}

unsigned tessaly_xm_module_channels(const tessaly_xm_module* module) {
  return module ? module->facts.channels : 0;
}

unsigned tessaly_xm_module_song_length(const tessaly_xm_module* module) {
  return module ? static_cast<unsigned>(module->facts.orders.size()) : 0;
}

unsigned tessaly_xm_module_patterns(const tessaly_xm_module* module) {
  return module ? static_cast<unsigned>(module->facts.patterns.size()) : 0;
}

unsigned tessaly_xm_module_instruments(const tessaly_xm_module* module) {
  return module ? static_cast<unsigned>(module->facts.instruments.size()) : 0;
}

unsigned tessaly_xm_module_restart(const tessaly_xm_module* module) {
  return module ? module->facts.restart : 0;
}

unsigned tessaly_xm_module_speed(const tessaly_xm_module* module) {
  return module ? module->facts.speed : 0;
}

unsigned tessaly_xm_module_bpm(const tessaly_xm_module* module) {
  return module ? module->facts.bpm : 0;
}

unsigned tessaly_xm_module_format_version(const tessaly_xm_module* module) {
  return module ? module->facts.version : 0;
}

int tessaly_xm_module_linear_frequencies(const tessaly_xm_module* module) {
  // Bit 0 of the stored flags.
  return module ? (module->facts.flags & 1) : 0;
}

int tessaly_xm_module_order(const tessaly_xm_module* module, unsigned order) {
  // Null or an order past the stored list gives -1.
  if (!module || order >= module->facts.orders.size()) return -1;
  return module->facts.orders[order];
}

const char* tessaly_xm_instrument_name(const tessaly_xm_module* module, unsigned instrument) {
  if (!module || instrument >= module->facts.instruments.size()) return nullptr;
  return module->facts.instruments[instrument].name.c_str();
}

unsigned tessaly_xm_instrument_samples(const tessaly_xm_module* module, unsigned instrument) {
  if (!module || instrument >= module->facts.instruments.size()) return 0;
  return static_cast<unsigned>(module->facts.instruments[instrument].samples.size());
}

const char* tessaly_xm_sample_name(const tessaly_xm_module* module, unsigned instrument,
                                   unsigned sample) {
  if (!module || instrument >= module->facts.instruments.size()) return nullptr;
  const auto& samples = module->facts.instruments[instrument].samples;
  // An instrument in range but a sample past its list also gives null.
  return sample < samples.size() ? samples[sample].name.c_str() : nullptr;
}

unsigned tessaly_xm_module_intro_differences(const tessaly_xm_module* module) {
  return module ? static_cast<unsigned>(module->intro_differences.size()) : 0;
}

const char* tessaly_xm_module_intro_difference(const tessaly_xm_module* module, unsigned index) {
  if (!module || index >= module->intro_differences.size()) return nullptr;
  return module->intro_differences[index].c_str();
}

unsigned tessaly_xm_module_subsongs(const tessaly_xm_module* module) {
  return module ? static_cast<unsigned>(module->subsongs.size()) : 0;
}

int tessaly_xm_module_subsong(const tessaly_xm_module* module, unsigned index,
                              tessaly_xm_subsong* out) {
  // Null arguments are INVALID_ARGUMENT and a subsong index past the list is NOT_FOUND, so callers
  // can tell them apart.
  if (!module || !out) return TESSALY_XM_INVALID_ARGUMENT;
  if (index >= module->subsongs.size()) return TESSALY_XM_NOT_FOUND;
  const Subsong& s = module->subsongs[index];
  out->start_order = s.order;
  // Durations come from the single play found at kFactsRate, not from any player's rate or
  // repeats.
  out->duration = Seconds(s.once.end_frame);
  out->ends = s.once.ends;
  out->joins = s.joins;
  out->loop_order = s.once.loop_order;
  out->loop_row = s.once.loop_row;
  out->loop_seconds = Seconds(s.once.loop_frame);
  return TESSALY_XM_OK;
}

unsigned tessaly_xm_pattern_rows(const tessaly_xm_module* module, unsigned pattern) {
  return module ? StoredRows(module->facts, pattern) : 0;
}

int tessaly_xm_pattern_cell(const tessaly_xm_module* module, unsigned pattern, unsigned row,
                            unsigned channel, tessaly_xm_cell* out) {
  if (!module || !out) return TESSALY_XM_INVALID_ARGUMENT;
  // Shares StoredCell() with the file API, so both read the same stored cells.
  return StoredCell(module->facts, pattern, row, channel, out);
}

void tessaly_xm_player_config_init(tessaly_xm_player_config* config) {
  if (!config) return;
  *config = tessaly_xm_player_config{};
  config->rate = 44100;
  config->channels = 2;
  config->format = TESSALY_XM_FORMAT_S16;
  config->interpolation = TESSALY_XM_INTERPOLATION_DEFAULT;
  config->ramping = TESSALY_XM_RAMPING_DEFAULT;
  config->volume_scale = kDefaultVolumeScale;
  config->tempo = 1;
  config->pitch = 1;
}

tessaly_xm_player* tessaly_xm_player_create(tessaly_xm_module* module,
                                            const tessaly_xm_player_config* config,
                                            tessaly_xm_error* error) {
  if (!module || !config) {
    // When both are missing the message names the module.
    Fail(error, TESSALY_XM_INVALID_ARGUMENT, "no %s given", module ? "configuration" : "module");
    return nullptr;
  }
  std::uint32_t options = 0;
  // The configuration is checked before anything is allocated.
  if (!OptionsFor(module->profile, *config, &options, error)) return nullptr;
  std::unique_ptr<tessaly_xm_player> p(new (std::nothrow) tessaly_xm_player);
  if (!p) {
    Fail(error, TESSALY_XM_NO_MEMORY, "out of memory");
    return nullptr;
  }
  // The player shares the module's immutable engine module.
  PlayerResult made = CreatePlayer(module->engine, config->rate, options, config->volume_scale);
  if (made.code != PLAYER_OK) {
    Fail(error, CodeOf(made.code), "the player could not be set up: %s",
         made.code == PLAYER_NO_MEMORY ? "out of memory" : made.refusal.c_str());
    return nullptr;
  }
  p->engine = std::move(made.player);
  // Applied before `loaded` is copied, so every later reset from `loaded` keeps the tempo and
  // pitch.
  SetTempoAndPitch(p->engine->song, config->rate, config->tempo, config->pitch);
  // The module is retained only after every step that can fail, so no failure path leaves an extra
  // reference.
  p->module = tessaly_xm_module_retain(module);
  p->config = *config;
  p->loaded = p->engine->song;
  // New players start on tune 0 with no repeats, so end_frame is one play of the first tune.
  FindTunes(p.get());
  // Sets the render, the row and timeline_base at frame 0.
  MoveTo(p.get(), 0);
  Succeed(error);
  return p.release();
}

void tessaly_xm_player_destroy(tessaly_xm_player* player) {
  if (!player) return;
  // This may delete the module if the player held its last reference.
  tessaly_xm_module_release(player->module);
  delete player;
}

size_t tessaly_xm_render_s16(tessaly_xm_player* player, int16_t* out, size_t frames) {
  // Returns 0 both at the end of the tune and on a bad call; last_code tells them apart.
  const std::uint32_t n = FramesToRender(player, TESSALY_XM_FORMAT_S16, out, frames);
  if (n > 0) Render(player, out, n);
  return n;
}

size_t tessaly_xm_render_u8(tessaly_xm_player* player, uint8_t* out, size_t frames) {
  const std::uint32_t n = FramesToRender(player, TESSALY_XM_FORMAT_U8, out, frames);
  if (n > 0) Render(player, out, n);
  return n;
}

size_t tessaly_xm_render_float(tessaly_xm_player* player, float* out, size_t frames) {
  const std::uint32_t n = FramesToRender(player, TESSALY_XM_FORMAT_FLOAT, out, frames);
  // Read only when n > 0, since a zero return may come from a null player.
  const std::uint32_t channels = n > 0 ? player->config.channels : 0;
  // 4096 × 2 = 8192 samples, enough for a full stereo chunk.
  if (n > 0 && player->scratch.empty()) player->scratch.resize(kChunkFrames * 2);
  for (std::uint32_t done = 0; done < n;) {
    // E.g. n = 10000 renders chunks of 4096, 4096 and 1808 frames.
    const std::uint32_t count = std::min(n - done, kChunkFrames);
    Render(player, player->scratch.data(), count);
    for (std::uint32_t i = 0; i < count * channels; ++i) {
      // Dividing by 32768 maps -32768 to -1.0 and 32767 to just under 1.0.
      out[done * channels + i] = player->scratch[i] / 32768.0f;
    }
    done += count;
  }
  return n;
}

int tessaly_xm_player_last_code(const tessaly_xm_player* player) {
  // A null player reports INVALID_ARGUMENT.
  return player ? player->last_code : TESSALY_XM_INVALID_ARGUMENT;
}

int tessaly_xm_player_set_loops(tessaly_xm_player* player, int loops) {
  // -1 means forever; anything lower is refused.
  if (!player || loops < -1) {
    if (player) player->last_code = TESSALY_XM_INVALID_ARGUMENT;
    return TESSALY_XM_INVALID_ARGUMENT;
  }
  // The position is kept across the change but clamped to the new end, e.g. frame 5000 becomes
  // 4000 when fewer repeats end the tune at 4000.
  const std::uint64_t at = player->frame;
  player->loops = loops;
  FindTunes(player);
  MoveTo(player, std::min(at, player->end_frame));
  return player->last_code = TESSALY_XM_OK;
}

int tessaly_xm_player_select_subsong(tessaly_xm_player* player, unsigned index) {
  if (!player) return TESSALY_XM_INVALID_ARGUMENT;
  // The index is checked against the current tune list.
  if (index >= player->tunes.size()) return player->last_code = TESSALY_XM_NOT_FOUND;
  player->tune = index;
  FindTunes(player);
  // A newly selected tune always starts at its beginning.
  MoveTo(player, 0);
  return player->last_code = TESSALY_XM_OK;
}

int tessaly_xm_player_position(const tessaly_xm_player* player, tessaly_xm_position* out) {
  if (!player || !out) return TESSALY_XM_INVALID_ARGUMENT;
  // Acquire pairs with the release stores in MoveTo() and play_from.
  const std::uint64_t base = player->timeline_base.load(std::memory_order_acquire);
  out->order = player->seek_order;
  out->row = player->seek_row;
  out->frame = player->frame;
  out->seconds = static_cast<double>(player->frame) / player->config.rate;
  // The row of the next frame is known once a frame of it is rendered; else the last one's.
  unsigned order = 0;
  unsigned row = 0;
  // Needs at least one frame rendered since the base; frame - 1 - base is that last frame's offset
  // on the engine's row timeline.
  if (player->frame > base && RowAtFrame(*player->engine, player->frame - 1 - base, &order, &row)) {
    out->order = order;
    out->row = row;
  }
  return TESSALY_XM_OK;
}

uint64_t tessaly_xm_player_length(const tessaly_xm_player* player) {
  // With loops forever this is UINT64_MAX.
  return player ? player->end_frame : 0;
}

int tessaly_xm_player_seek_seconds(tessaly_xm_player* player, double seconds) {
  // Written negated so that NaN is refused along with negative values.
  if (!player || !(seconds >= 0)) {
    if (player) player->last_code = TESSALY_XM_INVALID_ARGUMENT;
    return TESSALY_XM_INVALID_ARGUMENT;
  }
  // Adding 0.5 before truncation rounds to the nearest frame: 0.00001 s at 44100 Hz is 0.441 + 0.5
  // = 0.941, giving frame 0.
  const double frame = seconds * player->config.rate + 0.5;
  // A target at or past the end is NOT_FOUND and leaves the position unchanged.
  if (frame >= static_cast<double>(player->end_frame)) {
    return player->last_code = TESSALY_XM_NOT_FOUND;
  }
  MoveTo(player, static_cast<std::uint64_t>(frame));
  return player->last_code = TESSALY_XM_OK;
}

int tessaly_xm_player_seek_frame(tessaly_xm_player* player, uint64_t frame) {
  if (!player) return TESSALY_XM_INVALID_ARGUMENT;
  // The end itself is not a valid target; with loops forever any frame below UINT64_MAX is
  // accepted.
  if (frame >= player->end_frame) return player->last_code = TESSALY_XM_NOT_FOUND;
  MoveTo(player, frame);
  return player->last_code = TESSALY_XM_OK;
}

int tessaly_xm_player_set_tempo_pitch(tessaly_xm_player* player, double tempo, double pitch) {
  if (!player) return TESSALY_XM_INVALID_ARGUMENT;
  if (!(tempo >= 0.25 && tempo <= 4) || !(pitch >= 0.25 && pitch <= 4)) {
    return player->last_code = TESSALY_XM_INVALID_ARGUMENT;
  }
  // Keeps the same point of the song: frame 44100 at tempo 1 becomes 22050 at tempo 2, since that
  // part now plays twice as fast.
  const double share = static_cast<double>(player->frame) * player->config.tempo / tempo;
  player->config.tempo = tempo;
  player->config.pitch = pitch;
  // The change goes into `loaded`; FindTunes() and MoveTo() copy it into the engine.
  SetTempoAndPitch(player->loaded, player->config.rate, tempo, pitch);
  // Tune lengths change with tempo, so the tunes and end_frame are found again.
  FindTunes(player);
  const auto at = static_cast<std::uint64_t>(share);
  MoveTo(player, std::min(at, player->end_frame));
  return player->last_code = TESSALY_XM_OK;
}

int tessaly_xm_player_seek_order(tessaly_xm_player* player, unsigned order, unsigned row) {
  if (!player) return TESSALY_XM_INVALID_ARGUMENT;
  // With loops forever end_frame is UINT64_MAX, so the thirty-minute limit bounds the scan.
  const std::uint64_t limit = std::min(player->end_frame, Limit(player));
  std::uint64_t target = 0;
  bool found = false;
  player->engine->song = player->loaded;
  ScanRows(
      *player->engine, limit,
      [&](const RowVisit& v) {
        // Returning false stops the scan at the first visit of the requested row.
        if (v.order != order || v.row != row) return true;
        target = v.frame;
        found = true;
        return false;
      },
      player->tunes[player->tune].order);
  if (!found) {
    // The scan disturbed the engine, so the render is rebuilt at the frame it had reached.
    MoveTo(player, player->frame);
    return player->last_code = TESSALY_XM_NOT_FOUND;
  }
  MoveTo(player, target);
  return player->last_code = TESSALY_XM_OK;
}

void tessaly_xm_player_mute(tessaly_xm_player* player, uint32_t mask) {
  if (!player) return;
  SetMutedChannels(*player->engine, mask);
}

void tessaly_xm_player_solo(tessaly_xm_player* player, uint32_t mask) {
  // Inverting the mask mutes every channel outside it.
  tessaly_xm_player_mute(player, ~mask);
}

int tessaly_xm_player_row_at(const tessaly_xm_player* player, uint64_t frame, unsigned* order,
                             unsigned* row, uint32_t* levels) {
  if (!player || !order || !row) return TESSALY_XM_INVALID_ARGUMENT;
  const std::uint64_t base = player->timeline_base.load(std::memory_order_acquire);
  // `frame` counts from the tune's start; frames before the base are NOT_FOUND.
  if (frame < base || !RowAndLevelsAtFrame(*player->engine, frame - base, order, row, levels)) {
    return TESSALY_XM_NOT_FOUND;
  }
  return TESSALY_XM_OK;
}

int tessaly_xm_player_play_from(tessaly_xm_player* player, unsigned order, uint64_t frame) {
  if (!player) return TESSALY_XM_INVALID_ARGUMENT;
  // Checked against the engine module's song length, which may differ from the stored order list.
  if (order >= player->module->engine->song_length) {
    return player->last_code = TESSALY_XM_NOT_FOUND;
  }
  // The tune is set to play forever, so end_frame becomes kForever after FindTunes().
  player->loops = -1;
  FindTunes(player);
  Player& engine = *player->engine;
  engine.song = player->loaded;
  StartRenderAt(engine, static_cast<std::uint8_t>(order));
  // `frame` counts from the start of `order` here, not from the tune's start, and also becomes the
  // player's frame and the timeline base.
  if (frame != 0) SkipFrames(engine, frame);
  player->frame = frame;
  player->seek_order = order;
  // No scan is made, so the reported row is row 0 of `order` until rendered frames give the real
  // one.
  player->seek_row = 0;
  player->timeline_base.store(frame, std::memory_order_release);
  return player->last_code = TESSALY_XM_OK;
}

int tessaly_xm_module_played(const tessaly_xm_module* module, tessaly_xm_played* out) {
  if (!module || !out) return TESSALY_XM_INVALID_ARGUMENT;
  const Module& m = *module->engine;
  // These are the engine's values after loading, which may differ from the stored ones the facts
  // give.
  out->song_length = m.song_length;
  out->restart = m.restart_position;
  out->instruments = m.instrument_count;
  out->samples = m.sample_count;
  out->speed = m.default_speed;
  out->bpm = m.default_bpm;
  return TESSALY_XM_OK;
}

const char* tessaly_xm_module_stored_name(const tessaly_xm_module* module) {
  // The name as stored in the file's header, beside the engine's copy tessaly_xm_module_name
  // returns.
  return module ? module->facts.name.c_str() : nullptr;
}

const char* tessaly_xm_module_tracker_field(const tessaly_xm_module* module) {
  return module ? module->facts.tracker_field.c_str() : nullptr;
}

int tessaly_xm_player_scan_rows(tessaly_xm_player* player, tessaly_xm_row_visitor visit,
                                void* user) {
  // The visitor's non-zero return continues the scan and zero stops it.
  if (!player || !visit) return TESSALY_XM_INVALID_ARGUMENT;
  Player& engine = *player->engine;
  // The scan reads the song state it starts from: the tune as loaded, then the render's back.
  const SongState rendering = engine.song;
  engine.song = player->loaded;
  ScanRows(
      engine, std::min(player->end_frame, Limit(player)),
      [&](const RowVisit& v) { return visit(user, v.order, v.row, v.frame) != 0; },
      player->tunes[player->tune].order);
  engine.song = rendering;
  // The render position itself is not changed by a scan.
  return player->last_code = TESSALY_XM_OK;
}

}  // extern "C"

namespace {

// The file's fields from its image, or null with the error.
tessaly_xm_file* ReadFileFacts(const std::vector<std::uint8_t>& image, const char* what,
                               tessaly_xm_error* error) {
  std::unique_ptr<tessaly_xm_file> file(new (std::nothrow) tessaly_xm_file);
  if (!file) {
    Fail(error, TESSALY_XM_NO_MEMORY, "%s: out of memory", what);
    return nullptr;
  }
  // Here a false result refuses the image, unlike Load(), which does not check it.
  if (!ReadXmFacts(image.data(), static_cast<std::uint32_t>(image.size()), &file->facts)) {
    Fail(error, TESSALY_XM_NOT_XM, "%s: refused: not an XM module (no \"%s\" signature)", what,
         xm::kSignature);
    return nullptr;
  }
  Succeed(error);
  return file.release();
}

const XmInstrumentFacts* InstrumentOf(const tessaly_xm_file* file, unsigned instrument) {
  // Null for a null file or an instrument past those read.
  if (!file || instrument >= file->facts.instruments.size()) return nullptr;
  return &file->facts.instruments[instrument];
}

}  // namespace

extern "C" {

tessaly_xm_file* tessaly_xm_file_read(const char* path, tessaly_xm_error* error) {
  std::vector<std::uint8_t> image;
  if (!ReadImage(path, &image, error)) return nullptr;
  // ReadXmFacts() may throw bad_alloc for a large image; it is reported as NO_MEMORY.
  try {
    return ReadFileFacts(image, path, error);
  } catch (const std::bad_alloc&) {
    Fail(error, TESSALY_XM_NO_MEMORY, "%s: out of memory", path);
    return nullptr;
  }
}

tessaly_xm_file* tessaly_xm_file_read_memory(const void* data, size_t size,
                                             tessaly_xm_error* error) {
  std::vector<std::uint8_t> image;
  if (!CopyImage(data, size, &image, error)) return nullptr;
  try {
    // Messages name the image "module", as tessaly_xm_load_memory does.
    return ReadFileFacts(image, "module", error);
  } catch (const std::bad_alloc&) {
    Fail(error, TESSALY_XM_NO_MEMORY, "out of memory for %zu bytes", size);
    return nullptr;
  }
}

void tessaly_xm_file_free(tessaly_xm_file* file) {
  // Deleting null does nothing, so freeing null is allowed.
  delete file;
}

int tessaly_xm_file_header_of(const tessaly_xm_file* file, tessaly_xm_file_header* out) {
  if (!file || !out) return TESSALY_XM_INVALID_ARGUMENT;
  const XmFacts& f = file->facts;
  *out = tessaly_xm_file_header{};
  out->version = f.version;
  out->song_length = f.song_length;
  out->restart = f.restart;
  out->channels = f.channels;
  // The counts the header declares; patterns_read and instruments_read below count what was
  // actually read, and may be lower when the data ends early.
  out->patterns = f.pattern_count;
  out->instruments = f.instrument_count;
  out->flags = f.flags;
  out->speed = f.speed;
  out->bpm = f.bpm;
  out->complete = f.complete ? 1 : 0;
  out->patterns_read = static_cast<unsigned>(f.patterns.size());
  out->instruments_read = static_cast<unsigned>(f.instruments.size());
  return TESSALY_XM_OK;
}

const char* tessaly_xm_file_tracker(const tessaly_xm_file* file) {
  return file ? file->facts.tracker.c_str() : nullptr;
}

int tessaly_xm_file_order(const tessaly_xm_file* file, unsigned order) {
  if (!file || order >= file->facts.orders.size()) return -1;
  return file->facts.orders[order];
}

unsigned tessaly_xm_file_pattern_rows(const tessaly_xm_file* file, unsigned pattern) {
  return file ? StoredRows(file->facts, pattern) : 0;
}

unsigned tessaly_xm_file_pattern_cells_stored(const tessaly_xm_file* file, unsigned pattern) {
  if (!file || pattern >= file->facts.patterns.size()) return 0;
  return file->facts.patterns[pattern].cells_stored;
}

int tessaly_xm_file_pattern_cell(const tessaly_xm_file* file, unsigned pattern, unsigned row,
                                 unsigned channel, tessaly_xm_cell* out) {
  if (!file || !out) return TESSALY_XM_INVALID_ARGUMENT;
  return StoredCell(file->facts, pattern, row, channel, out);
}

unsigned tessaly_xm_file_instrument_samples(const tessaly_xm_file* file, unsigned instrument) {
  const XmInstrumentFacts* ins = InstrumentOf(file, instrument);
  return ins ? static_cast<unsigned>(ins->samples.size()) : 0;
}

int tessaly_xm_file_envelope(const tessaly_xm_file* file, unsigned instrument, int which,
                             tessaly_xm_envelope* out) {
  // `which` must name one of the two envelopes; an instrument past those read is NOT_FOUND
  // instead.
  if (!file || !out ||
      (which != TESSALY_XM_ENVELOPE_VOLUME && which != TESSALY_XM_ENVELOPE_PANNING)) {
    return TESSALY_XM_INVALID_ARGUMENT;
  }
  const XmInstrumentFacts* ins = InstrumentOf(file, instrument);
  if (!ins) return TESSALY_XM_NOT_FOUND;
  const XmEnvelopeFacts& e =
      which == TESSALY_XM_ENVELOPE_VOLUME ? ins->volume_envelope : ins->panning_envelope;
  *out = tessaly_xm_envelope{};
  out->type = e.type;
  out->points = e.points;
  out->sustain = e.sustain;
  out->loop_start = e.loop_start;
  out->loop_end = e.loop_end;
  std::copy(e.x.begin(), e.x.end(), out->x);
  std::copy(e.y.begin(), e.y.end(), out->y);
  return TESSALY_XM_OK;
}

int tessaly_xm_file_sample(const tessaly_xm_file* file, unsigned instrument, unsigned sample,
                           tessaly_xm_sample_header* out) {
  if (!file || !out) return TESSALY_XM_INVALID_ARGUMENT;
  const XmInstrumentFacts* ins = InstrumentOf(file, instrument);
  // A missing instrument and a missing sample both give NOT_FOUND.
  if (!ins || sample >= ins->samples.size()) return TESSALY_XM_NOT_FOUND;
  const XmSampleFacts& s = ins->samples[sample];
  out->length = s.length;
  out->loop_start = s.loop_start;
  out->loop_length = s.loop_length;
  out->type = s.type;
  out->volume = s.volume;
  out->panning = s.panning;
  out->finetune = s.finetune;
  out->relative_note = s.relative_note;
  out->packing = s.packing;
  return TESSALY_XM_OK;
}

}  // extern "C"

// Gives other code the engine player inside a C API player; it stays owned by the player and lives
// until tessaly_xm_player_destroy.
Player* EnginePlayerOf(tessaly_xm_player* player) {
  return player ? player->engine.get() : nullptr;
}
