// Test hooks of the portable platform: failure injection and leak counts, and a reset between
// tests. Not for the program itself.
#pragma once

#include <cstdint>

// Forgets the queue, the window classes, the window and the command line.
void ResetPlatform();

// Make the n-th GlobalAlloc / CreateEventA / CreateThread from now on (1 = the next) fail;
// 0 = never.
void FailGlobalAllocAt(std::uint32_t nth);
void FailCreateEventAt(std::uint32_t nth);
void FailCreateThreadAt(std::uint32_t nth);

// Events and thread handles created and not yet closed.
std::uint32_t OpenKernelObjects();
