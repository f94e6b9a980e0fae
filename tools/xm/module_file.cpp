// Reading and loading modules, checking output paths, and small helpers of the commands.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "xm_tool.h"

namespace {
// Each thread has its own pair, so a batch worker can send its lines elsewhere without touching
// the other threads' streams.
thread_local std::FILE* t_out = nullptr;  // null: standard output
thread_local std::FILE* t_err = nullptr;  // null: standard error
}  // namespace

std::FILE* Out() {
  return t_out != nullptr ? t_out : stdout;
}
std::FILE* Err() {
  return t_err != nullptr ? t_err : stderr;
}

// Only the calling thread is affected; passing null restores standard output or standard error.
void SetOutputStreams(std::FILE* out, std::FILE* err) {
  t_out = out;
  t_err = err;
}

// The tracker profile accepts every choice. The intro profile refuses cubic, any sinc mode (a
// prefix test on "sinc") and ramping "on".
bool PlayChoice::Check(std::string* error) const {
  if (Tracker()) return true;
  if (interpolation == "cubic" || interpolation.rfind("sinc", 0) == 0) {
    *error = "--interpolation " + interpolation + " needs the tracker profile";
    return false;
  }
  if (ramping == "on") {
    *error = "--ramping on needs the tracker profile";
    return false;
  }
  return true;
}

// The interpolation mode number is its index in kModes. A name matching none of them keeps the
// default from tessaly_xm_player_config_init, and an empty name matches index 0.
void PlayChoice::Configure(tessaly_xm_player_config* config) const {
  tessaly_xm_player_config_init(config);
  static const char* const kModes[] = {"",      "mixed", "nearest", "linear",
                                       "cubic", "sinc8", "sinc16"};
  for (int mode = 0; mode < 7; ++mode) {
    if (interpolation == kModes[mode]) config->interpolation = mode;
  }
  // Ramping that is neither "on" nor "off" leaves the choice to the profile's default.
  config->ramping = ramping == "on"    ? TESSALY_XM_RAMPING_ON
                    : ramping == "off" ? TESSALY_XM_RAMPING_OFF
                                       : TESSALY_XM_RAMPING_DEFAULT;
}

namespace {
// Only running out of memory counts as a failed job (exit 1); every other load or create error
// means the input is refused (exit 2).
int ExitCodeFor(int code) {
  return code == TESSALY_XM_NO_MEMORY ? kExitFailed : kExitRefused;
}
}  // namespace

// On failure the loader's message is printed and `module` stays empty; the return value is the
// exit code for the caller to pass on.
int OpenModule(const std::string& path, const PlayChoice& choice, XmModule* module) {
  tessaly_xm_error error{};
  module->reset(
      tessaly_xm_load_file(path.c_str(), choice.Profile(), TESSALY_XM_RULES_PROFILE, &error));
  if (*module) return kExitOk;
  std::fprintf(Err(), "tessaly-xm: %s\n", error.message);
  return ExitCodeFor(error.code);
}

int CreatePlayer(const std::string& path, tessaly_xm_module* module,
                 const tessaly_xm_player_config& config, XmPlayer* player) {
  tessaly_xm_error error{};
  player->reset(tessaly_xm_player_create(module, &config, &error));
  if (*player) return kExitOk;
  std::fprintf(Err(), "tessaly-xm: %s: %s\n", path.c_str(), error.message);
  return ExitCodeFor(error.code);
}

// The error_code overloads keep filesystem errors from throwing; a path that cannot be examined
// simply counts as not being a folder.
bool CheckOutputPath(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  if (fs::is_directory(path, error)) {
    std::fprintf(Err(), "tessaly-xm: cannot write %s: it is a folder\n", path.c_str());
    return false;
  }
  const fs::path parent = fs::path(path).parent_path();
  // A bare file name has an empty parent, meaning the working directory, and is accepted.
  if (!parent.empty() && !fs::is_directory(parent, error)) {
    std::fprintf(Err(), "tessaly-xm: cannot write %s: the folder %s does not exist\n", path.c_str(),
                 parent.c_str());
    return false;
  }
  return true;
}

// "1,3" gives mask 0b101. An empty text, an empty item ("1,,2" or a trailing comma) or a number
// outside 1..32 is refused with the offending item in `error`.
bool ParseChannelList(const std::string& text, std::uint32_t* mask, std::string* error) {
  *mask = 0;
  std::size_t i = 0;
  // `<=` lets the last item, which has no comma after it, be read; `i` then passes the end by one
  // and the loop stops.
  while (i <= text.size()) {
    const std::size_t comma = std::min(text.find(',', i), text.size());
    const std::string item = text.substr(i, comma - i);
    char* end = nullptr;
    const long n = std::strtol(item.c_str(), &end, 10);
    // `*end` catches trailing characters, such as the "x" of "2x".
    if (item.empty() || *end != '\0' || n < 1 || n > 32) {
      *error = "\"" + item + "\" is not a channel number from 1 to 32";
      return false;
    }
    *mask |= 1u << (n - 1);
    i = comma + 1;
  }
  return true;
}

char CellEffectLetter(std::uint8_t effect) {
  static constexpr char kLetters[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // Effects 0 to 35 map to 0-9 and A-Z; any higher value shows as '?'.
  return effect < sizeof kLetters - 1 ? kLetters[effect] : '?';
}

std::string FormatTime(double seconds) {
  // The value is rounded to tenths first, so 72.34 s becomes 723 tenths and prints "1:12.3".
  // Negative times print as "0:00.0".
  const long long tenths = std::llround(std::max(seconds, 0.0) * 10);
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld.%lld", tenths / 600, tenths % 600 / 10,
                tenths % 10);
  return text;
}
