// The DirectSound objects shared by every backend: the DirectSound object, the primary buffer
// and the looping sound buffer with its position notification.
#include "platform/portable/sound_stream.h"

#include <algorithm>
#include <cstring>

namespace {

// Limits on the looping buffer's size and on the sample rate, enforced by CreateSoundBuffer and
// IsValidPcmFormat.
constexpr DWORD kMinBufferBytes = 4;
constexpr DWORD kMaxBufferBytes = 0x0FFFFFFF;
constexpr DWORD kMinRate = 100;
constexpr DWORD kMaxRate = 200000;

// GUIDs are compared byte for byte.
bool SameGuid(const GUID& a, const GUID& b) {
  return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}

}  // namespace

// Any value outside the enum gives "?".
const char* SoundCallName(SoundCall call) {
  switch (call) {
    case SoundCall::kDirectSoundCreate:
      return "DirectSoundCreate";
    case SoundCall::kSetCooperativeLevel:
      return "SetCooperativeLevel";
    case SoundCall::kCreatePrimaryBuffer:
      return "CreatePrimaryBuffer";
    case SoundCall::kSetFormat:
      return "SetFormat";
    case SoundCall::kCreateSoundBuffer:
      return "CreateSoundBuffer";
    case SoundCall::kQueryNotify:
      return "QueryNotify";
    case SoundCall::kSetNotificationPositions:
      return "SetNotificationPositions";
    case SoundCall::kPlay:
      return "Play";
    case SoundCall::kStop:
      return "Stop";
    case SoundCall::kRestore:
      return "Restore";
    case SoundCall::kLock:
      return "Lock";
    case SoundCall::kUnlock:
      return "Unlock";
    case SoundCall::kReleaseNotify:
      return "ReleaseNotify";
    case SoundCall::kReleaseSoundBuffer:
      return "ReleaseSoundBuffer";
    case SoundCall::kReleasePrimaryBuffer:
      return "ReleasePrimaryBuffer";
    case SoundCall::kReleaseDirectSound:
      return "ReleaseDirectSound";
  }
  return "?";
}

// The derived fields must agree with the others: for stereo 16-bit at 44100 Hz, nBlockAlign must
// be 4 and nAvgBytesPerSec 176400.
bool IsValidPcmFormat(const WAVEFORMATEX* format) {
  if (format == nullptr || format->wFormatTag != WAVE_FORMAT_PCM) return false;
  if (format->nChannels < 1 || format->nChannels > 2) return false;
  if (format->wBitsPerSample != 8 && format->wBitsPerSample != 16) return false;
  if (format->nSamplesPerSec < kMinRate || format->nSamplesPerSec > kMaxRate) return false;
  const DWORD block = format->nChannels * format->wBitsPerSample / 8u;
  return format->nBlockAlign == block && format->nAvgBytesPerSec == format->nSamplesPerSec * block;
}

// --- The primary buffer: the device's format, nothing to play ----------------------------------

class PrimarySoundBuffer final : public IDirectSoundBuffer {
 public:
  // Holds no sound: SetFormat only checks the format, Lock and Unlock refuse, and Play and Stop do
  // nothing.
  PrimarySoundBuffer(SoundStream* stream, StreamDirectSound* owner)
      : stream_(stream), owner_(owner) {}

  HRESULT QueryInterface(const GUID&, void** object) override {
    if (object != nullptr) *object = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT GetStatus(DWORD* status) override {
    if (status == nullptr) return DSERR_INVALIDPARAM;
    *status = 0;
    return DS_OK;
  }
  HRESULT Restore() override { return DS_OK; }
  // Best effort: the device converts from the sound buffer's format anyway.
  HRESULT SetFormat(const WAVEFORMATEX* format) override {
    if (stream_ == nullptr) return DSERR_INVALIDCALL;
    // Each checked call first passes the stream's Admit, and a refusal is returned unchanged.
    if (const HRESULT refused = stream_->Admit(SoundCall::kSetFormat); refused != DS_OK) {
      return refused;
    }
    return IsValidPcmFormat(format) ? DS_OK : DSERR_INVALIDPARAM;
  }
  HRESULT Lock(DWORD, DWORD, void**, DWORD*, void**, DWORD*, DWORD) override {
    return DSERR_INVALIDCALL;
  }
  HRESULT Unlock(void*, DWORD, void*, DWORD) override { return DSERR_INVALIDCALL; }
  HRESULT Play(DWORD, DWORD, DWORD) override { return DS_OK; }
  HRESULT Stop() override { return DS_OK; }
  ULONG Release() override;

  // After Detach, SetFormat returns DSERR_INVALIDCALL, and Release neither admits nor tells an
  // owner.
  void Detach() {
    stream_ = nullptr;
    owner_ = nullptr;
  }

 private:
  SoundStream* stream_;
  StreamDirectSound* owner_;
};

// --- The DirectSound object ----------------------------------------------------------------------

class StreamDirectSound final : public IDirectSound {
 public:
  explicit StreamDirectSound(SoundStream* stream) : stream_(stream) {}

