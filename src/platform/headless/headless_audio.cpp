/*
 * Implements the headless sound device that the portable sound stream drives. Every device call
 * passes through Admit, which logs its name and refuses it with an error while its step is marked
 * failing. Open binds the one sound buffer. After that, each virtual vertical blank waits for the
 * streaming thread's fill and pulls the next slice of audio into the played record.
 */
#include "platform/headless/headless_audio.h"

#include <chrono>

#include "platform/portable/test_hooks.h"

namespace {

// A safety net only: the streaming thread fills a half in well under a millisecond.
constexpr std::chrono::milliseconds kFillWait{10000};
// Matches the 60 Hz virtual clock of the headless backend, which calls VerticalBlank once per
// tick.
constexpr std::uint64_t kBlanksPerSecond = 60;

// Maps a device call to the step that can refuse it. The event and thread steps are absent, since
// those fail through the kernel test hooks instead.
bool Refusable(SoundCall call, SoundStep* step) {
  switch (call) {
    case SoundCall::kDirectSoundCreate:
      *step = SoundStep::kDirectSoundCreate;
      return true;
    case SoundCall::kSetCooperativeLevel:
      *step = SoundStep::kSetCooperativeLevel;
      return true;
    case SoundCall::kCreatePrimaryBuffer:
      *step = SoundStep::kCreatePrimaryBuffer;
      return true;
    case SoundCall::kSetFormat:
      *step = SoundStep::kSetFormat;
      return true;
    case SoundCall::kCreateSoundBuffer:
      *step = SoundStep::kCreateSoundBuffer;
      return true;
    case SoundCall::kQueryNotify:
      *step = SoundStep::kQueryNotify;
      return true;
    case SoundCall::kPlay:
      *step = SoundStep::kPlay;
      return true;
    case SoundCall::kRestore:
      *step = SoundStep::kRestore;
      return true;
    case SoundCall::kLock:
      *step = SoundStep::kLock;
      return true;
    default:
      return false;
  }
}

}  // namespace

HeadlessAudio::~HeadlessAudio() {
  // A run that ended without releasing its sound objects leaves them cut loose, not dangling.
  if (direct_sound_ != nullptr) DetachSoundStream(direct_sound_);
}

// The kernel steps arm the hook counters: the first (1) or second (2) CreateEventA, or the next
// CreateThread. Clearing them passes 0.
void HeadlessAudio::FailStep(SoundStep step, bool fail) {
  switch (step) {
    case SoundStep::kCreateEventA:
      FailCreateEventAt(fail ? 1 : 0);
      return;
    case SoundStep::kCreateEventB:
      FailCreateEventAt(fail ? 2 : 0);
      return;
    case SoundStep::kCreateThread:
      FailCreateThreadAt(fail ? 1 : 0);
      return;
    default:
      break;
  }
  // failing_ is read by Admit on the streaming thread, so changes must hold the same lock.
  std::lock_guard<std::mutex> lock(mutex_);
  if (fail) {
    failing_.insert(step);
  } else {
    failing_.erase(step);
  }
}

void HeadlessAudio::LoseBuffer() {
  if (buffer_ != nullptr) buffer_->Lose();
}

std::vector<std::string> HeadlessAudio::calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

void HeadlessAudio::ClearCalls() {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.clear();
}

HRESULT HeadlessAudio::CreateDirectSound(IDirectSound** direct_sound) {
  const HRESULT result = CreateStreamDirectSound(this, direct_sound);
  if (result == DS_OK) {
    // One device: a second object takes it over from the first.
    if (direct_sound_ != nullptr) DetachSoundStream(direct_sound_);
    direct_sound_ = *direct_sound;
    ++direct_sound_created_;
  }
  return result;
}

HRESULT HeadlessAudio::Admit(SoundCall call) {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.emplace_back(SoundCallName(call));
  SoundStep step;
  if (Refusable(call, &step) && failing_.count(step) != 0) {
    // QueryNotify stands for a QueryInterface, so it fails the way an interface query does.
    return call == SoundCall::kQueryNotify ? E_NOINTERFACE : DSERR_GENERIC;
  }
  return DS_OK;
}

HRESULT HeadlessAudio::Open(LoopingSoundBuffer* buffer) {
  if (buffer_ != nullptr) return DSERR_INVALIDCALL;  // one sound buffer at a time
  buffer_ = buffer;
  format_ = buffer->format();
  // The frame count restarts with each buffer, so its slices begin at frame 0.
  blanks_ = 0;
  return DS_OK;
}

void HeadlessAudio::VerticalBlank() {
  if (buffer_ == nullptr || !buffer_->playing()) return;
  const std::uint64_t rate = format_.nSamplesPerSec;
  // Takes the difference of cumulative totals, so rounding never drifts. At 22050 Hz, blank 0
  // gives 367 - 0 = 367 and blank 1 gives 735 - 367 = 368, which makes exactly 22050 frames per 60
  // blanks.
  const std::uint64_t frames =
      rate * (blanks_ + 1) / kBlanksPerSecond - rate * blanks_ / kBlanksPerSecond;
  ++blanks_;
  // A late fill is only counted; the slice is still pulled.
  if (!buffer_->WaitUntilFilled(kFillWait)) ++late_fills_;
  step_bytes_.resize(frames * format_.nBlockAlign);
  const DWORD played = buffer_->Pull(step_bytes_.data(), static_cast<DWORD>(step_bytes_.size()));
  // Pull may return fewer bytes than asked for, and only those are recorded.
  played_.insert(played_.end(), step_bytes_.begin(), step_bytes_.begin() + played);
}
