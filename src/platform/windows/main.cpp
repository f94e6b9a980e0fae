// tessaly-intro.exe: the intro as a Windows program. The system provides the window, the
// messages, DirectDraw and DirectSound; the command line and the window icon come from the process
// and its resources.
#include "platform/windows/win32.h"
#include "shell/shell.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // Millisecond timer resolution, for timeGetTime's frame timing and the frame pacing's
  // sleeps; the process keeps it until it ends.
  timeBeginPeriod(1);
  IntroMain();
}
