// The window half of our own platform: window classes, the one window, the message queue, the
// default window handling, message boxes, and the key and button messages a backend posts.
#include <cstring>
#include <deque>
#include <map>
#include <string>

#include "platform/portable/backend.h"
#include "platform/portable/backend_calls.h"
#include "platform/portable/test_hooks.h"

// DestroyWindow only marks a window destroyed. The object is freed when CreateWindowExA replaces
// it or ResetPlatform runs, which is why every entry point that takes an HWND checks destroyed
// first.
struct WindowObject {
  WNDPROC procedure = nullptr;
  std::string class_name;
  std::string title;
  DWORD style = 0;
  DWORD ex_style = 0;
  HICON icon = nullptr;
  bool visible = false;
  bool destroyed = false;
  bool needs_paint = false;
};

namespace {

// Classes are keyed by name. There is at most one window. Posted messages wait for PeekMessageA or
// GetMessageA, while sent ones go straight to the procedure before any look at the queue.
struct WindowState {
  std::map<std::string, WNDCLASSA> classes;
  WindowObject* window = nullptr;
  std::deque<MSG> posted;
  std::deque<MSG> sent;
};

WindowState& State() {
  static WindowState state;
  return state;
}

// Delivers the messages the system sent while nobody was looking at the queue.
void DeliverSentMessages() {
  auto& state = State();
  // Popping before the call lets a procedure queue another sent message and still have it
  // delivered in this same loop. Messages for a null, destroyed or procedure-less window are
  // dropped.
  while (!state.sent.empty()) {
    MSG msg = state.sent.front();
    state.sent.pop_front();
    if (msg.hwnd != nullptr && !msg.hwnd->destroyed && msg.hwnd->procedure != nullptr) {
      msg.hwnd->procedure(msg.hwnd, msg.message, msg.wParam, msg.lParam);
    }
  }
}

}  // namespace

// The time and point fields are zero, since nothing here tracks them.
void QueueSentMessage(HWND window, UINT message, WPARAM w_param, LPARAM l_param) {
  State().sent.push_back(MSG{window, message, w_param, l_param, 0, {0, 0}});
}

HWND MainWindow() {
  auto* window = State().window;
  // A destroyed window counts as gone even though its object still exists.
  return (window != nullptr && !window->destroyed) ? window : nullptr;
}

bool WindowVisible(HWND window) {
  return window != nullptr && window->visible;
}

void ResetPlatform() {
  auto& state = State();
  state.classes.clear();
  // Any HWND obtained before the reset points at freed memory afterwards, so callers must drop it.
  delete state.window;
  state.window = nullptr;
  state.posted.clear();
  state.sent.clear();
  SetCommandLineFromArguments(0, nullptr);  // back to the program path alone
  FailGlobalAllocAt(0);
}

// --- Window class and window ----------------------------------------------------------------

HGDIOBJ GetStockObject(int object) {
  // Returns a distinct non-null token per stock index without allocating anything. For example,
  // WHITE_BRUSH (0) gives 0x1000.
  return reinterpret_cast<HGDIOBJ>(static_cast<std::uintptr_t>(0x1000 + object));
}

WORD RegisterClassA(const WNDCLASSA* window_class) {
  if (window_class == nullptr || window_class->lpszClassName == nullptr) return 0;
  auto& classes = State().classes;
  // A second registration of the same name fails with 0 and leaves the first class in place.
  if (classes.count(window_class->lpszClassName) != 0) return 0;
  classes[window_class->lpszClassName] = *window_class;
  // The atom grows with the class count, so the first class gets 0xC001.
  return static_cast<WORD>(0xC000 + classes.size());
}

HWND CreateWindowExA(DWORD ex_style, LPCSTR class_name, LPCSTR window_name, DWORD style, int, int,
                     int, int, HWND, void*, HINSTANCE, void*) {
  auto& state = State();
  if (class_name == nullptr) return nullptr;
  auto found = state.classes.find(class_name);
  if (found == state.classes.end()) return nullptr;
  // Position, size, parent and menu are ignored. Creating a window frees the previous one, so only
  // the newest HWND stays valid.
  delete state.window;
  state.window = new WindowObject;
  state.window->procedure = found->second.lpfnWndProc;
  state.window->class_name = class_name;
  state.window->title = window_name != nullptr ? window_name : "";
  state.window->style = style;
  state.window->ex_style = ex_style;
  state.window->icon = found->second.hIcon;
  // Set so that the first UpdateWindow after showing sends WM_PAINT.
  state.window->needs_paint = true;
  ActiveBackend().WindowCreated(state.window);
  return state.window;
}

