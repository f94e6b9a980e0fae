// The DirectSound output and the kernel events and threads the music player is written
// against. On Windows they are the system's own; elsewhere our portable implementation
// provides them.
#pragma once

#if defined(_WIN32)
#include "platform/windows/dsound.h"
#else
#include "platform/portable/dsound.h"
#endif
