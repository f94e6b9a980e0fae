// DirectDraw as the system declares it. DirectDrawCreate hands out the system's object behind
// a thin wrapper whose vertical-blank wait holds frames to 60 per second where the system's
// wait does not (paced_ddraw.cpp).
#pragma once

#include <ddraw.h>

#include "platform/windows/win32.h"

HRESULT PacedDirectDrawCreate(GUID* driver, IDirectDraw** direct_draw, IUnknown* outer);
#define DirectDrawCreate PacedDirectDrawCreate

#if defined(_WIN32) && !defined(_WIN64)
// The 32-bit layouts DirectDraw programs have always been built against.
static_assert(sizeof(DDSURFACEDESC) == 108, "DDSURFACEDESC is 108 bytes on 32-bit Windows");
static_assert(sizeof(DDBLTFX) == 100, "DDBLTFX is 100 bytes on 32-bit Windows");
#endif