  HRESULT SetCooperativeLevel(HWND, DWORD level) override {
    if (stream_ == nullptr) return DSERR_INVALIDCALL;
    if (const HRESULT refused = stream_->Admit(SoundCall::kSetCooperativeLevel); refused != DS_OK) {
      return refused;
    }
    return level == 0 ? DSERR_INVALIDPARAM : DS_OK;
  }

  // Both branches clear *buffer first, so every failure leaves it null.
  HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer,
                            IUnknown* outer) override {
    if (buffer == nullptr) return DSERR_INVALIDPARAM;
    *buffer = nullptr;
    if (desc == nullptr || outer != nullptr) return DSERR_INVALIDPARAM;
    if (stream_ == nullptr) return DSERR_INVALIDCALL;
    if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) {
      if (const HRESULT refused = stream_->Admit(SoundCall::kCreatePrimaryBuffer);
          refused != DS_OK) {
        return refused;
      }
      // A primary buffer takes neither a size nor a format.
      if (desc->dwBufferBytes != 0 || desc->lpwfxFormat != nullptr) return DSERR_INVALIDPARAM;
      // The object is tracked so that Detach can cut it loose from the stream.
      auto* primary = new PrimarySoundBuffer(stream_, this);
      primaries_.push_back(primary);
      *buffer = primary;
      return DS_OK;
    }
    if (const HRESULT refused = stream_->Admit(SoundCall::kCreateSoundBuffer); refused != DS_OK) {
      return refused;
    }
    if (!IsValidPcmFormat(desc->lpwfxFormat) || desc->dwBufferBytes < kMinBufferBytes ||
        desc->dwBufferBytes > kMaxBufferBytes) {
      return DSERR_INVALIDPARAM;
    }
    auto* created = new LoopingSoundBuffer(stream_, *desc->lpwfxFormat, desc->dwBufferBytes,
                                           (desc->dwFlags & DSBCAPS_CTRLPOSITIONNOTIFY) != 0);
    // If the stream cannot open the buffer, the buffer is deleted before anything points at it.
    if (const HRESULT opened = stream_->Open(created); opened != DS_OK) {
      delete created;
      return opened;
    }
    // owner_ is set only after Open succeeds, so a buffer deleted on failure never calls Forget.
    created->owner_ = this;
    buffers_.push_back(created);
    *buffer = created;
    return DS_OK;
  }

  // Deletes at once whatever was created from it; the buffers survive detached.
  ULONG Release() override {
    Detach();
    delete this;
    return 0;
  }

  // Cuts every buffer loose from the stream and tells the stream it is no longer used.
  void Detach() {
    // Each buffer's Detach closes the stream for it. stream_ is cleared before Released, so a
    // second Detach, for example Release after DetachSoundStream, does nothing more.
    for (auto* buffer : buffers_) buffer->Detach();
    for (auto* primary : primaries_) primary->Detach();
    buffers_.clear();
    primaries_.clear();
    if (stream_ != nullptr) {
      stream_->Admit(SoundCall::kReleaseDirectSound);
      SoundStream* stream = stream_;
      stream_ = nullptr;
      stream->Released();
    }
  }

  // Called from the buffers' own Release, so a deleted buffer never stays in the lists that Detach
  // walks.
  void Forget(LoopingSoundBuffer* buffer) { std::erase(buffers_, buffer); }
  void Forget(PrimarySoundBuffer* primary) { std::erase(primaries_, primary); }

 private:
  SoundStream* stream_;
  std::vector<LoopingSoundBuffer*> buffers_;
  std::vector<PrimarySoundBuffer*> primaries_;
};

