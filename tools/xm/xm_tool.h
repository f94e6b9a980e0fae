// What the tessaly-xm commands share: exit codes, how a module is read and loaded, how it is
// played (profile and interpolation), and the commands themselves.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tessaly/xm.h"

constexpr int kExitOk = 0;
// The job could not be done with good input (the sound device, SDL, memory, the loudness
// measure, no tune embedded), or `check` has findings.
constexpr int kExitFailed = 1;
constexpr int kExitRefused = 2;  // a bad command line, a refused module, a file-system fault
constexpr std::uint32_t kDefaultVolumeScale = 7;
constexpr std::uint32_t kDefaultRate = 44100;
// A song that never comes back to a row it played ends after this long.
constexpr double kMaxSongSeconds = 30 * 60;

// How a module is played: --profile, --interpolation ("" = the profile's own default:
// linear for the tracker profile, the intro's mixed interpolation for the intro's) and
// --ramping ("" = on for the tracker profile; the intro's never ramps).
struct PlayChoice {
  std::string profile = "tracker";
  std::string interpolation;
  std::string ramping;
  bool Tracker() const { return profile == "tracker"; }
  // False, with the reason, for what only the tracker profile plays (cubic, sinc, ramping).
  bool Check(std::string* error) const;
  int Profile() const { return Tracker() ? TESSALY_XM_PROFILE_TRACKER : TESSALY_XM_PROFILE_INTRO; }
  // The player configuration's defaults with this interpolation and ramping.
  void Configure(tessaly_xm_player_config* config) const;
};

// Where the commands write their report (Out) and their messages (Err): standard output and
// standard error, or on a batch worker the buffers of the file it works on (CapturedOutput).
// Any thread; each sees its own.
std::FILE* Out();
std::FILE* Err();
// Sets this thread's Out() and Err(); null puts back standard output or standard error.
void SetOutputStreams(std::FILE* out, std::FILE* err);

// A loaded module and a player of it, released when they go.
struct ModuleRelease {
  void operator()(tessaly_xm_module* module) const { tessaly_xm_module_release(module); }
};
struct PlayerDestroy {
  void operator()(tessaly_xm_player* player) const { tessaly_xm_player_destroy(player); }
};
using XmModule = std::unique_ptr<tessaly_xm_module, ModuleRelease>;
using XmPlayer = std::unique_ptr<tessaly_xm_player, PlayerDestroy>;

// Loads the module at `path` in the choice's profile into `module`. Returns kExitOk,
// kExitRefused (unreadable or refused: the reason goes to Err()) or kExitFailed (memory).
int OpenModule(const std::string& path, const PlayChoice& choice, XmModule* module);
// A player of `module` with `config` into `player`; kExitOk, or kExitRefused / kExitFailed with
// the reason on Err().
int CreatePlayer(const std::string& path, tessaly_xm_module* module,
                 const tessaly_xm_player_config& config, XmPlayer* player);

// Checks that `path` can be created as an output file: not a folder, in a folder that exists.
// False with one line on stderr when not.
bool CheckOutputPath(const std::string& path);

// "1,3,5" -> channel numbers 1..32; false with a message when the list is malformed.
bool ParseChannelList(const std::string& text, std::uint32_t* mask, std::string* error);

// Time as "m:ss.s".
std::string FormatTime(double seconds);

// An effect type of a pattern cell (tessaly_xm_cell.effect) from its letter, "0".."9" and
// "A".."Z", and back ('?' past Z).
constexpr std::uint8_t Command(char letter) {
  return static_cast<std::uint8_t>(letter <= '9' ? letter - '0' : letter - 'A' + 10);
}
char CellEffectLetter(std::uint8_t effect);
constexpr std::uint8_t kCommandExtended = Command('E');  // Exy: sub-command x, parameter y

struct RenderOptions {
  double seconds = -1;  // upper limit; < 0: none given
  std::uint32_t rate = kDefaultRate;
  bool rate_given = false;
  bool stereo = false;
  bool mono = false;
  bool eight_bit = false;
  std::string format = "s16";
  std::uint32_t volume_scale = kDefaultVolumeScale;
  std::uint32_t loops = 0;
  double fade = 0;
  std::string mute;
  std::string solo;
  std::string stems;
  std::string start;  // ORDER[:ROW]
  double seek = 0;
  double tempo = 1.0;      // the song's speed x this (0.25..4)
  double pitch = 1.0;      // the notes' pitch x this (0.25..4)
  bool normalize = false;  // render: to normalize_lufs, limited by the true peak
  double normalize_lufs = 0;
  std::uint32_t subsong = 0;  // 1..: that tune of the module; 0: the song from order 0
  std::string subsongs;       // render: also write each tune into this folder
  PlayChoice choice;
  bool quiet = false;  // play: no view, no status line
};

int Info(const std::string& path, const PlayChoice& choice, bool json);
// info of one file in a batch: "file:" and the text into Out(), or (json) the JSON document.
int InfoInBatch(const std::string& path, const PlayChoice& choice, bool json);
int Render(const std::string& path, const std::string& out_path, const RenderOptions& options);
// Plays the files (a folder: its .xm files in name order) one after the other, shuffled when
// asked.
int Play(const std::vector<std::string>& paths, const RenderOptions& options, bool shuffle);
int Check(const std::string& path);
int DumpEmbedded(const std::string& out_path);
