// The intro's music player: load an XM module image, play it on a looping sound buffer fed by
// a streaming thread, stop and free it. A thin adapter over one player of the C API
// (tessaly/xm.h) and the sound output. Every function here is called from one thread (the main
// thread in the intro); the streaming thread only ever runs the render.
#pragma once

#include <cstdint>

#include "music/options.h"
#include "platform/win32.h"
#include "tessaly/xm.h"

// Loads the XM image of `size` bytes with the playback profile the options choose, copies
// the song name (20 characters and a zero) into `name_buffer` when it is not null, and opens
// the sound output for `window`. Frees a module loaded before. Returns a result code; any image
// that is not a module the player can hold safely is refused (PLAYER_NOT_XM or
// PLAYER_BAD_MODULE) and PlayerRefusal() then says why. Without PLAYER_KEEP_MODULE the image
// must come from GlobalAlloc and is freed. Main thread, while not playing.
std::uint32_t PlayerInit(const void* image, std::uint32_t size, char* name_buffer, HWND window,
                         std::uint32_t mixing_rate, std::uint32_t options,
                         std::uint32_t volume_scale);
// PlayerInit with the load rules chosen (TESSALY_XM_RULES_*); PlayerInit itself uses those of
// the profile the options choose (TESSALY_XM_RULES_PROFILE).
std::uint32_t PlayerInitWithRules(int rules, const void* image, std::uint32_t size,
                                  char* name_buffer, HWND window, std::uint32_t mixing_rate,
                                  std::uint32_t options, std::uint32_t volume_scale);
// Why the last PlayerInit refused the module; "" after a success.
const char* PlayerRefusal();
// The player PlayerInit made; null while nothing is loaded. For the tools and tests that look
// at the intro's song; main thread, or the streaming thread through the render.
tessaly_xm_player* LoadedXmPlayer();
// The engine player inside it (api/xm_api_engine.h), for the engine's own tests and tools that
// look inside the playback; null while nothing is loaded. As LoadedXmPlayer.
struct Player;
Player* LoadedPlayer();

// Plays the loaded song from its beginning (or from output frame `from_frame` of it, reached
// without mixing; a song that begins at order position `start_order`, row 0, counts its frames
// from there) for ever: renders the first half of the sound buffer, starts the streaming thread
// and the buffer. PLAYER_NOT_READY when nothing is loaded, it already plays, no sound output
// is open or the song has no such order position; PLAYER_NO_THREAD or PLAYER_NO_PLAY when the
// output fails. Main thread.
std::uint32_t PlayerStart(std::uint64_t from_frame = 0, std::uint8_t start_order = 0);
// Stops the buffer and ends the streaming thread; when it returns nothing renders any more.
// Harmless when not playing. Main thread.
void PlayerStop();
// Stops playing, closes the sound output and releases the module. Harmless when nothing is
// loaded. Main thread.
void PlayerFree();
