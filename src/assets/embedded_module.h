// The intro's tune, an XM module generated at build time from src/assets/tune/.
#pragma once

#include <cstdint>

extern const std::uint8_t kEmbeddedModule[];
extern const std::uint32_t kEmbeddedModuleSize;
