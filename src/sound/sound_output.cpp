// The sound output: the looping sound buffer with a notification at the start of each half,
// the streaming thread that renders whichever half the play cursor has just left, and the
// start and stop of playback.
#include "sound/sound_output.h"

#include "sound/player.h"

SoundOutputState g_sound_output;

namespace {

constexpr DWORD kSoundBufferFlags = DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_STICKYFOCUS |
                                    DSBCAPS_GLOBALFOCUS | DSBCAPS_GETCURRENTPOSITION2;
constexpr SIZE_T kStreamingStackBytes = 16384;
constexpr DWORD kEventA = 0;  // signalled at offset 0: the cursor entered the first half
constexpr DWORD kEventB = 1;  // signalled at the half: the cursor entered the second half

bool Failed(HRESULT result) {
  return result < 0;
}

WAVEFORMATEX OutputFormat(std::uint32_t options, std::uint32_t mixing_rate) {
  WAVEFORMATEX format = {};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = (options & PLAYER_STEREO) ? 2 : 1;
  format.nSamplesPerSec = mixing_rate;
  format.wBitsPerSample = (options & PLAYER_16BIT) ? 16 : 8;
  format.nBlockAlign = static_cast<WORD>(format.nChannels * format.wBitsPerSample / 8);
  format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
  format.cbSize = 0;
  return format;
}

// The streaming thread: one pass after another until a stop is asked for.
DWORD WINAPI StreamingThread(void*) {
  while (StreamingPass(INFINITE)) {
  }
  return 0;
}

// Asks the streaming thread to end, wakes it and waits for it: when this returns the thread
// runs no more. A half it was rendering is finished first. Leftover notifications are
// cleared so that the next start begins from clean events.
void EndStreamingThread() {
  SoundOutputState& out = g_sound_output;
  if (out.thread != nullptr) {
    out.stop_requested.store(true);
    SetEvent(out.events[kEventA]);
    WaitForSingleObject(out.thread, INFINITE);
    CloseHandle(out.thread);
    out.thread = nullptr;
  }
  ResetEvent(out.events[kEventA]);
  ResetEvent(out.events[kEventB]);
  out.stop_requested.store(false);
}

}  // namespace

bool StreamingPass(DWORD wait_ms) {
  SoundOutputState& out = g_sound_output;
  const DWORD woke = WaitForMultipleObjects(2, out.events, FALSE, wait_ms);
  if (out.stop_requested.load()) return false;
  if (woke == WAIT_OBJECT_0 + kEventA) {
    FillHalf(out.half_bytes);
  } else if (woke == WAIT_OBJECT_0 + kEventB) {
    FillHalf(0);
  }
  return true;
}

void SetStreamingThreadless(bool threadless) {
  g_sound_output.threadless = threadless;
}

void MarkOutputFormat(std::uint32_t options) {
  std::uint32_t format_flags = 0;
  if (options & PLAYER_HIGH_PRIORITY) format_flags |= STATE_HIGH_PRIORITY;
  if (options & PLAYER_STEREO) format_flags |= STATE_STEREO;
  if (options & PLAYER_16BIT) format_flags |= STATE_16BIT;
  g_state_flags.fetch_or(format_flags);
}

std::uint32_t OpenSoundOutput(HWND window, std::uint32_t options, std::uint32_t mixing_rate) {
  SoundOutputState& out = g_sound_output;
  if (Failed(DirectSoundCreate(nullptr, &out.direct_sound, nullptr))) {
    out.direct_sound = nullptr;
    return PLAYER_NO_DSOUND;
  }
  if (Failed(out.direct_sound->SetCooperativeLevel(window, DSSCL_PRIORITY))) {
    CloseSoundOutput();
    return PLAYER_NO_DSOUND;
  }

  // The primary buffer only sets the device's format; without one the device converts.
  DSBUFFERDESC primary_desc{};
  primary_desc.dwSize = sizeof(DSBUFFERDESC);
  primary_desc.dwFlags = DSBCAPS_PRIMARYBUFFER;
  if (Failed(out.direct_sound->CreateSoundBuffer(&primary_desc, &out.primary_buffer, nullptr))) {
    out.primary_buffer = nullptr;
  }

  MarkOutputFormat(options);
  out.format = OutputFormat(options, mixing_rate);
  // Each half holds whole frames: at a rate such as 11025 Hz half a second of 16-bit mono
  // is an odd number of bytes, and a half starting mid-sample would play as noise.
  const std::uint32_t seconds = (options & PLAYER_LONG_BUFFER) ? 2 : 1;
  out.half_bytes = out.format.nAvgBytesPerSec * seconds / 2;
  out.half_bytes -= out.half_bytes % out.format.nBlockAlign;
  out.buffer_bytes = out.half_bytes * 2;

  if (out.primary_buffer != nullptr && Failed(out.primary_buffer->SetFormat(&out.format))) {
    out.primary_buffer->Release();
    out.primary_buffer = nullptr;
  }

  DSBUFFERDESC desc{};
  desc.dwSize = sizeof(DSBUFFERDESC);
  desc.dwFlags = kSoundBufferFlags;
  desc.dwBufferBytes = out.buffer_bytes;
  desc.lpwfxFormat = &out.format;
  if (Failed(out.direct_sound->CreateSoundBuffer(&desc, &out.sound_buffer, nullptr))) {
    out.sound_buffer = nullptr;
    CloseSoundOutput();
    return PLAYER_NO_DSOUND;
  }

  for (HANDLE& event : out.events) {
    event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (event == nullptr) {
      CloseSoundOutput();
      return PLAYER_NO_EVENT;
    }
  }

  void* notify = nullptr;
  if (Failed(out.sound_buffer->QueryInterface(IID_IDirectSoundNotify, &notify))) {
    CloseSoundOutput();
    return PLAYER_NO_NOTIFY;
  }
  out.notify = static_cast<IDirectSoundNotify*>(notify);
  const DSBPOSITIONNOTIFY positions[2] = {{0, out.events[kEventA]},
                                          {out.half_bytes, out.events[kEventB]}};
  out.notify->SetNotificationPositions(2, positions);
  return PLAYER_OK;
}

