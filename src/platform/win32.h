// The Windows user-interface, kernel and timer operations the intro is written against. On
// Windows they are the system's own; elsewhere our portable implementation provides them.
#pragma once

// TESSALY_PORTABLE_PLATFORM: our own on Windows too (the cross-built unit tests).
#if defined(_WIN32) && !defined(TESSALY_PORTABLE_PLATFORM)
#include "platform/windows/win32.h"
#else
#include "platform/portable/win32.h"
#endif
