// Loading a module apart from the sound output: LoadModule reads an XM image into the player's
// song, patterns, instruments and samples and touches no device, so a tool, a test or a
// benchmark renders the song with StartRender and RenderFrames (render.h) without any backend.
// PlayerInit (player.h) runs the same pieces and opens the sound output between the patterns
// and the instruments.
#pragma once

#include <cstdint>

#include "music/load_rules.h"

struct SongState;

// What a load gives back: the song, or the refusal and why.
struct LoadResult {
  std::uint32_t code;     // PLAYER_OK, PLAYER_NOT_XM, PLAYER_BAD_MODULE or PLAYER_NO_MEMORY
  const SongState* song;  // the loaded song (g_song); null unless code is PLAYER_OK
  const char* refusal;    // why the module was refused; "" for PLAYER_OK and PLAYER_NO_MEMORY
};

// Loads the XM image of `size` bytes under `rules`, in the output format, profile and
// interpolation the PlayerInit `options` choose (the sound output's options and
// PLAYER_KEEP_MODULE mean nothing here: the caller always keeps the image). Copies the song
// name into `name_buffer` (21 bytes) when it is not null. Frees a module loaded before.
// Afterwards PlayerFree releases it; PlayerStart answers PLAYER_NOT_READY, as no output is
// open. Main thread, or the one thread that renders; never while playing.
LoadResult LoadModule(const LoadRules& rules, const void* image, std::uint32_t size,
                      char* name_buffer, std::uint32_t mixing_rate, std::uint32_t options,
                      std::uint32_t volume_scale);
// The same under the load rules of the profile the options choose (profile.h).
LoadResult LoadModule(const void* image, std::uint32_t size, char* name_buffer,
                      std::uint32_t mixing_rate, std::uint32_t options, std::uint32_t volume_scale);