// Deletes at once and returns 0, with no reference count.
ULONG PrimarySoundBuffer::Release() {
  if (stream_ != nullptr) stream_->Admit(SoundCall::kReleasePrimaryBuffer);
  if (owner_ != nullptr) owner_->Forget(this);
  delete this;
  return 0;
}

// A null stream reports DSERR_NODRIVER with the output already cleared.
HRESULT CreateStreamDirectSound(SoundStream* stream, IDirectSound** direct_sound) {
  if (direct_sound == nullptr) return DSERR_INVALIDPARAM;
  *direct_sound = nullptr;
  if (stream == nullptr) return DSERR_NODRIVER;
  if (const HRESULT refused = stream->Admit(SoundCall::kDirectSoundCreate); refused != DS_OK) {
    return refused;
  }
  *direct_sound = new StreamDirectSound(stream);
  return DS_OK;
}

// dynamic_cast yields null for any IDirectSound not made by CreateStreamDirectSound, and those are
// left alone.
void DetachSoundStream(IDirectSound* direct_sound) {
  if (auto* object = dynamic_cast<StreamDirectSound*>(direct_sound)) object->Detach();
}

// --- The looping sound buffer -----------------------------------------------------------------

LoopingSoundBuffer::LoopingSoundBuffer(SoundStream* stream, const WAVEFORMATEX& format, DWORD bytes,
                                       bool notify_allowed)
    : stream_(stream), format_(format), notify_allowed_(notify_allowed) {
  // Both copies start as silence; staging_ is the copy that Lock hands out.
  bytes_.assign(bytes, silence());
  staging_.assign(bytes, silence());
}

// After Detach every admitted call returns DSERR_INVALIDCALL.
HRESULT LoopingSoundBuffer::Admit(SoundCall call) {
  SoundStream* stream = stream_.load();
  return stream != nullptr ? stream->Admit(call) : DSERR_INVALIDCALL;
}

bool LoopingSoundBuffer::playing() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return playing_;
}

DWORD LoopingSoundBuffer::cursor() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cursor_;
}

// Runs under mutex_, called from Pull. With size 1000, cursor 900 and run 100, notifications at
// 950 (distance 50) and 0 (distance 100) are passed, but 500 (distance 600) is not. 950 is
// signalled before 0, and each signal adds one pending fill.
void LoopingSoundBuffer::SignalPassed(DWORD run) {
  const DWORD size = static_cast<DWORD>(bytes_.size());
  // Offsets ahead of the cursor in ascending order, then offset 0 when the run reaches the end.
  // An offset at the cursor itself lies a whole round ahead.
  auto passed = [&](DWORD offset) {
    DWORD distance = (offset + size - cursor_) % size;
    if (distance == 0) distance = size;
    return distance <= run;
  };
  for (const auto& n : notifications_) {
    if (n.dwOffset != 0 && passed(n.dwOffset)) {
      ++fills_pending_;
      SetEvent(n.hEventNotify);
    }
  }
  for (const auto& n : notifications_) {
    if (n.dwOffset == 0 && passed(0)) {
      ++fills_pending_;
      SetEvent(n.hEventNotify);
    }
  }
}

// Copies up to `bytes`, wrapping at the end. With size 1000, cursor 900 and 300 bytes looping, it
// copies 100 bytes and then 200, leaving the cursor at 200. A one-shot buffer stops at its end and
// the rest is silence. Returns the bytes of real sound.
DWORD LoopingSoundBuffer::Pull(std::uint8_t* out, DWORD bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  const DWORD size = static_cast<DWORD>(bytes_.size());
  DWORD done = 0;
  while (playing_ && done < bytes) {
    const DWORD run = std::min(bytes - done, size - cursor_);
    std::memcpy(out + done, bytes_.data() + cursor_, run);
    SignalPassed(run);
    cursor_ += run;
    done += run;
    if (cursor_ == size) {
      cursor_ = 0;
      if (!looping_) playing_ = false;  // a one-shot buffer stops at its end
    }
  }
  std::memset(out + done, silence(), bytes - done);
  return done;
}

// Returns false if a signalled fill is still unanswered by FillEnded when `limit` runs out.
bool LoopingSoundBuffer::WaitUntilFilled(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  return filled_.wait_for(lock, limit, [this] { return fills_pending_ == 0; });
}

