// DirectSoundCreate: the active backend's sound device.
#include "platform/portable/dsound.h"

#include "platform/portable/backend.h"
#include "platform/portable/backend_calls.h"

// Our own identifier; only its identity matters.
const GUID IID_IDirectSoundNotify = {
    0x7e55a2c1, 0x5d1b, 0x4c6e, {0x9a, 0x41, 0x54, 0x45, 0x53, 0x53, 0x41, 0x4c}};

HRESULT DirectSoundCreate(GUID*, IDirectSound** direct_sound, IUnknown* outer) {
  if (direct_sound == nullptr) return DSERR_INVALIDPARAM;
  *direct_sound = nullptr;
  if (outer != nullptr) return DSERR_INVALIDPARAM;
  return ActiveBackend().CreateDirectSound(direct_sound);
}
