// The music player's interface: load an XM module image, play it on a looping sound buffer
// fed by a streaming thread, stop and free it. Every function here is called from one thread
// (the main thread in the intro); the streaming thread only ever runs the render.
#pragma once

#include <cstdint>

#include "platform/win32.h"

// Options of PlayerInit.
constexpr std::uint32_t PLAYER_STEREO = 0x01;
constexpr std::uint32_t PLAYER_16BIT = 0x02;
constexpr std::uint32_t PLAYER_LONG_BUFFER = 0x04;
constexpr std::uint32_t PLAYER_HIGH_PRIORITY = 0x10;
constexpr std::uint32_t PLAYER_KEEP_MODULE = 0x20;
// Plays the module as the trackers do (every XM command, their behaviours) instead of with the
// intro's own playback; the intro never sets it.
constexpr std::uint32_t PLAYER_TRACKER_PROFILE = 0x40;
// Interpolates every voice linearly; without it and PLAYER_NEAREST_INTERPOLATION only voices
// slower than the output rate are interpolated and the others take the nearest sample below
// (the intro's mixing).
constexpr std::uint32_t PLAYER_LINEAR_INTERPOLATION = 0x80;
// Every voice takes the nearest sample below its position, none is interpolated. The linear
// option wins over it.
constexpr std::uint32_t PLAYER_NEAREST_INTERPOLATION = 0x100;

// Tracker profile only: volume changes ramp as FastTracker 2 ramps them (a new note fades the
// old voice out while it fades in, set volumes and cuts over 5 ms, other changes over a tick).
constexpr std::uint32_t PLAYER_VOLUME_RAMPING = 0x1000;
// Tracker profile only: every voice resampled with a 4-point cubic, or with a windowed sinc of
// 8 or 16 points, instead of linearly. They win over the linear and nearest options.
constexpr std::uint32_t PLAYER_CUBIC_INTERPOLATION = 0x2000;
constexpr std::uint32_t PLAYER_SINC8_INTERPOLATION = 0x4000;
constexpr std::uint32_t PLAYER_SINC16_INTERPOLATION = 0x8000;

// Result codes of PlayerInit and PlayerStart.
constexpr std::uint32_t PLAYER_OK = 0;
constexpr std::uint32_t PLAYER_NOT_READY = 1;
constexpr std::uint32_t PLAYER_NO_THREAD = 2;
constexpr std::uint32_t PLAYER_NO_PLAY = 3;
constexpr std::uint32_t PLAYER_NO_MEMORY = 4;
constexpr std::uint32_t PLAYER_NOT_XM = 5;
constexpr std::uint32_t PLAYER_NO_DSOUND = 6;
constexpr std::uint32_t PLAYER_NO_EVENT = 7;
constexpr std::uint32_t PLAYER_NO_NOTIFY = 8;
constexpr std::uint32_t PLAYER_BAD_MODULE = 9;

// Builds pitch_table and waveforms; call once before PlayerInit. Main thread, before any
// streaming thread exists.
void BuildPitchTables();

// Loads the XM image of `size` bytes with the playback profile the options choose, copies
// the song name (20 characters and a zero) into `name_buffer` when it is not null, and opens
// the sound output for `window`. Frees a module loaded before. Returns a result code; any image
// that is not a module the player can hold safely is refused (PLAYER_NOT_XM or
// PLAYER_BAD_MODULE) and PlayerRefusal() then says why. Without PLAYER_KEEP_MODULE the image
// must come from GlobalAlloc and is freed. LoadModule (load.h) loads without the sound output.
// Main thread, while not playing.
std::uint32_t PlayerInit(const void* image, std::uint32_t size, char* name_buffer, HWND window,
                         std::uint32_t mixing_rate, std::uint32_t options,
                         std::uint32_t volume_scale);
// Why the last PlayerInit refused the module; "" after a success.
const char* PlayerRefusal();

// Plays the loaded song from its beginning (or from output frame `from_frame` of it, reached
// without mixing; a song that begins at order position `start_order`, row 0, counts its frames
// from there): renders the first half of the sound buffer, starts the streaming thread
// and the buffer. PLAYER_NOT_READY when nothing is loaded, it already plays or no sound output
// is open (LoadModule); PLAYER_NO_THREAD or PLAYER_NO_PLAY when the output fails. Main thread.
std::uint32_t PlayerStart(std::uint64_t from_frame = 0, std::uint8_t start_order = 0);
// Stops the buffer and ends the streaming thread; when it returns nothing renders any more.
// Harmless when not playing. Main thread.
void PlayerStop();
// Stops playing, closes the sound output and releases the module. Harmless when nothing is
// loaded. Main thread.
void PlayerFree();
