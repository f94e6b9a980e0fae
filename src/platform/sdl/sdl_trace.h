// The SDL backend's trace for scripted checks: with TESSALY_TRACE=1 the window, the screen and
// the sound device report what they do on stderr, one "tessaly: ..." line each.
#pragma once

// Whether the environment variable `name` is set to anything but "" or "0". Any thread.
bool EnvironmentFlag(const char* name);

// Whether TESSALY_TRACE asks for the trace. Any thread.
bool SdlTraceOn();

// Prints one line of the trace when it is on. Any thread.
void SdlTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
