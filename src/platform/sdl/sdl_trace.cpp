/*
 * Turns environment variables into on/off flags and prints the trace's lines on stderr, each with
 * its prefix and newline.
 */
#include "platform/sdl/sdl_trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

bool EnvironmentFlag(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

bool SdlTraceOn() {
  return EnvironmentFlag("TESSALY_TRACE");
}

void SdlTrace(const char* format, ...) {
  // The variable is read afresh on every call, so each line checks TESSALY_TRACE at the time it is
  // printed.
  if (!SdlTraceOn()) return;
  std::fprintf(stderr, "tessaly: ");
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
}
