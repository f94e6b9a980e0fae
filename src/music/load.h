// Loading a module: LoadModule reads an XM image into a Module and touches no device, so a
// tool, a test or a benchmark renders the song with a Player (playback.h) and RenderFrames
// (render.h) without any backend. The intro's PlayerInit (sound/player.h) loads through it too.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "music/load_rules.h"
#include "music/options.h"
#include "music/playback.h"

// What a module load gives back: the module, or the refusal and why.
struct ModuleResult {
  std::uint32_t code;                    // PLAYER_OK, PLAYER_NOT_XM, _BAD_MODULE or _NO_MEMORY
  std::shared_ptr<const Module> module;  // the loaded module; null unless code is PLAYER_OK
  std::string refusal;  // why the module was refused; "" for PLAYER_OK and PLAYER_NO_MEMORY
};

// Loads the XM image of `size` bytes under `rules`, with the playback profile the options
// choose (PLAYER_TRACKER_PROFILE; the other options mean nothing here). The image is only read
// and may be released afterwards. Any thread; loads on several threads at once are independent.
ModuleResult LoadXmModule(const LoadRules& rules, const void* image, std::uint32_t size,
                          std::uint32_t options);
// The same under the load rules of the profile the options choose (profile.h).
ModuleResult LoadXmModule(const void* image, std::uint32_t size, std::uint32_t options);

// What a load with a player gives back: the module and a player of it at its start.
struct LoadResult {
  std::uint32_t code;                    // PLAYER_OK, PLAYER_NOT_XM, _BAD_MODULE or _NO_MEMORY
  std::shared_ptr<const Module> module;  // null unless code is PLAYER_OK
  std::unique_ptr<Player> player;        // null unless code is PLAYER_OK
  std::string refusal;  // why the module was refused; "" for PLAYER_OK and PLAYER_NO_MEMORY
};

// LoadXmModule, then CreatePlayer (playback.h) with `mixing_rate`, the options (output format,
// interpolation, ramping) and `volume_scale`. Copies the song name (20 characters and a zero)
// into `name_buffer` when it is not null and the module loaded. Any thread.
LoadResult LoadModule(const LoadRules& rules, const void* image, std::uint32_t size,
                      char* name_buffer, std::uint32_t mixing_rate, std::uint32_t options,
                      std::uint32_t volume_scale);
// The same under the load rules of the profile the options choose (profile.h).
LoadResult LoadModule(const void* image, std::uint32_t size, char* name_buffer,
                      std::uint32_t mixing_rate, std::uint32_t options, std::uint32_t volume_scale);

// Test hook: makes the n-th block a load on this thread allocates from now on (1 = the next)
// fail; 0 turns it off.
void FailModuleBlockAt(std::uint32_t nth);