BOOL ShowWindow(HWND window, int command) {
  if (window == nullptr || window->destroyed) return FALSE;
  const bool was_visible = window->visible;
  // Every command other than SW_HIDE shows the window. The result is the earlier visibility, not
  // success.
  window->visible = command != SW_HIDE;
  ActiveBackend().WindowShown(window, command);
  return was_visible ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND window) {
  if (window == nullptr || window->destroyed) return FALSE;
  // The procedure must clear needs_paint, through BeginPaint or DefWindowProcA, or each later
  // UpdateWindow paints again.
  if (window->needs_paint && window->visible) window->procedure(window, WM_PAINT, 0, 0);
  return TRUE;
}

BOOL DestroyWindow(HWND window) {
  if (window == nullptr || window->destroyed) return FALSE;
  window->visible = false;
  ActiveBackend().WindowDestroyed(window);
  // destroyed is set only after WM_DESTROY, so the procedure can still send itself messages while
  // handling it.
  window->procedure(window, WM_DESTROY, 0, 0);
  window->destroyed = true;
  return TRUE;
}

HWND SetFocus(HWND window) {
  if (window != nullptr) ActiveBackend().FocusRequested(window);
  return window;
}

HCURSOR SetCursor(HCURSOR cursor) {
  ActiveBackend().CursorShown(cursor != nullptr);
  // The previous cursor is not tracked. A null cursor tells the backend to hide it.
  return nullptr;
}

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
  if (window != nullptr) window->needs_paint = false;
  // The returned HDC is null, so painting goes through the backend, not a device context.
  if (paint != nullptr) std::memset(paint, 0, sizeof *paint);
  return nullptr;
}

BOOL EndPaint(HWND, const PAINTSTRUCT*) {
  return TRUE;
}

// --- Messages -------------------------------------------------------------------------------

BOOL PeekMessageA(MSG* msg, HWND, UINT, UINT, UINT remove) {
  auto& state = State();
  // Sent messages come first. If nothing is posted, the backend is pumped once without blocking,
  // and any messages it sent are delivered. The window and filter arguments are ignored, and
  // WM_QUIT is returned like any other message.
  DeliverSentMessages();
  if (state.posted.empty()) {
    ActiveBackend().PumpEvents(false);
    DeliverSentMessages();
  }
  if (state.posted.empty()) return FALSE;
  *msg = state.posted.front();
  if (remove & PM_REMOVE) state.posted.pop_front();
  return TRUE;
}

