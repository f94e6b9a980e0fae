/*
 * DirectDrawCreate ignores the driver and outer arguments and asks the active backend.
 */
#include "platform/portable/ddraw.h"

#include "platform/portable/backend.h"
#include "platform/portable/backend_calls.h"

HRESULT DirectDrawCreate(GUID*, IDirectDraw** direct_draw, IUnknown*) {
  return ActiveBackend().CreateDirectDraw(direct_draw);
}
