// DirectSound, kernel events and threads, as the system declares them.
#pragma once

#include <dsound.h>

#include "platform/windows/win32.h"
