// The intro player's sound output: one looping buffer in two halves, refilled by a streaming thread
// whenever the play cursor enters the other half.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/dsound.h"
#include "platform/win32.h"

// The intro player's state flags.
constexpr std::uint32_t STATE_NOT_LOADED = 0x01;
constexpr std::uint32_t STATE_PLAYING = 0x04;
constexpr std::uint32_t STATE_16BIT = 0x08;
constexpr std::uint32_t STATE_STEREO = 0x10;
constexpr std::uint32_t STATE_HIGH_PRIORITY = 0x80;

// Changed only by the main thread; the streaming thread reads them, hence atomic.
extern std::atomic<std::uint32_t> g_state_flags;

// The objects of the open output; all null while nothing is open.
struct SoundOutputState {
  IDirectSound* direct_sound;
  IDirectSoundBuffer* primary_buffer;  // only when it took the output format
  IDirectSoundBuffer* sound_buffer;    // the looping buffer the streaming thread fills
  IDirectSoundNotify* notify;          // position notification of sound_buffer
  HANDLE events[2];                    // A: cursor entered the first half; B: the second half
  HANDLE thread;                       // the streaming thread; only while playing, never threadless
  WAVEFORMATEX format;                 // output format of both buffers
  std::uint32_t buffer_bytes;          // sound buffer size, two halves
  std::uint32_t half_bytes;            // a whole number of frames
  std::atomic<bool> stop_requested;    // the streaming thread ends when it next wakes
  bool threadless;                     // no streaming thread: the device runs the passes
};
extern SoundOutputState g_sound_output;

// Marks the output format the PlayerInit options ask for (STATE_HIGH_PRIORITY, STATE_STEREO,
// STATE_16BIT) in g_state_flags.
void MarkOutputFormat(std::uint32_t options);

// Opens the output for the format the options ask for (PLAYER_STEREO, PLAYER_16BIT,
// PLAYER_LONG_BUFFER, PLAYER_HIGH_PRIORITY) at `mixing_rate` and sets the matching state flags.
// Returns PLAYER_OK, or PLAYER_NO_DSOUND / PLAYER_NO_EVENT / PLAYER_NO_NOTIFY after releasing, in
// reverse order, whatever it had acquired.
std::uint32_t OpenSoundOutput(HWND window, std::uint32_t options, std::uint32_t mixing_rate);
// Releases the notification interface, the events, the buffers and the DirectSound object, in
// that order. Harmless when nothing is open.
void CloseSoundOutput();
// One pass of the streaming loop: waits up to `wait_ms` (INFINITE: for ever) for either
// notification and renders the half the play cursor has just left. False once a stop was
// asked for. Runs on the streaming thread, or, threadless, wherever the device pulls.
bool StreamingPass(DWORD wait_ms);
// For a platform without threads: PlayerStart then creates no streaming thread; whoever
// drains the sound buffer runs StreamingPass(0) after each pull instead (the entry wires the
// two together). Main thread, before PlayerStart.
void SetStreamingThreadless(bool threadless);
// Renders the half of the sound buffer that starts at byte `offset` (0 or the half size).
void FillHalf(std::uint32_t offset);
