// What a backend of the portable platform may call back: the active backend, the message
// queue's delivery of sent messages, and the state of the program's window and icon.
#pragma once

#include "platform/portable/backend.h"
#include "platform/portable/win32.h"

Backend& ActiveBackend();
bool HasBackend();

// A message the system delivers straight to the window procedure (activation, for example):
// it runs at the next PeekMessageA, GetMessageA or WaitMessage and never fills the caller's
// message record.
void QueueSentMessage(HWND window, UINT message, WPARAM w_param, LPARAM l_param);
// The one window of the program, or nullptr before CreateWindowExA / after its destruction.
HWND MainWindow();
bool WindowVisible(HWND window);

// The icon LoadIconA returned for `icon`, or nullptr.
const IconResource* IconResourceOf(HICON icon);
