// The player's sound output: one looping buffer in two halves, refilled by a streaming thread
// whenever the play cursor enters the other half.
#pragma once

#include <cstdint>

#include "platform/win32.h"

// Opens the output for the format the options ask for (PLAYER_STEREO, PLAYER_16BIT,
// PLAYER_LONG_BUFFER, PLAYER_HIGH_PRIORITY) at the player's mixing rate and sets the matching
// state flags. Returns PLAYER_OK, or PLAYER_NO_DSOUND / PLAYER_NO_EVENT / PLAYER_NO_NOTIFY
// after releasing, in reverse order, whatever it had acquired.
std::uint32_t OpenSoundOutput(HWND window, std::uint32_t options);
// Releases the notification interface, the events, the buffers and the DirectSound object, in
// that order. Harmless when nothing is open.
void CloseSoundOutput();
// Renders the half of the sound buffer that starts at byte `offset` (0 or the half size).
void FillHalf(std::uint32_t offset);
