// Placeholder until the sound output lands: no device, so the player stays silent.
#include "music/sound_output.h"

#include "music/player.h"

std::uint32_t OpenSoundOutput(HWND, std::uint32_t) { return PLAYER_OK; }
void CloseSoundOutput() {}
void FillHalf(std::uint32_t) {}
std::uint32_t PlayerStart() { return PLAYER_NOT_READY; }
void PlayerStop() {}