void CloseSoundOutput() {
  SoundOutputState& out = g_sound_output;
  if (out.notify != nullptr) out.notify->Release();
  out.notify = nullptr;
  for (int i = 1; i >= 0; --i) {
    if (out.events[i] != nullptr) CloseHandle(out.events[i]);
    out.events[i] = nullptr;
  }
  if (out.sound_buffer != nullptr) out.sound_buffer->Release();
  out.sound_buffer = nullptr;
  if (out.primary_buffer != nullptr) out.primary_buffer->Release();
  out.primary_buffer = nullptr;
  if (out.direct_sound != nullptr) out.direct_sound->Release();
  out.direct_sound = nullptr;
}

void FillHalf(std::uint32_t offset) {
  SoundOutputState& out = g_sound_output;
  IDirectSoundBuffer* buffer = out.sound_buffer;
  if (buffer == nullptr) return;
  DWORD status = 0;
  if (!Failed(buffer->GetStatus(&status)) && (status & DSBSTATUS_BUFFERLOST) &&
      Failed(buffer->Restore())) {
    return;  // this half plays its old contents again
  }
  void* part1 = nullptr;
  void* part2 = nullptr;
  DWORD bytes1 = 0;
  DWORD bytes2 = 0;
  if (Failed(buffer->Lock(offset, out.half_bytes, &part1, &bytes1, &part2, &bytes2, 0))) return;
  // A half never wraps around the buffer's end: only the first part is written.
  const DWORD frames = bytes1 / out.format.nBlockAlign;
  if (out.format.wBitsPerSample == 16) {
    tessaly_xm_render_s16(LoadedXmPlayer(), static_cast<std::int16_t*>(part1), frames);
  } else {
    tessaly_xm_render_u8(LoadedXmPlayer(), static_cast<std::uint8_t*>(part1), frames);
  }
  buffer->Unlock(part1, bytes1, part2, bytes2);
}

std::uint32_t PlayerStart(std::uint64_t from_frame, std::uint8_t start_order) {
  SoundOutputState& out = g_sound_output;
  const std::uint32_t flags = g_state_flags.load();
  if (flags & (STATE_NOT_LOADED | STATE_PLAYING)) return PLAYER_NOT_READY;
  if (out.sound_buffer == nullptr) return PLAYER_NOT_READY;
  // The new thread stays blocked until Play: no event can be signalled before it.
  if (tessaly_xm_player_play_from(LoadedXmPlayer(), start_order, from_frame) != TESSALY_XM_OK) {
    return PLAYER_NOT_READY;
  }
  out.stop_requested.store(false);
  if (!out.threadless) {
    out.thread = CreateThread(nullptr, kStreamingStackBytes, StreamingThread, nullptr, 0, nullptr);
    if (out.thread == nullptr) return PLAYER_NO_THREAD;
    if (flags & STATE_HIGH_PRIORITY) SetThreadPriority(out.thread, THREAD_PRIORITY_HIGHEST);
  }

  FillHalf(0);
  if (Failed(out.sound_buffer->Play(0, 0, DSBPLAY_LOOPING))) {
    EndStreamingThread();
    return PLAYER_NO_PLAY;
  }
  g_state_flags.fetch_or(STATE_PLAYING);
  // Starting at offset 0 signals event A at once; without a thread nobody else would answer
  // it before the device's first pull.
  if (out.threadless) StreamingPass(0);
  return PLAYER_OK;
}

void PlayerStop() {
  if (!(g_state_flags.load() & STATE_PLAYING)) return;
  g_sound_output.sound_buffer->Stop();  // no more notifications
  EndStreamingThread();
  g_state_flags.fetch_and(~STATE_PLAYING);
}
