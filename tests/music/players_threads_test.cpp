// Players of one module on several threads: the module is only read, each player keeps its own
// state, so renders on two threads at once give the bytes one render at a time gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "assets/embedded_module.h"
#include "music/load.h"
#include "music/render.h"
#include "music/song_scan.h"

namespace {

// Five seconds of output at 44100 Hz, so kFrames is 220500.
constexpr std::uint32_t kRate = 44100;
constexpr std::uint32_t kFrames = 5 * kRate;

// Renders kFrames frames from a fresh player of `module` (volume scale 7); on a refused player it
// returns an empty vector, which the caller's emptiness check catches.
std::vector<std::int16_t> Render(const std::shared_ptr<const Module>& module,
                                 std::uint32_t options) {
  PlayerResult made = CreatePlayer(module, kRate, options, 7);
  EXPECT_EQ(made.code, PLAYER_OK) << made.refusal;
  std::vector<std::int16_t> out;
  if (made.code != PLAYER_OK) return out;
  Player& player = *made.player;
  // Stereo output interleaves two samples per frame, so the buffer and each block's offset use
  // that width.
  out.resize(std::size_t{kFrames} * (player.song.stereo ? 2 : 1));
  StartRender(player);
  constexpr std::uint32_t kBlock = 1000;
  // Blocks of 1000 frames; the last is clipped by std::min to the 500 frames left (220500 is not a
  // multiple of 1000).
  for (std::uint32_t done = 0; done < kFrames; done += kBlock) {
    RenderFrames(player, out.data() + std::size_t{done} * (player.song.stereo ? 2 : 1),
                 std::min(kBlock, kFrames - done));
  }
  return out;
}

TEST(PlayersOnThreads, TwoPlayersOfOneModuleRenderAsOneAtATime) {
  struct Case {
    const char* name;
    std::uint32_t options;
  };
  const Case cases[] = {
      {"intro", PLAYER_16BIT},
      {"tracker", PLAYER_16BIT | PLAYER_STEREO | PLAYER_TRACKER_PROFILE | PLAYER_VOLUME_RAMPING},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ModuleResult loaded = LoadXmModule(kEmbeddedModule, kEmbeddedModuleSize, c.options);
    ASSERT_EQ(loaded.code, PLAYER_OK) << loaded.refusal;
    const std::vector<std::int16_t> alone = Render(loaded.module, c.options);
    std::vector<std::int16_t> first;
    std::vector<std::int16_t> second;
    SongSpan span_alone{};
    SongSpan span_beside{};
    {
      // This player is scanned once on this thread before any other thread starts, then again on
      // the scan thread while both renders run; the two spans must agree.
      PlayerResult scanned = CreatePlayer(loaded.module, kRate, c.options, 7);
      ASSERT_EQ(scanned.code, PLAYER_OK);
      // The scan limit is 600 seconds in frames (26460000).
      span_alone = FindSongSpan(*scanned.player, 0, 600ull * kRate);
      // Each thread writes only its own result variable, and all three are joined before any
      // result is read.
      std::thread a([&] { first = Render(loaded.module, c.options); });
      std::thread b([&] { second = Render(loaded.module, c.options); });
      std::thread scan([&] { span_beside = FindSongSpan(*scanned.player, 0, 600ull * kRate); });
      a.join();
      b.join();
      scan.join();
    }
    ASSERT_FALSE(alone.empty());
    // At least half of the samples must be non-zero, so that matching renders cannot pass by both
    // being silent.
    EXPECT_LT(std::count(alone.begin(), alone.end(), 0), static_cast<long>(alone.size() / 2))
        << "the render is mostly silence";
    EXPECT_TRUE(first == alone) << "the first thread's render differs";
    EXPECT_TRUE(second == alone) << "the second thread's render differs";
    EXPECT_EQ(span_beside.end_frame, span_alone.end_frame);
    EXPECT_EQ(span_beside.loop_frame, span_alone.loop_frame);
  }
}

// Loads on two threads at once keep their refusals apart.
TEST(PlayersOnThreads, RefusalsBelongToTheirLoad) {
  const std::vector<std::uint8_t> not_xm(100, 0);
  // The first 70 bytes of the real module: its refusal is expected to be a bad module, not a
  // signature refusal.
  std::vector<std::uint8_t> truncated(kEmbeddedModule, kEmbeddedModule + 70);
  ModuleResult a{};
  ModuleResult b{};
  std::thread ta(
      [&] { a = LoadXmModule(not_xm.data(), static_cast<std::uint32_t>(not_xm.size()), 0); });
  std::thread tb(
      [&] { b = LoadXmModule(truncated.data(), static_cast<std::uint32_t>(truncated.size()), 0); });
  ta.join();
  tb.join();
  EXPECT_EQ(a.code, PLAYER_NOT_XM);
  EXPECT_NE(a.refusal.find("signature"), std::string::npos) << a.refusal;
  EXPECT_EQ(b.code, PLAYER_BAD_MODULE);
  EXPECT_EQ(b.refusal.find("signature"), std::string::npos) << b.refusal;
  EXPECT_FALSE(b.refusal.empty());
}

}  // namespace
