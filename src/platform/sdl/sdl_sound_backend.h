// A backend that serves sound only: the SDL sound device, with no window, display or input. For
// programs that play music and show nothing (tessaly-xm play).
#pragma once

#include <memory>

#include "platform/portable/backend.h"

// The sound-only backend, or nullptr when SDL cannot start at all. DirectDrawCreate fails under
// it; message boxes go to stderr. Main thread.
std::unique_ptr<Backend> CreateSdlSoundBackend();
