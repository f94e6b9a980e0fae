// libFuzzer target: arbitrary bytes as the module image of LoadModule, in the intro's profile
// or, when the tracker name's first byte (which no loader reads) is odd, the tracker's.
// A refused image must come back as PLAYER_NOT_XM or PLAYER_BAD_MODULE with a reason and
// nothing loaded; an accepted one is played through the sound output's render loop, once in
// the program's own format and once as 8-bit stereo at a low rate, where the same frames cover
// more ticks.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "music/load.h"
#include "music/module.h"
#include "music/render.h"
#include "music/replayer.h"
#include "music/xm_format.h"

namespace {

struct Pass {
  std::uint32_t rate;
  std::uint32_t options;
  std::uint32_t seconds;
};

constexpr Pass kPasses[] = {
    {44100, PLAYER_16BIT | PLAYER_LONG_BUFFER | PLAYER_HIGH_PRIORITY, 1},
    {8000, PLAYER_STEREO, 4},
};
constexpr std::uint32_t kBlockFrames = 4096;

void Expect(bool holds, const char* what, const std::string& refusal = "") {
  if (holds) return;
  std::fprintf(stderr, "fuzz_player: %s (refusal: \"%s\")\n", what, refusal.c_str());
  std::abort();
}

void Play(Player& player, const Pass& pass) {
  StartRender(player);
  std::vector<std::uint8_t> block(kBlockFrames * 4);
  for (std::uint32_t left = pass.rate * pass.seconds; left > 0;) {
    const std::uint32_t frames = left < kBlockFrames ? left : kBlockFrames;
    RenderFrames(player, block.data(), frames);
    left -= frames;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  BuildPitchTables();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > UINT32_MAX) return -1;
  // The tracker name's first byte picks the profile (bit 0) and, for the tracker's, linear
  // interpolation of every voice (bit 1).
  const std::uint8_t choice = size > xm::kOffTrackerName ? data[xm::kOffTrackerName] : 0;
  std::uint32_t profile = 0;
  if (choice & 1) {
    profile = PLAYER_TRACKER_PROFILE | ((choice & 2) ? PLAYER_LINEAR_INTERPOLATION : 0);
  }
  for (const Pass& pass : kPasses) {
    char name[21];
    LoadResult loaded = LoadModule(data, static_cast<std::uint32_t>(size), name, pass.rate,
                                   pass.options | profile, 7);
    const std::uint32_t code = loaded.code;
    if (code != PLAYER_OK) {
      Expect(code == PLAYER_NOT_XM || code == PLAYER_BAD_MODULE, "unexpected result code",
             loaded.refusal);
      Expect(!loaded.refusal.empty(), "refused without a reason");
      Expect(loaded.module == nullptr && loaded.player == nullptr, "refused module kept memory");
      return 0;
    }
    Expect(loaded.refusal.empty(), "accepted with a refusal", loaded.refusal);
    Expect(name[20] == '\0', "module name not terminated");
    Play(*loaded.player, pass);
  }
  return 0;
}