BOOL GetMessageA(MSG* msg, HWND, UINT, UINT) {
  auto& state = State();
  for (;;) {
    DeliverSentMessages();
    if (!state.posted.empty()) break;
    // Blocks inside the backend until it has events, then loops so that sent messages are
    // delivered before the posted one is taken.
    ActiveBackend().PumpEvents(true);
  }
  *msg = state.posted.front();
  state.posted.pop_front();
  // WM_QUIT is removed from the queue even though the result is FALSE.
  return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL TranslateMessage(const MSG*) {
  // No WM_CHAR is ever made from key messages.
  return FALSE;
}

LRESULT DispatchMessageA(const MSG* msg) {
  // Messages with no window, such as WM_QUIT, are not dispatched and give 0.
  if (msg == nullptr || msg->hwnd == nullptr || msg->hwnd->destroyed) return 0;
  return msg->hwnd->procedure(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL WaitMessage() {
  auto& state = State();
  DeliverSentMessages();
  if (state.posted.empty()) ActiveBackend().PumpEvents(true);
  DeliverSentMessages();
  return TRUE;
}

BOOL PostMessageA(HWND window, UINT message, WPARAM w_param, LPARAM l_param) {
  // Always succeeds, even for a null or destroyed window; DispatchMessageA filters those later.
  State().posted.push_back(MSG{window, message, w_param, l_param, 0, {0, 0}});
  return TRUE;
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM w_param, LPARAM l_param) {
  if (window == nullptr || window->destroyed) return 0;
  // Runs the procedure at once on the calling stack, bypassing both queues.
  return window->procedure(window, message, w_param, l_param);
}

void PostQuitMessage(int exit_code) {
  PostMessageA(nullptr, WM_QUIT, static_cast<WPARAM>(exit_code), 0);
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM w_param, LPARAM l_param) {
  if (window == nullptr || window->destroyed) return 0;
  const bool alt_down = (l_param & KF_ALTDOWN_LPARAM) != 0;
  // Each step goes through SendMessageA, so the procedure sees SC_CLOSE and then WM_CLOSE and can
  // consume either to stop the chain ending in DestroyWindow.
  switch (message) {
    case WM_SYSKEYDOWN:
      if (w_param == VK_F4 && alt_down) {
        return SendMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
      }
      if (w_param == VK_SPACE && alt_down) {
        return SendMessageA(window, WM_SYSCOMMAND, SC_KEYMENU, ' ');
      }
      return 0;
    case WM_SYSKEYUP:
      // Releasing Alt or F10 on its own opens the window menu from the keyboard.
      if (w_param == VK_MENU || w_param == VK_F10) {
        return SendMessageA(window, WM_SYSCOMMAND, SC_KEYMENU, 0);
      }
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits are not compared, so 0xF061 still counts as SC_CLOSE.
      switch (w_param & 0xFFF0) {
        case SC_CLOSE:
          return SendMessageA(window, WM_CLOSE, 0, 0);
        case SC_KEYMENU:
          ActiveBackend().WindowMenuOpened(window);
          return 0;
        default:
          return 0;
      }
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_PAINT:
      window->needs_paint = false;
      return 0;
    default:
      return 0;
  }
}

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
  return ActiveBackend().ShowMessageBox(text != nullptr ? text : "",
                                        caption != nullptr ? caption : "", type);
}

bool IsErrorMessageBox(UINT type) {
  // For example, MB_OK|MB_ICONERROR (0x10) matches, while an icon value of 0x30 does not.
  return (type & MB_ICONMASK) == MB_ICONERROR;
}

// --- Input a backend posts ------------------------------------------------------------------

LPARAM KeyLParam(UINT virtual_key, bool down, bool alt_held, bool repeat, std::uint8_t scan_code) {
  // Repeat count 1 goes in bits 0..15 and the scan code in bits 16..23. F4 pressed with Alt, scan
  // 0x3E, gives 0x203E0001.
  LPARAM l_param = 1 | static_cast<LPARAM>(scan_code) << 16;
  // Alt's own release no longer has Alt held.
  if (alt_held && (down || virtual_key != VK_MENU)) l_param |= KF_ALTDOWN_LPARAM;
  if (down && repeat) l_param |= KF_REPEAT_LPARAM;
  // A release sets bits 30 and 31 together (0xC0000000) and never the repeat bit alone.
  if (!down) l_param |= KF_UP_LPARAM;
  return l_param;
}

void PostKeyMessage(HWND window, UINT virtual_key, bool down, bool alt_held, bool repeat,
                    std::uint8_t scan_code) {
  // With Alt held, and for F10 and Alt itself, keys come as system keys.
  const bool system = alt_held || virtual_key == VK_F10 || virtual_key == VK_MENU;
  const UINT message =
      down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
  PostMessageA(window, message, virtual_key,
               KeyLParam(virtual_key, down, alt_held, repeat, scan_code));
}

void PostButtonMessage(HWND window, MouseButton button, bool down) {
  if (button == MouseButton::kLeft) {
    // wParam carries only this button while it is down and 0 on release. lParam holds no position.
    PostMessageA(window, down ? WM_LBUTTONDOWN : WM_LBUTTONUP, down ? MK_LBUTTON : 0, 0);
  } else {
    PostMessageA(window, down ? WM_RBUTTONDOWN : WM_RBUTTONUP, down ? MK_RBUTTON : 0, 0);
  }
}
