/*
 * Runs the intro's process: it reads the one command-line option, registers and creates one
 * topmost popup window, sets up the display and, unless sound is off, starts the music, then loops
 * on messages. The loop drains the queue first and calls MainLoopIdle only when PeekMessageA finds
 * nothing, so frames are paced by timeGetTime against frame_interval rather than by messages. All
 * state lives in g_shell, which the window procedure shares: it sets active, paused and
 * exit_state, and the scene's kExitLeaveNow makes MainLoopIdle run RunExitSequence.
 */
#include "shell/shell.h"

#include <cstring>

#include "display/display.h"
#include "overlay/overlay.h"
#include "platform/resources.h"
#include "scene/scene.h"
#include "sound/player.h"

ShellState g_shell{};

const char kHelpText[] =
    "Allowed command line parameters are:\r\n\r\n"
    "-h -?    View this help screen\r\n"
    "-nos     Disable sound\r\n"
    "-nok     Disable keys/mouse (Alt-F4 to quit)\r\n";
const char kWindowClassName[] = "TESSALY iNTRO LOADER";
const char kWindowTitle[] = "Tessaly Intro";

namespace {

constexpr int kCommandLineSearch = 512;  // characters searched for the path's closing quote

}  // namespace

bool ParseCommandLine(const char* command_line) {
  if (command_line == nullptr || command_line[0] == '\0') return false;
  // The first character is taken to be the opening quote of the program path.
  const char* text = command_line + 1;
  // Example: for "C:\a.exe" -nos in quotes, text starts at C, the scan stops at the closing quote
  // at index 8, text[9] is the blank, and the option read from index 10 is -nos.
  int closing = 0;
  while (closing < kCommandLineSearch && text[closing] != '\0' && text[closing] != '"') ++closing;
  // No closing quote within the first 512 characters, or the text ends first: no option is read.
  if (closing == kCommandLineSearch || text[closing] != '"') return false;
  // The one character after the closing quote (normally a blank) is skipped unexamined; a
  // text that ends right there has no option.
  if (text[closing + 1] == '\0') return false;
  const char* option = text + closing + 2;
  // These are prefix tests, so -help or -nosound match as well; only one option is ever examined,
  // so -nos and -nok cannot both be set.
  if (std::strncmp(option, "-?", 2) == 0 || std::strncmp(option, "-h", 2) == 0) return true;
  if (std::strncmp(option, "-nos", 4) == 0) {
    g_shell.no_sound = 1;
  } else if (std::strncmp(option, "-nok", 4) == 0) {
    g_shell.no_keys = 1;
  }
  return false;
}

void IntroMain() {
  g_shell.instance = GetModuleHandleA(nullptr);
  // The help path exits with code 0: g_shell is zero-initialised and no message has been read yet.
  if (ParseCommandLine(GetCommandLineA())) {
    MessageBoxA(nullptr, kHelpText, kWindowClassName, MB_OK);
    ExitProcess(static_cast<UINT>(g_shell.message.wParam));
  }

  WNDCLASSA window_class{};
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = WindowProc;
  window_class.hInstance = g_shell.instance;
  window_class.hIcon = LoadIconA(g_shell.instance, MAKEINTRESOURCE(IDI_WINDOW_ICON));
  // No class cursor; the window procedure also clears the cursor on each activation.
  window_class.hCursor = nullptr;
  window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  window_class.lpszMenuName = nullptr;
  window_class.lpszClassName = kWindowClassName;
  RegisterClassA(&window_class);

  g_shell.window =
      CreateWindowExA(WS_EX_TOPMOST, kWindowClassName, kWindowTitle, WS_POPUP | WS_SYSMENU, 0, 0, 0,
                      0, nullptr, nullptr, g_shell.instance, nullptr);
  ShowWindow(g_shell.window, SW_SHOWNORMAL);
  UpdateWindow(g_shell.window);

  SetUpDisplay();
  if (!g_shell.no_sound) PlayerStart();

  for (;;) {
    // PM_NOREMOVE only looks, and GetMessageA then takes the message; GetMessageA returns 0 for
    // WM_QUIT, whose wParam becomes the exit code.
    if (PeekMessageA(&g_shell.message, nullptr, 0, 0, PM_NOREMOVE)) {
      if (!GetMessageA(&g_shell.message, nullptr, 0, 0)) {
        ExitProcess(static_cast<UINT>(g_shell.message.wParam));
      }
      TranslateMessage(&g_shell.message);
      DispatchMessageA(&g_shell.message);
      continue;
    }
    MainLoopIdle();
  }
}

void MainLoopIdle() {
  // active holds the wParam of the last WM_ACTIVATEAPP; while it is not 1, WaitMessage blocks
  // until a message arrives, so no frames are drawn.
  if (g_shell.active != 1) {
    WaitMessage();
    return;
  }
  if (g_shell.paused) {
    // Paused: the picture stands still but keeps being shown; the music goes on.
    PresentFrame();
  } else {
    const DWORD now = timeGetTime();
    // Unsigned difference: the timer's wrap to 0 is harmless.
    if (now - g_shell.last_frame_time >= g_shell.frame_interval) {
      // Set to now, not to the old time plus the interval, so a late frame pushes later ones back
      // instead of being caught up.
      g_shell.last_frame_time = now;
      SceneFrame();
      ++g_shell.frame_counter;
      ++g_shell.scene_frames;
      if (g_overlay.enabled == 1) DrawOverlay();
      PresentFrame();
    }
  }
  // Checked after every idle pass, paused or not; an exit request clears the pause anyway.
  if (g_shell.exit_state == kExitLeaveNow) RunExitSequence();
}

void RunExitSequence() {
  // The primary surface is filled with colour 0 before anything is released.
  g_display.fill.dwSize = sizeof(DDBLTFX);
  g_display.fill.dwFillColor = 0;
  if (g_display.primary != nullptr) {
    g_display.primary->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &g_display.fill);
  }
  // The same no_sound test that guarded PlayerStart, so the player is only stopped and freed if it
  // was started.
  if (!g_shell.no_sound) {
    PlayerStop();
    PlayerFree();
  }
  ShowWindow(g_shell.window, SW_HIDE);
  ReleaseDirectDraw();
  // The exit code is the wParam of the last message read into g_shell.message.
  ExitProcess(static_cast<UINT>(g_shell.message.wParam));
}
