// The SDL sound device: the looping sound buffer played by an SDL audio device, on the driver
// SDL_AUDIODRIVER names (disk and dummy included) or SDL's own choice.
#pragma once

#include "platform/portable/dsound.h"

// A DirectSound object whose sound buffer an SDL audio device drains; DSERR_NODRIVER when SDL
// has no audio. The audio subsystem is started here and stopped when the object is released.
HRESULT CreateSdlDirectSound(IDirectSound** direct_sound);