// Ends one pending fill, never going below zero, and wakes WaitUntilFilled.
void LoopingSoundBuffer::FillEnded() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fills_pending_ > 0) --fills_pending_;
  }
  filled_.notify_all();
}

void LoopingSoundBuffer::Lose() {
  std::lock_guard<std::mutex> lock(mutex_);
  lost_ = true;
}

// Both this and DropReference take the stream with exchange, so only one of them ever calls Close.
void LoopingSoundBuffer::Detach() {
  SoundStream* stream = stream_.exchange(nullptr);
  if (stream != nullptr) stream->Close();
  owner_ = nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  playing_ = false;
}

// Hands out only IDirectSoundNotify, and only to a buffer created with DSBCAPS_CTRLPOSITIONNOTIFY.
// It shares the buffer's reference count, which Notify::Release drops.
HRESULT LoopingSoundBuffer::QueryInterface(const GUID& iid, void** object) {
  if (object == nullptr) return DSERR_INVALIDPARAM;
  *object = nullptr;
  if (const HRESULT refused = Admit(SoundCall::kQueryNotify); refused != DS_OK) return refused;
  if (!SameGuid(iid, IID_IDirectSoundNotify) || !notify_allowed_) return E_NOINTERFACE;
  ++refs_;
  *object = static_cast<IDirectSoundNotify*>(&notify_);
  return DS_OK;
}

HRESULT LoopingSoundBuffer::GetStatus(DWORD* status) {
  if (status == nullptr) return DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> lock(mutex_);
  *status = 0;
  // The looping flag is reported only while the buffer plays.
  if (playing_) *status |= DSBSTATUS_PLAYING | (looping_ ? DSBSTATUS_LOOPING : 0);
  if (lost_) *status |= DSBSTATUS_BUFFERLOST;
  return DS_OK;
}

HRESULT LoopingSoundBuffer::Restore() {
  if (const HRESULT refused = Admit(SoundCall::kRestore); refused != DS_OK) {
    // A refused Restore still counts as a finished fill, so WaitUntilFilled does not wait out its
    // limit.
    FillEnded();
    return refused;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  lost_ = false;
  return DS_OK;
}

// Only one lock may be held at a time, and flags must be 0. A region past the end wraps: with size
// 1000, offset 900 and 300 bytes, part1 is 100 bytes at staging+900 and part2 is 200 bytes at
// staging's start. Any failure ends a pending fill.
HRESULT LoopingSoundBuffer::Lock(DWORD offset, DWORD bytes, void** part1, DWORD* bytes1,
                                 void** part2, DWORD* bytes2, DWORD flags) {
  HRESULT result = Admit(SoundCall::kLock);
  if (result == DS_OK) {
    std::lock_guard<std::mutex> lock(mutex_);
    const DWORD size = static_cast<DWORD>(bytes_.size());
    if (part1 == nullptr || bytes1 == nullptr || flags != 0 || offset >= size || bytes == 0 ||
        bytes > size) {
      result = DSERR_INVALIDPARAM;
    } else if (locked_) {
      result = DSERR_INVALIDCALL;
    } else if (lost_) {
      result = DSERR_BUFFERLOST;
    } else {
      const DWORD first = std::min(bytes, size - offset);
      const DWORD second = bytes - first;
      if (second != 0 && (part2 == nullptr || bytes2 == nullptr)) {
        result = DSERR_INVALIDPARAM;
      } else {
        // The caller writes a copy; Unlock puts it in place, so the device never reads bytes
        // that are being written.
        std::memcpy(staging_.data() + offset, bytes_.data() + offset, first);
        std::memcpy(staging_.data(), bytes_.data(), second);
        *part1 = staging_.data() + offset;
        *bytes1 = first;
        if (part2 != nullptr) *part2 = second != 0 ? staging_.data() : nullptr;
        if (bytes2 != nullptr) *bytes2 = second;
        locked_ = true;
        lock_offset_ = offset;
        lock_bytes_ = bytes;
        return DS_OK;
      }
    }
  }
  FillEnded();
  return result;
}

// The pointers must be exactly the ones Lock gave, and the lengths at most the locked ones. Only
// bytes1 and bytes2 are copied back.
HRESULT LoopingSoundBuffer::Unlock(void* part1, DWORD bytes1, void* part2, DWORD bytes2) {
  if (const HRESULT refused = Admit(SoundCall::kUnlock); refused != DS_OK) return refused;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!locked_) return DSERR_INVALIDCALL;
    const DWORD size = static_cast<DWORD>(bytes_.size());
    const DWORD first = std::min(lock_bytes_, size - lock_offset_);
    const DWORD second = lock_bytes_ - first;
    if (part1 != staging_.data() + lock_offset_ || bytes1 > first || bytes2 > second ||
        (bytes2 != 0 && part2 != staging_.data())) {
      return DSERR_INVALIDPARAM;
    }
    std::memcpy(bytes_.data() + lock_offset_, staging_.data() + lock_offset_, bytes1);
    std::memcpy(bytes_.data(), staging_.data(), bytes2);
    locked_ = false;
  }
  // A successful Unlock ends one pending fill.
  FillEnded();
  return DS_OK;
}

