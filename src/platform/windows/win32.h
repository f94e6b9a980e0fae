// The Windows user-interface, kernel and timer operations, as the system declares them.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h: timeGetTime and the WAVEFORMATEX that dsound.h needs.
#include <mmsystem.h>
