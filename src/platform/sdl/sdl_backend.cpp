#include "platform/sdl/sdl_backend.h"

std::unique_ptr<Backend> CreateSdlBackend() { return nullptr; }
