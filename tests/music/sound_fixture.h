// Shared set-up of the sound output tests: a fresh headless backend per test, modules built
// in memory, and the reference render of a module straight through the intro's player.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "music/module.h"
#include "music/render.h"
#include "platform/headless/headless_backend.h"
#include "platform/portable/test_hooks.h"
#include "sound/player.h"
#include "sound/sound_output.h"
#include "support/xm_writer.h"
#include "test_player.h"

namespace sound_test {

// The options the intro loads its tune with (minus PLAYER_KEEP_MODULE, which Load adds).
constexpr std::uint32_t kIntroOptions = PLAYER_16BIT | PLAYER_LONG_BUFFER | PLAYER_HIGH_PRIORITY;
constexpr std::uint32_t kRate = 44100;

// Four channels of a looped saw and a looped square: notes every few rows, volume-column
// volumes, vibrato and a volume slide, so that every tick changes something audible.
inline xmw::Module TuneModule(std::uint16_t bpm = 125, std::uint16_t speed = 3,
                              std::uint16_t rows = 64) {
  xmw::Module m;
  m.channels = 4;
  m.speed = speed;
  m.bpm = bpm;
  m.orders = {0, 0};
  m.instruments.resize(2);
  xmw::Sample saw;
  for (int i = 0; i < 32; ++i) saw.data.push_back(i * 8 - 128);
  saw.loop_type = 1;
  saw.loop_length = 32;
  m.instruments[0].samples = {saw};
  xmw::Sample square;
  square.sixteen_bit = true;
  for (int i = 0; i < 64; ++i) square.data.push_back(i < 32 ? 12000 : -12000);
  square.loop_type = 1;
  square.loop_length = 64;
  square.volume = 40;
  m.instruments[1].samples = {square};

  xmw::Pattern p;
  p.rows = rows;
  p.cells.resize(std::size_t{rows} * m.channels);
  auto cell = [&](int row, int channel) -> xmw::Cell& {
    return p.cells[row * m.channels + channel];
  };
  const std::uint8_t melody[] = {49, 53, 56, 61, 56, 53};
  for (int row = 0; row < rows; row += 4) {
    cell(row, 0) = {melody[(row / 4) % 6], 1, 0, 0, 0};
  }
  for (int row = 2; row < rows; row += 8) cell(row, 1) = {37, 2, 0x30, 0, 0};
  for (int row = 0; row < rows; row += 16) cell(row, 2) = {61, 1, 0, 0x4, 0x46};
  for (int row = 4; row < rows; row += 16) cell(row, 3) = {44, 2, 0x50, 0xA, 0x02};
  m.patterns = {p};
  return m;
}

// No instruments, no notes: only silence can come out.
inline xmw::Module EmptyModule() {
  xmw::Module m;
  m.channels = 4;
  return m;
}

class SoundTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { BuildPitchTables(); }
  void SetUp() override {
    backend_ = std::make_unique<HeadlessBackend>();
    SetBackend(backend_.get());
    base_objects_ = OpenKernelObjects();
  }
  void TearDown() override {
    PlayerFree();
    FailCreateEventAt(0);
    FailCreateThreadAt(0);
    FailGlobalAllocAt(0);
    EXPECT_EQ(OpenKernelObjects(), base_objects_) << "an event or thread handle was left open";
    EXPECT_FALSE(audio().direct_sound_alive()) << "the DirectSound object was not released";
    EXPECT_EQ(audio().late_fills(), 0) << "the streaming thread fell behind the device";
    backend_.reset();
    SetBackend(nullptr);
  }

  HeadlessAudio& audio() { return backend_->audio(); }

  std::uint32_t Load(const xmw::Module& m, std::uint32_t options = kIntroOptions,
                     std::uint32_t rate = kRate) {
    image_ = xmw::WriteXm(m);
    return PlayerInit(image_.data(), static_cast<std::uint32_t>(image_.size()), nullptr, nullptr,
                      rate, options | PLAYER_KEEP_MODULE, 7);
  }

  // What PlayerStart does before the buffer plays, without a thread: the song's first tick.
  static void RewindToFirstTick() {
    ASSERT_EQ(tessaly_xm_player_play_from(LoadedXmPlayer(), 0, 0), TESSALY_XM_OK);
  }

  // `frames` frames of the loaded song into `out`, in the sound output's format, as FillHalf
  // renders them.
  static void RenderLoaded(void* out, std::uint32_t frames) {
    const std::size_t done =
        g_sound_output.format.wBitsPerSample == 16
            ? tessaly_xm_render_s16(LoadedXmPlayer(), static_cast<std::int16_t*>(out), frames)
            : tessaly_xm_render_u8(LoadedXmPlayer(), static_cast<std::uint8_t*>(out), frames);
    ASSERT_EQ(done, frames);
  }

  // `frames` frames of `m` rendered in one go from the song's beginning.
  std::vector<std::uint8_t> Reference(const xmw::Module& m, std::uint32_t frames,
                                      std::uint32_t options = kIntroOptions,
                                      std::uint32_t rate = kRate) {
    EXPECT_EQ(Load(m, options, rate), PLAYER_OK);
    RewindToFirstTick();
    std::vector<std::uint8_t> out(std::size_t{frames} * g_sound_output.format.nBlockAlign);
    RenderLoaded(out.data(), frames);
    PlayerFree();
    return out;
  }

  // The bytes of the sound buffer at [offset, offset + bytes).
  static std::vector<std::uint8_t> BufferBytes(std::uint32_t offset, std::uint32_t bytes) {
    void* p1 = nullptr;
    void* p2 = nullptr;
    DWORD n1 = 0;
    DWORD n2 = 0;
    IDirectSoundBuffer* buffer = g_sound_output.sound_buffer;
    EXPECT_EQ(buffer->Lock(offset, bytes, &p1, &n1, &p2, &n2, 0), DS_OK);
    std::vector<std::uint8_t> out(static_cast<std::uint8_t*>(p1),
                                  static_cast<std::uint8_t*>(p1) + n1);
    buffer->Unlock(p1, 0, p2, 0);
    return out;
  }

  std::unique_ptr<HeadlessBackend> backend_;
  std::vector<std::uint8_t> image_;
  std::uint32_t base_objects_ = 0;
};

// Index of the first byte where `a` and `b` differ, or -1 when they are equal.
inline long FirstDifference(const std::vector<std::uint8_t>& a,
                            const std::vector<std::uint8_t>& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return static_cast<long>(i);
  }
  return a.size() == b.size() ? -1 : static_cast<long>(n);
}

}  // namespace sound_test