HRESULT LoopingSoundBuffer::Play(DWORD, DWORD, DWORD flags) {
  if (const HRESULT refused = Admit(SoundCall::kPlay); refused != DS_OK) return refused;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (lost_) return DSERR_BUFFERLOST;
  }
  SoundStream* stream = stream_.load();
  if (stream == nullptr) return DSERR_INVALIDCALL;
  // The stream is started before the buffer is marked playing.
  if (const HRESULT started = stream->Start(); started != DS_OK) return started;
  std::lock_guard<std::mutex> lock(mutex_);
  looping_ = (flags & DSBPLAY_LOOPING) != 0;
  // Calling Play while already playing only updates the looping flag; pending fills and
  // notifications are left alone.
  if (playing_) return DS_OK;
  playing_ = true;
  // A fresh start forgets fills from before, then signals every notification at the cursor.
  fills_pending_ = 0;
  // Starting on a notification offset counts as passing it.
  for (const auto& n : notifications_) {
    if (n.dwOffset == cursor_) {
      ++fills_pending_;
      SetEvent(n.hEventNotify);
    }
  }
  return DS_OK;
}

// The cursor is kept, so the next Play resumes where this one stopped.
HRESULT LoopingSoundBuffer::Stop() {
  if (const HRESULT refused = Admit(SoundCall::kStop); refused != DS_OK) return refused;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    playing_ = false;
  }
  if (SoundStream* stream = stream_.load()) stream->Pause();
  return DS_OK;
}

ULONG LoopingSoundBuffer::Release() {
  if (SoundStream* stream = stream_.load()) stream->Admit(SoundCall::kReleaseSoundBuffer);
  return DropReference();
}

// The count is shared by the buffer and its notify interface. At zero it closes the stream unless
// Detach already did, leaves the owner's list and deletes itself.
ULONG LoopingSoundBuffer::DropReference() {
  const ULONG left = --refs_;
  if (left == 0) {
    if (SoundStream* stream = stream_.exchange(nullptr)) stream->Close();
    if (owner_ != nullptr) owner_->Forget(this);
    delete this;
  }
  return left;
}

// Positions may change only while stopped. Every entry is checked before any is replaced, so a bad
// list leaves the old one. count 0 clears them all, and stable_sort keeps equal offsets in the
// given order.
HRESULT LoopingSoundBuffer::Notify::SetNotificationPositions(DWORD count,
                                                             const DSBPOSITIONNOTIFY* positions) {
  if (const HRESULT refused = owner_->Admit(SoundCall::kSetNotificationPositions);
      refused != DS_OK) {
    return refused;
  }
  if (count != 0 && positions == nullptr) return DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> lock(owner_->mutex_);
  if (owner_->playing_) return DSERR_INVALIDCALL;
  for (DWORD i = 0; i < count; ++i) {
    if (positions[i].dwOffset >= owner_->bytes_.size() || positions[i].hEventNotify == nullptr) {
      return DSERR_INVALIDPARAM;
    }
  }
  owner_->notifications_.assign(positions, positions + count);
  std::stable_sort(owner_->notifications_.begin(), owner_->notifications_.end(),
                   [](const DSBPOSITIONNOTIFY& a, const DSBPOSITIONNOTIFY& b) {
                     return a.dwOffset < b.dwOffset;
                   });
  return DS_OK;
}

// Releasing the notify interface drops the buffer's shared count.
ULONG LoopingSoundBuffer::Notify::Release() {
  if (SoundStream* stream = owner_->stream_.load()) stream->Admit(SoundCall::kReleaseNotify);
  return owner_->DropReference();
}
