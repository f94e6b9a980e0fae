// Threads and events for the player's streaming thread.
#include "platform/dsound.h"
#include "platform/win32.h"

// Best effort: the scheduler may refuse, which is not a failure for the caller.
BOOL SetThreadPriority(HANDLE, int) { return TRUE; }
