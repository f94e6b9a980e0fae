// The engine player behind a C API player, for the project's own engine tests and tools that
// look inside a playback. Not part of the installed library's interface.
#pragma once

#include "tessaly/xm.h"

struct Player;

// The engine player `player` renders with; null for null. The player's thread.
Player* EnginePlayerOf(tessaly_xm_player* player);
