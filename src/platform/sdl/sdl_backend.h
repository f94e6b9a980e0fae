// The desktop backend: an SDL2 window showing the display mode scaled by the largest integer
// factor, SDL input turned into window messages, a steady 60 Hz vertical blank, SDL audio.
#pragma once

#include <memory>

#include "platform/portable/backend.h"

// The SDL backend, or nullptr when SDL cannot start at all.
std::unique_ptr<Backend> CreateSdlBackend();
