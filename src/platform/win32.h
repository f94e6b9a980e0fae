// The Windows user-interface, kernel and timer operations the intro is written against. On
// Windows they are the system's own; elsewhere our portable implementation provides them.
#pragma once

#if defined(_WIN32)
#include "platform/windows/win32.h"
#else
#include "platform/portable/win32.h"
#endif
