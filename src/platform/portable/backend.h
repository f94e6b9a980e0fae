// What a backend of the portable platform implements, and how a program's entry installs one.
// The common part (message queue, window classes, default window handling, command line,
// memory, events and threads) lives in this folder; a backend supplies input, time, message
// boxes, process exit, the display (a DisplayDevice under CreateDeviceDirectDraw) and the
// sound device (a SoundStream under CreateStreamDirectSound).
#pragma once

#include <cstdint>

#include "platform/portable/ddraw.h"
#include "platform/portable/win32.h"

struct IDirectSound;

class Backend {
 public:
  virtual ~Backend() = default;
  virtual const char* Name() const = 0;

  // Moves pending platform input into the message queue (PostMessageA for queued input,
  // QueueSentMessage for what the system delivers straight to the window procedure). With
  // `wait`, blocks until at least one message is queued.
  virtual void PumpEvents(bool wait) = 0;
  // Milliseconds of the platform clock (timeGetTime).
  virtual DWORD TimeMs() = 0;

  virtual void WindowCreated(HWND) {}
  virtual void WindowShown(HWND, int /*command*/) {}
  virtual void WindowDestroyed(HWND) {}
  virtual void FocusRequested(HWND) {}
  virtual void CursorShown(bool) {}
  // SC_KEYMENU reached the default handling: the window menu would open.
  virtual void WindowMenuOpened(HWND) {}

  virtual int ShowMessageBox(const char* text, const char* caption, UINT type) = 0;
  [[noreturn]] virtual void Exit(UINT exit_code) = 0;

  // Serves DirectDrawCreate, normally with CreateDeviceDirectDraw over the backend's display.
  virtual HRESULT CreateDirectDraw(IDirectDraw** direct_draw) = 0;
  // Serves DirectSoundCreate, normally with CreateStreamDirectSound; no sound device by default.
  virtual HRESULT CreateDirectSound(IDirectSound** direct_sound);
};

// Makes `backend` the one that serves every platform call from now on. The caller keeps it
// alive for as long as it is active. Main thread, before the program's first platform call.
void SetBackend(Backend* backend);

// Builds the text GetCommandLineA returns: the program path in double quotes, then each
// argument behind one blank.
void SetCommandLineFromArguments(int argc, const char* const* argv);
void SetCommandLineText(const char* text);

// A 32x32 16-colour icon, registered under a resource number for LoadIconA.
constexpr int kIconSide = 32;
struct IconResource {
  const std::uint8_t* indices;  // kIconSide * kIconSide values 0..15
  const std::uint8_t* palette;  // 16 * 3 bytes R, G, B
};
void RegisterIconResource(int id, const IconResource* icon);
