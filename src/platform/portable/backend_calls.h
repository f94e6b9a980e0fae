// What a backend of the portable platform may call back: the active backend, the message
// queue's delivery of sent messages, the state of the program's window and icon, and the
// window messages of keys and mouse buttons as the system posts them. Main thread.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/portable/backend.h"
#include "platform/portable/display_device.h"
#include "platform/portable/win32.h"

Backend& ActiveBackend();

// A message the system delivers straight to the window procedure (activation, for example):
// it runs at the next PeekMessageA, GetMessageA or WaitMessage and never fills the caller's
// message record.
void QueueSentMessage(HWND window, UINT message, WPARAM w_param, LPARAM l_param);
// The one window of the program, or nullptr before CreateWindowExA / after its destruction.
HWND MainWindow();
bool WindowVisible(HWND window);

// The icon LoadIconA returned for `icon`, or nullptr.
const IconResource* IconResourceOf(HICON icon);
// The window icon (IDI_WINDOW_ICON) as kIconSide x kIconSide opaque pixels of `order`, row by
// row; empty when none is registered.
std::vector<std::uint32_t> WindowIconPixels(PixelOrder order);

// Whether MessageBoxA's `type` asks for an error box (MB_ICONERROR).
bool IsErrorMessageBox(UINT type);

// The lParam of a key message: repeat count 1, `scan_code` in bits 16..23, bit 29 while Alt is
// held (not on Alt's own release), bit 30 for an auto-repeat, bits 30 and 31 on a release.
LPARAM KeyLParam(UINT virtual_key, bool down, bool alt_held, bool repeat, std::uint8_t scan_code);
// Posts a key going down or up: WM_SYSKEYDOWN / WM_SYSKEYUP with Alt held and for F10 and Alt
// itself, WM_KEYDOWN / WM_KEYUP otherwise, with KeyLParam.
void PostKeyMessage(HWND window, UINT virtual_key, bool down, bool alt_held, bool repeat = false,
                    std::uint8_t scan_code = 0);

enum class MouseButton { kLeft, kRight };
// Posts WM_LBUTTONDOWN / WM_LBUTTONUP (or the right button's): wParam holds the button's MK_
// bit while it is down.
void PostButtonMessage(HWND window, MouseButton button, bool down);
