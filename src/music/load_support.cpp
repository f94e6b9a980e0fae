// What the loading pieces share: the refusal text and the player's fixed memory blocks.
#include <cstdarg>
#include <cstdio>

#include "music/loader_internal.h"
#include "music/player.h"

namespace {
char g_refusal[200];
}  // namespace

void SetRefusal(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(g_refusal, sizeof g_refusal, format, args);
  va_end(args);
}

void ClearRefusal() {
  g_refusal[0] = 0;
}

const char* PlayerRefusal() {
  return g_refusal;
}

void* AllocateBlock(std::uint64_t bytes) {
  if (bytes > SIZE_MAX) return nullptr;
  return GlobalAlloc(GMEM_FIXED, static_cast<SIZE_T>(bytes == 0 ? 1 : bytes));
}
