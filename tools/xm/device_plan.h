// What a render or a play covers: the module loaded with the options' profile and output, where
// the song ends, where the output starts (--start, --seek), how long it lasts (--seconds,
// --loops), its fade and its muted channels.
#pragma once

#include <cstdint>
#include <string>

#include "music/module.h"
#include "music/song_scan.h"
#include "xm_tool.h"

struct DevicePlan {
  std::uint32_t rate = kDefaultRate;
  bool stereo = false;
  bool eight_bit = false;
  std::uint8_t start_order = 0;     // where the song (or the chosen tune) begins
  std::uint32_t subsong_count = 0;  // the module's tunes, when --subsong or --subsongs asked
  std::uint64_t start_frame = 0;    // first output frame, counted from the song's beginning
  std::uint64_t frames = 0;         // output frames
  std::uint64_t fade_frames = 0;    // the last ones fade out
  std::uint32_t mute_mask = 0;      // bit c: channel c + 1 is silent
  double gain = 1.0;                // every sample x this (--normalize)
  SongSpan span{};                  // with the repeats --loops asks for
  SongSpan first_pass{};            // the song played once: its duration and loop point
  char name[21] = {};
  LoadedSong song;     // the module's player
  SongState loaded{};  // its replayer as the load left it
};

// Reads and loads the module and works out the plan; messages go to stderr. Returns kExitOk,
// or the exit code (the player is then freed).
int PrepareDevicePlan(const std::string& path, const RenderOptions& options, DevicePlan* plan);

// Plays the loaded song at `tempo` times its speed and `pitch` times its notes' pitches
// (0.25..4; both 1: the song's own) at the output rate `rate`: changes the song's mixing rate,
// tick length and tick scale.
void SetDeviceTempoAndPitch(SongState& song, std::uint32_t rate, double tempo, double pitch);

// Where the song (or the tune --subsong names) starts, ends and loops, into plan->start_order,
// first_pass, span and subsong_count, with the song loaded. kExitOk, or kExitRefused (a tune
// the module does not hold: the player is then freed).
int FindDeviceSpans(const std::string& path, const RenderOptions& options, DevicePlan* plan);

// Puts the plan's player back as loaded and moves the render on to frame `from` (from the song's
// beginning) without output.
void StartDevicePlanAt(const DevicePlan& plan, std::uint64_t from);
inline void StartDevicePlan(const DevicePlan& plan) {
  StartDevicePlanAt(plan, plan.start_frame);
}
