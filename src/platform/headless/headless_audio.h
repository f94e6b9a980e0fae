// The headless sound device: plays the sound buffer in step with the virtual 60 Hz clock
// (rate / 60 frames per vertical blank, 735 at 44100 Hz), waits before each step until the
// streaming thread has filled what the last notifications asked for, so every run plays the
// same bytes, and records what it played. Every step of opening and driving the output can
// be made to fail.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/portable/sound_stream.h"

// A step that can be made to fail. The event and thread steps fail the kernel calls the
// player makes right after the device steps.
enum class SoundStep {
  kDirectSoundCreate,
  kSetCooperativeLevel,
  kCreatePrimaryBuffer,
  kSetFormat,
  kCreateSoundBuffer,
  kCreateEventA,  // the first CreateEventA from now on
  kCreateEventB,  // the second CreateEventA from now on
  kQueryNotify,
  kCreateThread,  // the next CreateThread
  kPlay,
  kRestore,
  kLock,
};

class HeadlessAudio : public SoundStream {
 public:
  HeadlessAudio() = default;
  ~HeadlessAudio() override;
  HeadlessAudio(const HeadlessAudio&) = delete;
  HeadlessAudio& operator=(const HeadlessAudio&) = delete;

  // --- Settings -----------------------------------------------------------------------------
  void FailStep(SoundStep step, bool fail = true);
  // The sound buffer reports DSBSTATUS_BUFFERLOST until it is restored.
  void LoseBuffer();

  // --- Driven by the backend ----------------------------------------------------------------
  HRESULT CreateDirectSound(IDirectSound** direct_sound);
  // One vertical blank: plays the next rate / 60 frames of the sound buffer.
  void VerticalBlank();

  // --- What happened ------------------------------------------------------------------------
  // The bytes played, in the format of the sound buffer, across every buffer of the run.
  const std::vector<std::uint8_t>& played() const { return played_; }
  void ClearPlayed() { played_.clear(); }
  // The format of the last sound buffer created (all zero before).
  const WAVEFORMATEX& format() const { return format_; }
  // Every call the device received, by name, in order.
  std::vector<std::string> calls() const;
  void ClearCalls();
  int direct_sound_created() const { return direct_sound_created_; }
  bool direct_sound_alive() const { return direct_sound_ != nullptr; }
  bool buffer_alive() const { return buffer_ != nullptr; }
  bool buffer_playing() const { return buffer_ != nullptr && buffer_->playing(); }
  // Vertical blanks at which the streaming thread had not filled in time (should stay 0).
  int late_fills() const { return late_fills_; }

  // --- SoundStream ----------------------------------------------------------------------------
  HRESULT Admit(SoundCall call) override;
  HRESULT Open(LoopingSoundBuffer* buffer) override;
  HRESULT Start() override { return DS_OK; }
  void Pause() override {}
  void Close() override { buffer_ = nullptr; }
  void Released() override { direct_sound_ = nullptr; }

 private:
  IDirectSound* direct_sound_ = nullptr;
  LoopingSoundBuffer* buffer_ = nullptr;
  WAVEFORMATEX format_ = {};
  std::uint64_t blanks_ = 0;  // vertical blanks played since the sound buffer was created
  std::vector<std::uint8_t> step_bytes_;
  std::vector<std::uint8_t> played_;
  int direct_sound_created_ = 0;
  int late_fills_ = 0;

  // Admit runs on the streaming thread too.
  mutable std::mutex mutex_;
  std::set<SoundStep> failing_;     // guarded by mutex_
  std::vector<std::string> calls_;  // guarded by mutex_
};
