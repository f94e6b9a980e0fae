// The DirectDraw display operations the intro is written against. On Windows they are the
// system's own; elsewhere our portable implementation provides them.
#pragma once

#if defined(_WIN32)
#include "platform/windows/ddraw.h"
#else
#include "platform/portable/ddraw.h"
#endif
