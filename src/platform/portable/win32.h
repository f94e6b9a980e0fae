// Our own Windows-style user-interface, kernel and timer operations, for the builds that do not
// run on Windows. Only the pieces the program calls are declared; the behaviour behind them
// comes from the active backend (src/platform/headless, src/platform/sdl or src/platform/web).
#pragma once

#include <cstddef>
#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using ULONG = std::uint32_t;
using LONG = std::int32_t;
using BOOL = std::int32_t;
using HRESULT = std::int32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using SIZE_T = std::size_t;

struct WindowObject;
using HWND = WindowObject*;
struct InstanceObject;
using HINSTANCE = InstanceObject*;
using HMODULE = HINSTANCE;
struct IconObject;
using HICON = IconObject*;
struct CursorObject;
using HCURSOR = CursorObject*;
struct GdiObject;
using HGDIOBJ = GdiObject*;
using HBRUSH = GdiObject*;
struct DcObject;
using HDC = DcObject*;
using HANDLE = void*;
using HGLOBAL = void*;
using LPSTR = char*;
using LPCSTR = const char*;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

struct POINT {
  LONG x;
  LONG y;
};

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};

// The calling conventions of 32-bit Windows: nothing to say elsewhere.
#define WINAPI
#define CALLBACK

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

struct WNDCLASSA {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
};

struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
};

// Messages.
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ACTIVATEAPP = 0x001C;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_SYSCHAR = 0x0106;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;

// System commands (low 16 bits of WM_SYSCOMMAND's wParam).
constexpr UINT SC_CLOSE = 0xF060;
constexpr UINT SC_KEYMENU = 0xF100;

// Virtual-key codes.
constexpr UINT VK_BACK = 0x08;
constexpr UINT VK_TAB = 0x09;
constexpr UINT VK_RETURN = 0x0D;
constexpr UINT VK_SHIFT = 0x10;
constexpr UINT VK_CONTROL = 0x11;
constexpr UINT VK_MENU = 0x12;  // Alt
constexpr UINT VK_PAUSE = 0x13;
constexpr UINT VK_ESCAPE = 0x1B;
constexpr UINT VK_SPACE = 0x20;
constexpr UINT VK_LEFT = 0x25;
constexpr UINT VK_UP = 0x26;
constexpr UINT VK_RIGHT = 0x27;
constexpr UINT VK_DOWN = 0x28;
constexpr UINT VK_F1 = 0x70;
constexpr UINT VK_F4 = 0x73;
constexpr UINT VK_F10 = 0x79;
constexpr UINT VK_F12 = 0x7B;

// lParam bit 29 of key messages: Alt was held ("context code").
constexpr LPARAM KF_ALTDOWN_LPARAM = LPARAM{1} << 29;
// lParam bit 30 of key messages: the key was already down (auto-repeat).
constexpr LPARAM KF_REPEAT_LPARAM = LPARAM{1} << 30;
// lParam bits 30 and 31 of a key's release: it was down, and goes up.
constexpr LPARAM KF_UP_LPARAM = LPARAM{3} << 30;

// wParam of mouse-button messages: the buttons held.
constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr WPARAM MK_RBUTTON = 0x0002;

// Window class styles, window styles, show commands.
constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;
constexpr DWORD WS_POPUP = 0x80000000u;
constexpr DWORD WS_SYSMENU = 0x00080000u;
constexpr DWORD WS_EX_TOPMOST = 0x00000008u;
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;

constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

constexpr UINT MB_OK = 0x0000;
constexpr UINT MB_ICONERROR = 0x0010;
constexpr UINT MB_ICONMASK = 0x00F0;
constexpr int IDOK = 1;

constexpr int WHITE_BRUSH = 0;

constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_HIGHEST = 2;

constexpr UINT GMEM_FIXED = 0x0000;

// Resource identifiers passed as a name pointer.
inline LPCSTR MAKEINTRESOURCE(int id) {
  return reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(id));
}

// --- Process and module -------------------------------------------------------------------
HMODULE GetModuleHandleA(LPCSTR name);
// The command line as one text: the program path in double quotes, then the arguments, each
// behind one blank (as a Windows shell builds it).
LPSTR GetCommandLineA();
// Ends the process with the exit code. Never returns: the SDL backend shuts SDL down and
// exits; the headless backend hands control back to whoever started the run.
[[noreturn]] void ExitProcess(UINT exit_code);
HANDLE GetCurrentThread();
// Best effort: a refused priority change is not a failure.
BOOL SetThreadPriority(HANDLE thread, int priority);

// --- Memory --------------------------------------------------------------------------------
// A fixed block that stays in place until GlobalFree; not zeroed. nullptr when out of memory.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
// Releases a block from GlobalAlloc; nullptr is ignored. Returns nullptr on success.
HGLOBAL GlobalFree(HGLOBAL block);

// --- Timer ---------------------------------------------------------------------------------
// Milliseconds of the platform clock, an unsigned 32-bit count that wraps at 2^32.
DWORD timeGetTime();

// --- Window class and window ---------------------------------------------------------------
HICON LoadIconA(HINSTANCE instance, LPCSTR name);
HGDIOBJ GetStockObject(int object);
WORD RegisterClassA(const WNDCLASSA* window_class);
HWND CreateWindowExA(DWORD ex_style, LPCSTR class_name, LPCSTR window_name, DWORD style, int x,
                     int y, int width, int height, HWND parent, void* menu, HINSTANCE instance,
                     void* param);
BOOL ShowWindow(HWND window, int command);
BOOL UpdateWindow(HWND window);
BOOL DestroyWindow(HWND window);
HWND SetFocus(HWND window);
HCURSOR SetCursor(HCURSOR cursor);
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);

// --- Messages ------------------------------------------------------------------------------
BOOL PeekMessageA(MSG* msg, HWND window, UINT filter_min, UINT filter_max, UINT remove);
// 0 for WM_QUIT, otherwise nonzero; blocks until a message arrives.
BOOL GetMessageA(MSG* msg, HWND window, UINT filter_min, UINT filter_max);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);
BOOL WaitMessage();
BOOL PostMessageA(HWND window, UINT message, WPARAM w_param, LPARAM l_param);
LRESULT SendMessageA(HWND window, UINT message, WPARAM w_param, LPARAM l_param);
void PostQuitMessage(int exit_code);
// The default handling of every message a window procedure does not consume: Alt+F4 becomes
// SC_CLOSE, SC_CLOSE becomes WM_CLOSE, WM_CLOSE destroys the window (WM_DESTROY); Alt alone,
// F10 and Alt+Space become SC_KEYMENU, which opens the window menu.
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM w_param, LPARAM l_param);

// A modal box with a text and a caption; returns when it is closed.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
