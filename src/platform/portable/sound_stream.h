// The DirectSound objects every backend shares: a DirectSound object, a primary buffer that
// only takes a format, and one looping sound buffer with position notification. A backend
// supplies the SoundStream underneath (the device that drains the buffer) and moves the play
// cursor by pulling bytes from the buffer.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/portable/dsound.h"

// Every call the shared objects receive, for a backend to log or refuse.
enum class SoundCall {
  kDirectSoundCreate,
  kSetCooperativeLevel,
  kCreatePrimaryBuffer,
  kSetFormat,
  kCreateSoundBuffer,
  kQueryNotify,
  kSetNotificationPositions,
  kPlay,
  kStop,
  kRestore,
  kLock,
  kUnlock,
  kReleaseNotify,
  kReleaseSoundBuffer,
  kReleasePrimaryBuffer,
  kReleaseDirectSound,
};
const char* SoundCallName(SoundCall call);

class LoopingSoundBuffer;
class StreamDirectSound;

// The backend's side of one DirectSound object.
class SoundStream {
 public:
  virtual ~SoundStream() = default;
  // Every call passes here first; a failure code refuses it (the release calls cannot be
  // refused). Called on whichever thread makes the call, never under a buffer's lock.
  virtual HRESULT Admit(SoundCall) { return DS_OK; }
  // The sound buffer was created: the device opens for its format, paused.
  virtual HRESULT Open(LoopingSoundBuffer* buffer) = 0;
  // Play and Stop of the sound buffer: the device starts or stops pulling.
  virtual HRESULT Start() = 0;
  virtual void Pause() = 0;
  // The sound buffer is being released: the device stops pulling from it for good.
  virtual void Close() = 0;
  // The DirectSound object is gone; nothing calls this stream any more.
  virtual void Released() {}
};

// Creates a DirectSound object served by `stream`, which must outlive it or be cut loose with
// DetachSoundStream.
HRESULT CreateStreamDirectSound(SoundStream* stream, IDirectSound** direct_sound);
// Cuts a DirectSound object (and its buffers) from its stream: later calls fail, releasing
// still frees it.
void DetachSoundStream(IDirectSound* direct_sound);

// True for a PCM format the buffers accept: 1 or 2 channels of 8 or 16 bits, a rate of
// 100..200000 Hz, and block align and byte rate that agree with them.
bool IsValidPcmFormat(const WAVEFORMATEX* format);

// The looping sound buffer: a byte array in one PCM format, a play cursor that the backend
// moves by pulling bytes, and events signalled as the cursor passes their offsets.
class LoopingSoundBuffer final : public IDirectSoundBuffer {
 public:
  LoopingSoundBuffer(SoundStream* stream, const WAVEFORMATEX& format, DWORD bytes,
                     bool notify_allowed);

  // --- Device side ----------------------------------------------------------------------
  // Copies `bytes` bytes from the play cursor to `out` and moves the cursor on, signalling
  // every notification it passes (an offset passed at the very end of the pull included).
  // While stopped the output is silence and nothing moves. Returns the bytes played.
  DWORD Pull(std::uint8_t* out, DWORD bytes);
  // Waits until the fill asked for by every notification signalled so far has ended (Unlock,
  // or a refused Restore or Lock). False when `limit` passed first.
  bool WaitUntilFilled(std::chrono::milliseconds limit);
  // The device was taken away: GetStatus reports DSBSTATUS_BUFFERLOST until Restore.
  void Lose();
  const WAVEFORMATEX& format() const { return format_; }
  DWORD size() const { return static_cast<DWORD>(bytes_.size()); }
  // The byte value of silence: 128 for 8-bit samples, 0 for 16-bit.
  std::uint8_t silence() const { return format_.wBitsPerSample == 8 ? 128 : 0; }
  bool playing() const;
  DWORD cursor() const;

  // --- IDirectSoundBuffer -------------------------------------------------------------------
  HRESULT QueryInterface(const GUID& iid, void** object) override;
  HRESULT GetStatus(DWORD* status) override;
  HRESULT Restore() override;
  HRESULT SetFormat(const WAVEFORMATEX*) override { return DSERR_INVALIDCALL; }
  HRESULT Lock(DWORD offset, DWORD bytes, void** part1, DWORD* bytes1, void** part2, DWORD* bytes2,
               DWORD flags) override;
  HRESULT Unlock(void* part1, DWORD bytes1, void* part2, DWORD bytes2) override;
  HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) override;
  HRESULT Stop() override;
  ULONG Release() override;

  // The stream went away (DetachSoundStream): every later call fails.
  void Detach();

 private:
  class Notify final : public IDirectSoundNotify {
   public:
    explicit Notify(LoopingSoundBuffer* owner) : owner_(owner) {}
    HRESULT SetNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY* positions) override;
    ULONG Release() override;

   private:
    LoopingSoundBuffer* owner_;
  };

  friend class StreamDirectSound;
  ~LoopingSoundBuffer() override = default;
  HRESULT Admit(SoundCall call);
  ULONG DropReference();
  // Signals the notifications in (cursor_, cursor_ + run]; the caller holds mutex_.
  void SignalPassed(DWORD run);
  void FillEnded();

  std::atomic<SoundStream*> stream_;    // nullptr once detached
  StreamDirectSound* owner_ = nullptr;  // the DirectSound object that made it
  const WAVEFORMATEX format_;
  const bool notify_allowed_;  // created with DSBCAPS_CTRLPOSITIONNOTIFY
  Notify notify_{this};
  std::atomic<ULONG> refs_{1};  // the buffer and its notification interface share one count

  mutable std::mutex mutex_;
  std::condition_variable filled_;
  std::vector<std::uint8_t> bytes_;               // what the device plays
  std::vector<std::uint8_t> staging_;             // what Lock hands out; copied in at Unlock
  std::vector<DSBPOSITIONNOTIFY> notifications_;  // ascending offsets
  DWORD cursor_ = 0;                              // play position in bytes
  bool playing_ = false;
  bool looping_ = false;
  bool lost_ = false;
  bool locked_ = false;
  DWORD lock_offset_ = 0;
  DWORD lock_bytes_ = 0;
  std::uint32_t fills_pending_ = 0;  // notifications signalled whose fill has not ended
};
