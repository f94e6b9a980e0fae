// What a render covers: the module loaded with the options' profile, a player of it with the
// options' output, where the output starts (--start, --seek) and how long it lasts (--seconds,
// --loops), its fade, gain and muted channels.
#pragma once

#include <cstdint>
#include <string>

#include "xm_tool.h"

struct RenderPlan {
  std::uint32_t rate = kDefaultRate;
  bool stereo = false;
  bool eight_bit = false;
  std::uint32_t channels = 0;       // the module's pattern channels
  std::uint32_t subsong_count = 0;  // the module's tunes, when --subsong or --subsongs asked
  std::uint64_t start_frame = 0;    // first output frame, counted from the tune's beginning
  std::uint64_t frames = 0;         // output frames
  std::uint64_t fade_frames = 0;    // the last ones fade out
  std::uint32_t mute_mask = 0;      // bit c: channel c + 1 is silent
  double gain = 1.0;                // every sample x this (--normalize)
  char name[21] = {};
  XmModule module;
  XmPlayer player;  // at the tune asked for, with the loops asked for
};

// Loads the module (or takes `module`, already loaded in the options' profile) and works out
// the plan; messages go to Err(). Returns kExitOk, or the exit code.
int PrepareRender(const std::string& path, const RenderOptions& options, RenderPlan* plan,
                  tessaly_xm_module* module = nullptr);

// Moves the plan's player to its first output frame, with the channels of `mute_mask` silent.
void StartPlan(const RenderPlan& plan, std::uint32_t mute_mask);

// Renders the next `count` frames of the plan into `samples` (16-bit, or 8-bit with
// plan.eight_bit); false when the player gives fewer.
bool RenderPlanFrames(const RenderPlan& plan, void* samples, std::uint32_t count);

// The fade of frames [done, done + count) of the output.
void ApplyFade(const RenderPlan& plan, std::uint64_t done, std::int16_t* samples,
               std::uint32_t count);
// Multiplies frames by the plan's gain (nothing when it is 1).
void ApplyGain(const RenderPlan& plan, std::int16_t* samples, std::uint32_t frames);
void ApplyGain8(const RenderPlan& plan, std::uint8_t* samples, std::uint32_t frames);
void ApplyFade8(const RenderPlan& plan, std::uint64_t done, std::uint8_t* samples,
                std::uint32_t count);
