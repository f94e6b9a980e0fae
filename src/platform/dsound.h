// The DirectSound output and the kernel events and threads the music player is written
// against. On Windows they are the system's own; elsewhere our portable implementation
// provides them.
#pragma once

// TESSALY_PORTABLE_PLATFORM: our own on Windows too (the cross-built unit tests).
#if defined(_WIN32) && !defined(TESSALY_PORTABLE_PLATFORM)
#include "platform/windows/dsound.h"
#else
#include "platform/portable/dsound.h"
#endif
