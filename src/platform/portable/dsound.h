// Our own DirectSound-style sound output and kernel events and threads (builds not on
// Windows): one looping PCM buffer whose play cursor signals events at given offsets.
#pragma once

#include <cstdint>

#include "platform/portable/ddraw.h"  // GUID, IUnknown
#include "platform/portable/win32.h"

constexpr HRESULT DS_OK = 0;
constexpr HRESULT DSERR_GENERIC = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT DSERR_NODRIVER = static_cast<HRESULT>(0x88780078u);
constexpr HRESULT DSERR_BUFFERLOST = static_cast<HRESULT>(0x88780096u);
constexpr HRESULT DSERR_INVALIDPARAM = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT DSERR_INVALIDCALL = static_cast<HRESULT>(0x88780032u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);

constexpr DWORD DSSCL_PRIORITY = 0x00000002;

constexpr DWORD DSBCAPS_PRIMARYBUFFER = 0x00000001;
constexpr DWORD DSBCAPS_CTRLPOSITIONNOTIFY = 0x00000100;
constexpr DWORD DSBCAPS_STICKYFOCUS = 0x00004000;
constexpr DWORD DSBCAPS_GLOBALFOCUS = 0x00008000;
constexpr DWORD DSBCAPS_GETCURRENTPOSITION2 = 0x00010000;

constexpr DWORD DSBSTATUS_PLAYING = 0x00000001;
constexpr DWORD DSBSTATUS_BUFFERLOST = 0x00000002;
constexpr DWORD DSBSTATUS_LOOPING = 0x00000004;

constexpr DWORD DSBPLAY_LOOPING = 0x00000001;

constexpr WORD WAVE_FORMAT_PCM = 1;

constexpr DWORD WAIT_OBJECT_0 = 0x00000000;
constexpr DWORD WAIT_TIMEOUT = 0x00000102;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
constexpr DWORD INFINITE = 0xFFFFFFFFu;

struct WAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;
};

struct DSBUFFERDESC {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwBufferBytes;
  DWORD dwReserved;
  WAVEFORMATEX* lpwfxFormat;
};

struct DSBPOSITIONNOTIFY {
  DWORD dwOffset;
  HANDLE hEventNotify;
};

// Interface identifier asked of a sound buffer for its position notification.
extern const GUID IID_IDirectSoundNotify;

struct IDirectSoundNotify {
  virtual ~IDirectSoundNotify() = default;
  // Each event is signalled whenever the play cursor passes its offset.
  virtual HRESULT SetNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY* positions) = 0;
  virtual ULONG Release() = 0;
};

struct IDirectSoundBuffer {
  virtual ~IDirectSoundBuffer() = default;
  virtual HRESULT QueryInterface(const GUID& iid, void** object) = 0;
  virtual HRESULT GetStatus(DWORD* status) = 0;
  virtual HRESULT Restore() = 0;
  // Sets the device's output format (primary buffer; best effort).
  virtual HRESULT SetFormat(const WAVEFORMATEX* format) = 0;
  // A writable pointer to the bytes [offset, offset + bytes), in at most two parts when the
  // range wraps around the end of the buffer.
  virtual HRESULT Lock(DWORD offset, DWORD bytes, void** part1, DWORD* bytes1, void** part2,
                       DWORD* bytes2, DWORD flags) = 0;
  virtual HRESULT Unlock(void* part1, DWORD bytes1, void* part2, DWORD bytes2) = 0;
  virtual HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) = 0;
  virtual HRESULT Stop() = 0;
  virtual ULONG Release() = 0;
};

struct IDirectSound {
  virtual ~IDirectSound() = default;
  virtual HRESULT SetCooperativeLevel(HWND window, DWORD level) = 0;
  virtual HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer,
                                    IUnknown* outer) = 0;
  virtual ULONG Release() = 0;
};

HRESULT DirectSoundCreate(GUID* device, IDirectSound** direct_sound, IUnknown* outer);

// --- Kernel events and threads ------------------------------------------------------------
struct SECURITY_ATTRIBUTES;
using LPTHREAD_START_ROUTINE = DWORD (*)(void* parameter);

// An event object; auto-reset unless manual_reset. nullptr on failure.
HANDLE CreateEventA(SECURITY_ATTRIBUTES* attributes, BOOL manual_reset, BOOL initial_state,
                    LPCSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
// Waits for any (wait_all FALSE) of the events; WAIT_OBJECT_0 + index of the first signalled
// one (the lowest index when several are), WAIT_TIMEOUT, or WAIT_FAILED.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD milliseconds);
HANDLE CreateThread(SECURITY_ATTRIBUTES* attributes, SIZE_T stack_size,
                    LPTHREAD_START_ROUTINE start, void* parameter, DWORD creation_flags,
                    DWORD* thread_id);
// Waits until the thread has returned from its start routine, or for one event.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// Closes an event or a thread handle. A thread whose handle is closed runs on to its end.
BOOL CloseHandle(HANDLE handle);
