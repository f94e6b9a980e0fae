/*
 * Forwards DirectDrawCreate to the active backend, ignoring the GUID and outer arguments.
 */
#include "platform/ddraw.h"

#include "platform/backend.h"

HRESULT DirectDrawCreate(GUID*, IDirectDraw** direct_draw, IUnknown*) {
  return ActiveBackend().CreateDirectDraw(direct_draw);
}
