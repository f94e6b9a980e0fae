// What the loading pieces share: the refusal text and the module's memory blocks.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "music/load.h"
#include "music/loader_internal.h"

namespace {
// Each thread loads its own modules: the text of a refusal belongs to the load that wrote it.
thread_local char t_refusal[200];
thread_local std::uint32_t t_fail_countdown = 0;  // FailModuleBlockAt
}  // namespace

void FailModuleBlockAt(std::uint32_t nth) {
  t_fail_countdown = nth;
}

void SetRefusal(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(t_refusal, sizeof t_refusal, format, args);
  va_end(args);
}

void ClearRefusal() {
  t_refusal[0] = 0;
}

const char* LastRefusal() {
  return t_refusal;
}

void* AllocateBlock(std::uint64_t bytes) {
  if (bytes > SIZE_MAX) return nullptr;
  if (t_fail_countdown != 0 && --t_fail_countdown == 0) return nullptr;
  return std::malloc(static_cast<std::size_t>(bytes == 0 ? 1 : bytes));
}

void ReleaseBlock(void* block) {
  std::free(block);
}
