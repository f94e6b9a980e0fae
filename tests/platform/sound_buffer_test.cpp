// The shared looping sound buffer and the headless device: where notifications fire, what
// the cursor plays, locking across the end, lost buffers, refused formats, and the headless
// pace of rate / 60 frames per vertical blank.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/headless/headless_backend.h"
#include "platform/portable/sound_stream.h"

namespace {

// A device that only remembers what it was told.
class RecordingStream : public SoundStream {
 public:
  // Keeps the buffer so tests can Pull from it and read its cursor and playing state; Close clears
  // it again, which TearDown checks.
  HRESULT Open(LoopingSoundBuffer* buffer) override {
    buffer_ = buffer;
    return DS_OK;
  }
  // Start and Pause only count calls; the events test expects one Start from Play and one Pause
  // from Stop.
  HRESULT Start() override {
    ++starts_;
    return DS_OK;
  }
  void Pause() override { ++pauses_; }
  void Close() override { buffer_ = nullptr; }
  // TearDown expects this flag once notify, buffer and device are all released.
  void Released() override { released_ = true; }

  LoopingSoundBuffer* buffer_ = nullptr;
  int starts_ = 0;
  int pauses_ = 0;
  bool released_ = false;
};

// Fills in the dependent fields: block align is channels * bits / 8 and the byte rate is rate *
// block align, so Pcm(8000, 1, 8) gives 1 byte per frame and 8000 bytes a second.
WAVEFORMATEX Pcm(DWORD rate, WORD channels, WORD bits) {
  WAVEFORMATEX f = {};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = bits;
  f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  f.nAvgBytesPerSec = rate * f.nBlockAlign;
  return f;
}

// A zero-timeout wait. The events are auto-reset, so a true result also clears the signal, and
// each EXPECT_TRUE consumes one firing.
bool Signalled(HANDLE event) {
  return WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

class LoopingBufferTest : public ::testing::Test {
 protected:
  // At 1 byte per frame the buffer is 40 frames long, with notifications at offsets 0 and kHalf.
  static constexpr DWORD kSize = 40;
  static constexpr DWORD kHalf = 20;

  // CreateStreamDirectSound ties the device to stream_, which gets the buffer through Open. The
  // notify interface exists only because the description asks for DSBCAPS_CTRLPOSITIONNOTIFY;
  // SoundBufferCreation shows the refusal otherwise.
  void SetUp() override {
    ASSERT_EQ(CreateStreamDirectSound(&stream_, &ds_), DS_OK);
    format_ = Pcm(8000, 1, 8);
    DSBUFFERDESC desc = {sizeof(DSBUFFERDESC), DSBCAPS_CTRLPOSITIONNOTIFY, kSize, 0, &format_};
    ASSERT_EQ(ds_->CreateSoundBuffer(&desc, &buffer_, nullptr), DS_OK);
    void* notify = nullptr;
    ASSERT_EQ(buffer_->QueryInterface(IID_IDirectSoundNotify, &notify), DS_OK);
    notify_ = static_cast<IDirectSoundNotify*>(notify);
    a_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    b_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    const DSBPOSITIONNOTIFY positions[2] = {{0, a_}, {kHalf, b_}};
    ASSERT_EQ(notify_->SetNotificationPositions(2, positions), DS_OK);
  }
  // Releases in reverse order of creation, then checks that the device was both closed and told of
  // the release.
  void TearDown() override {
    notify_->Release();
    buffer_->Release();
    ds_->Release();
    EXPECT_TRUE(stream_.released_);
    EXPECT_EQ(stream_.buffer_, nullptr) << "the device was not closed";
    CloseHandle(a_);
    CloseHandle(b_);
  }

  // Writes `value` into [offset, offset + bytes) through Lock and Unlock.
  void Write(DWORD offset, DWORD bytes, std::uint8_t value) {
    void* p1 = nullptr;
    void* p2 = nullptr;
    DWORD n1 = 0;
    DWORD n2 = 0;
    // A range that crosses the end comes back in two pieces, so both are filled; n2 is 0 when it
    // does not cross.
    ASSERT_EQ(buffer_->Lock(offset, bytes, &p1, &n1, &p2, &n2, 0), DS_OK);
    std::memset(p1, value, n1);
    if (n2 != 0) std::memset(p2, value, n2);
    ASSERT_EQ(buffer_->Unlock(p1, n1, p2, n2), DS_OK);
  }
  // Reads through the buffer kept by Open, as the device would, which advances the cursor and
  // fires each notification it passes.
  std::vector<std::uint8_t> Pull(DWORD bytes) {
    std::vector<std::uint8_t> out(bytes);
    stream_.buffer_->Pull(out.data(), bytes);
    return out;
  }

  RecordingStream stream_;
  IDirectSound* ds_ = nullptr;
  IDirectSoundBuffer* buffer_ = nullptr;
  IDirectSoundNotify* notify_ = nullptr;
  WAVEFORMATEX format_;
  HANDLE a_ = nullptr;
  HANDLE b_ = nullptr;
};

TEST_F(LoopingBufferTest, EventsFireAsTheCursorPassesTheirOffsets) {
  // Play at offset 0 signals a_ at once, as the cursor enters offset 0.
  ASSERT_EQ(buffer_->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  EXPECT_TRUE(Signalled(a_)) << "starting at offset 0 enters the first half";
  EXPECT_FALSE(Signalled(b_));

  Pull(kHalf - 1);
  EXPECT_FALSE(Signalled(a_));
  EXPECT_FALSE(Signalled(b_));
  Pull(1);
  EXPECT_TRUE(Signalled(b_)) << "a pull that ends on the offset passes it";
  Pull(kHalf);
  EXPECT_TRUE(Signalled(a_)) << "wrapping round passes offset 0";
  EXPECT_FALSE(Signalled(b_));

  // From cursor 0, 45 bytes pass 20, then 0 again, and end at 45 - 40 = 5.
  Pull(kSize + 5);  // once round: both offsets passed
  EXPECT_TRUE(Signalled(a_));
  EXPECT_TRUE(Signalled(b_));
  EXPECT_EQ(stream_.buffer_->cursor(), 5u);

  buffer_->Stop();
  Pull(kSize);
  EXPECT_FALSE(Signalled(a_) || Signalled(b_)) << "a stopped buffer fires nothing";
  EXPECT_EQ(stream_.buffer_->cursor(), 5u) << "Stop does not rewind";
  EXPECT_EQ(stream_.starts_, 1);
  EXPECT_EQ(stream_.pauses_, 1);
}

TEST_F(LoopingBufferTest, PlaysWhatWasWrittenRoundAndRound) {
  Write(0, kHalf, 1);
  Write(kHalf, kHalf, 2);
  // 128 is the 8-bit PCM midpoint, so a buffer that is not playing yields silence, not what was
  // written.
  EXPECT_EQ(Pull(4), std::vector<std::uint8_t>(4, 128)) << "silence before Play";
  buffer_->Play(0, 0, DSBPLAY_LOOPING);
  std::vector<std::uint8_t> expected(kSize * 2);
  // Two full turns: bytes 0-19 hold 1 and bytes 20-39 hold 2, twice over.
  for (DWORD i = 0; i < expected.size(); ++i) expected[i] = (i % kSize) < kHalf ? 1 : 2;
  EXPECT_EQ(Pull(kSize * 2), expected);

  // A lock across the end comes in two parts.
  void* p1 = nullptr;
  void* p2 = nullptr;
  DWORD n1 = 0;
  DWORD n2 = 0;
  // Locking 10 bytes from 36 leaves 4 before the end and wraps the other 6 round to offset 0.
  ASSERT_EQ(buffer_->Lock(kSize - 4, 10, &p1, &n1, &p2, &n2, 0), DS_OK);
  EXPECT_EQ(n1, 4u);
  EXPECT_EQ(n2, 6u);
  // Only one lock may be open at a time, and a second Unlock of the same pointers is refused.
  EXPECT_EQ(buffer_->Lock(0, 4, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDCALL) << "already locked";
  EXPECT_EQ(buffer_->Unlock(p1, n1, p2, n2), DS_OK);
  EXPECT_EQ(buffer_->Unlock(p1, n1, p2, n2), DSERR_INVALIDCALL);
}

TEST_F(LoopingBufferTest, AOneShotBufferStopsAtItsEnd) {
  Write(0, kSize, 7);
  // Flags 0 play the buffer once: pulling 48 bytes gives the 40 written, then 8 of silence, and
  // playing() turns false.
  buffer_->Play(0, 0, 0);
  std::vector<std::uint8_t> expected(kSize + 8, 128);
  std::fill(expected.begin(), expected.begin() + kSize, 7);
  EXPECT_EQ(Pull(kSize + 8), expected);
  EXPECT_FALSE(stream_.buffer_->playing());
}

TEST_F(LoopingBufferTest, ALostBufferRefusesLocksUntilRestored) {
  DWORD status = 0;
  // Lose marks the shared buffer lost. Locks then fail with DSERR_BUFFERLOST until Restore.
  stream_.buffer_->Lose();
  buffer_->GetStatus(&status);
  EXPECT_EQ(status, DSBSTATUS_BUFFERLOST);
  void* p1 = nullptr;
  void* p2 = nullptr;
  DWORD n1 = 0;
  DWORD n2 = 0;
  EXPECT_EQ(buffer_->Lock(0, kHalf, &p1, &n1, &p2, &n2, 0), DSERR_BUFFERLOST);
  // After Restore the buffer plays and locks again, and it reports both playing and looping.
  EXPECT_EQ(buffer_->Restore(), DS_OK);
  buffer_->Play(0, 0, DSBPLAY_LOOPING);
  buffer_->GetStatus(&status);
  EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
  EXPECT_EQ(buffer_->Lock(0, kHalf, &p1, &n1, &p2, &n2, 0), DS_OK);
  buffer_->Unlock(p1, n1, p2, n2);
}

TEST_F(LoopingBufferTest, RefusesNotificationsOutsideTheBuffer) {
  // Offset kSize is one past the last byte, so only 0 to 39 are valid; a null event is refused as
  // well.
  const DSBPOSITIONNOTIFY outside = {kSize, a_};
  EXPECT_EQ(notify_->SetNotificationPositions(1, &outside), DSERR_INVALIDPARAM);
  const DSBPOSITIONNOTIFY no_event = {0, nullptr};
  EXPECT_EQ(notify_->SetNotificationPositions(1, &no_event), DSERR_INVALIDPARAM);
}

TEST(SoundBufferCreation, RefusesWhatTheDeviceCannotPlay) {
  struct Case {
    const char* name;
    WAVEFORMATEX format;
    DWORD bytes;
    DWORD flags;
    HRESULT result;
  };
  // Each bad format is a valid one with one field broken. Tag 2 is not PCM. Block align 2 is given
  // where stereo 16-bit needs 4. 44100 bytes a second is given where mono 16-bit at 44100 Hz needs
  // 88200.
  WAVEFORMATEX adpcm = Pcm(44100, 1, 16);
  adpcm.wFormatTag = 2;
  WAVEFORMATEX bad_align = Pcm(44100, 2, 16);
  bad_align.nBlockAlign = 2;
  WAVEFORMATEX bad_rate = Pcm(44100, 1, 16);
  bad_rate.nAvgBytesPerSec = 44100;
  const Case cases[] = {
      {"mono 16-bit", Pcm(44100, 1, 16), 176400, 0, DS_OK},
      {"stereo 8-bit", Pcm(22050, 2, 8), 44100, 0, DS_OK},
      {"not PCM", adpcm, 1000, 0, DSERR_INVALIDPARAM},
      {"24-bit", Pcm(44100, 1, 24), 1000, 0, DSERR_INVALIDPARAM},
      {"three channels", Pcm(44100, 3, 16), 1000, 0, DSERR_INVALIDPARAM},
      {"block align", bad_align, 1000, 0, DSERR_INVALIDPARAM},
      {"byte rate", bad_rate, 1000, 0, DSERR_INVALIDPARAM},
      {"rate 50 Hz", Pcm(50, 1, 16), 1000, 0, DSERR_INVALIDPARAM},
      {"3 bytes", Pcm(44100, 1, 16), 3, 0, DSERR_INVALIDPARAM},
      {"primary with a size", Pcm(44100, 1, 16), 1000, DSBCAPS_PRIMARYBUFFER, DSERR_INVALIDPARAM},
  };
  for (const Case& c : cases) {
    RecordingStream stream;
    IDirectSound* ds = nullptr;
    ASSERT_EQ(CreateStreamDirectSound(&stream, &ds), DS_OK);
    WAVEFORMATEX format = c.format;
    DSBUFFERDESC desc = {sizeof(DSBUFFERDESC), c.flags, c.bytes, 0, &format};
    IDirectSoundBuffer* buffer = nullptr;
    EXPECT_EQ(ds->CreateSoundBuffer(&desc, &buffer, nullptr), c.result) << c.name;
    // The out pointer must stay null on any refusal and be set only on success.
    EXPECT_EQ(buffer != nullptr, c.result == DS_OK) << c.name;
    if (buffer != nullptr) {
      void* notify = nullptr;
      // None of these buffers asked for position notification, so each must refuse the notify
      // interface.
      EXPECT_EQ(buffer->QueryInterface(IID_IDirectSoundNotify, &notify), E_NOINTERFACE)
          << c.name << ": no DSBCAPS_CTRLPOSITIONNOTIFY";
      buffer->Release();
    }
    ds->Release();
  }
}

// The headless device plays rate / 60 frames per vertical blank, and only while playing.
TEST(HeadlessAudioPace, PlaysOneSixtiethOfTheRatePerVerticalBlank) {
  struct Case {
    DWORD rate;
    WORD channels;
    WORD bits;
    std::vector<std::size_t> first_steps;  // frames of the first vertical blanks
  };
  // The running total of frames is rate * blanks / 60, rounded down. 22050 / 60 = 367.5 gives
  // totals 367, 735, 1102, 1470, so steps alternate 367 and 368. 11025 / 60 = 183.75 gives totals
  // 183, 367, 551, 735, 918, 1102. 44100 divides exactly into 735.
  const Case cases[] = {
      {44100, 1, 16, {735, 735, 735}},
      {22050, 2, 8, {367, 368, 367, 368}},
      {11025, 1, 8, {183, 184, 184, 184, 183, 184}},
  };
  for (const Case& c : cases) {
    HeadlessBackend backend;
    SetBackend(&backend);
    IDirectSound* ds = nullptr;
    ASSERT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), DS_OK);
    WAVEFORMATEX format = Pcm(c.rate, c.channels, c.bits);
    // A buffer of one second's bytes, without notifications.
    DSBUFFERDESC desc = {sizeof(DSBUFFERDESC), 0, format.nAvgBytesPerSec, 0, &format};
    IDirectSoundBuffer* buffer = nullptr;
    ASSERT_EQ(ds->CreateSoundBuffer(&desc, &buffer, nullptr), DS_OK);
    // Blanks before Play must produce no audio at all.
    backend.AdvanceTicks(3);
    EXPECT_TRUE(backend.audio().played().empty()) << "nothing plays before Play";

    buffer->Play(0, 0, DSBPLAY_LOOPING);
    std::size_t total = 0;
    for (std::size_t frames : c.first_steps) {
      backend.AdvanceTicks(1);
      // played() counts bytes, so frames are multiplied by the block align, which is 2 for stereo
      // 8-bit.
      total += frames * format.nBlockAlign;
      EXPECT_EQ(backend.audio().played().size(), total) << c.rate << " Hz";
    }
    // Sixty more blanks add exactly one second of bytes, since 60 * rate / 60 is whole whatever
    // the earlier remainder.
    backend.AdvanceTicks(60);
    EXPECT_EQ(backend.audio().played().size(), total + format.nAvgBytesPerSec)
        << c.rate << " Hz: one second per 60 vertical blanks";
    buffer->Release();
    ds->Release();
    // Releasing buffer and device must leave no live device in the backend; SetBackend(nullptr)
    // then unhooks it before the next case.
    EXPECT_FALSE(backend.audio().direct_sound_alive());
    SetBackend(nullptr);
  }
}

}  // namespace
