// DirectDraw as the system declares it. DirectDrawCreate hands out the system's object behind
// a thin wrapper whose vertical-blank wait holds frames to 60 per second where the system's
// wait does not (paced_ddraw.cpp).
#pragma once

#include <ddraw.h>

#include "platform/windows/win32.h"

HRESULT PacedDirectDrawCreate(GUID* driver, IDirectDraw** direct_draw, IUnknown* outer);
#define DirectDrawCreate PacedDirectDrawCreate
