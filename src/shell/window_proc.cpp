// The window procedure: activation, keys, mouse-button releases, and the ways out.
#include "display/display.h"
#include "overlay/overlay.h"
#include "shell/shell.h"

namespace {

// ESC and the mouse buttons end the show with a fade; the overlay slides out meanwhile.
void RequestExit(std::int32_t state) {
  g_shell.exit_state = state;
  RequestOverlayClose();
  g_shell.paused = 0;
}

void HandleKeyDown(WPARAM key) {
  if (g_shell.no_keys == 1) return;
  if (g_shell.exit_state != kExitRunning) return;  // once an exit is under way no key has an effect
  if (key == VK_PAUSE) {
    g_shell.paused ^= 1;
    return;
  }
  if (g_shell.paused) return;
  if (key == VK_ESCAPE) {
    RequestExit(kExitByEscape);
  } else if (key == VK_SPACE) {
    OverlaySpace();
  }
}

void HandleButtonUp(std::int32_t state) {
  if (g_shell.no_keys == 1 || g_shell.paused) return;
  RequestExit(state);
}

}  // namespace

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM w_param, LPARAM l_param) {
  switch (message) {
    case WM_ACTIVATEAPP:
      g_shell.active = static_cast<std::uint32_t>(w_param);
      SetFocus(window);
      SetCursor(nullptr);
      return 0;
    case WM_SYSKEYUP:
      // Consumed so that releasing Alt or F10 never opens the window menu.
      return 0;
    case WM_KEYDOWN:
      HandleKeyDown(w_param);
      return 0;
    case WM_LBUTTONUP:
      HandleButtonUp(kExitByLeftButton);
      return 0;
    case WM_RBUTTONUP:
      HandleButtonUp(kExitByRightButton);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      BeginPaint(window, &paint);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_DESTROY:
      RunExitSequence();
    case WM_SYSCOMMAND:
      if ((w_param & 0xFFFF) == SC_KEYMENU) return 0;
      return DefWindowProcA(window, message, w_param, l_param);
    default:
      return DefWindowProcA(window, message, w_param, l_param);
  }
}
