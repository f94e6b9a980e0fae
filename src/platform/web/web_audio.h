// The WebAudio sound device: the page's audio node pulls the looping sound buffer. There are
// no threads: the refill routine runs after each pull, on the page's one thread.
#pragma once

#include "platform/dsound.h"

// A DirectSound object whose sound buffer the page's audio node drains; DSERR_NODRIVER when
// the browser has no WebAudio or the page could not start it.
HRESULT CreateWebDirectSound(IDirectSound** direct_sound);

// What answers the notifications a pull has signalled (the player's streaming pass); nullptr
// for nothing. Set before the sound buffer plays.
void SetWebAudioRefill(void (*refill)());
