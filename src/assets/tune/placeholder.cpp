/*
 * Provides a one-byte embedded module whose recorded size is 0.
 */
#include "assets/embedded_module.h"

const std::uint8_t kEmbeddedModule[] = {0};
const std::uint32_t kEmbeddedModuleSize = 0;
