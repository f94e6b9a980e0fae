// The browser backend: the display mode on the page's canvas, the page's keyboard and mouse
// as window messages, a 60 Hz vertical blank over requestAnimationFrame, message boxes as
// page dialogs, and the sound device on WebAudio. Built with emscripten and ASYNCIFY; the
// page it talks to is page.js beside this file.
#pragma once

#include <memory>

#include "platform/portable/backend.h"

std::unique_ptr<Backend> CreateWebBackend();
