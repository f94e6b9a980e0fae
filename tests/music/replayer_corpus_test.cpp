// Real modules at a low output rate, where steps are long and short loops are crossed many
// times per frame: after every tick each playing voice must still lie inside its sample data.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "corpus.h"
#include "music/render.h"
#include "replayer_fixture.h"
#include "test_player.h"

namespace replayer_test {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> CorpusModules() {
  std::vector<fs::path> files;
  for (const char* folder : {"music", "effects"}) {
    const fs::path dir = fs::path(TESSALY_XM_CORPUS) / folder;
    if (!fs::is_directory(dir)) continue;
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.path().extension() == ".xm") files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(Corpus, VoicesStayInsideTheirSamplesAtLowRates) {
  const std::vector<fs::path> files = CorpusModules();
  SKIP_WITHOUT_CORPUS(!files.empty(), "replayer corpus tests");
  LoadSong(OnePattern(1, {}));  // tables
  int played = 0;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    PlayerFree();
    if (KeepLoad(LoadModule(bytes.data(), static_cast<std::uint32_t>(bytes.size()), nullptr, 8000,
                            PLAYER_STEREO, 7)) != PLAYER_OK) {
      continue;  // refusals are the loader tests' concern
    }
    ++played;
    StartRender(TestPlayer());
    std::vector<std::uint8_t> out(2 * TestSong().samples_per_tick);
    const std::uint32_t ticks = 20 * 8000 / TestSong().samples_per_tick;  // about 20 seconds
    for (std::uint32_t tick = 0; tick < ticks; ++tick) {
      RenderFrames(TestPlayer(), out.data(), TestSong().samples_per_tick);
      for (std::uint32_t c = 0; c < TestModule().channel_count; ++c) {
        const ChannelRecord& ch = TestSong().channels[c];
        if (!Playing(ch)) continue;
        ASSERT_NE(ch.sample, nullptr) << "channel " << c;
        ASSERT_LT(ch.position, static_cast<std::uint32_t>(ch.sample->end - ch.sample->start))
            << "channel " << c << " after tick " << tick;
      }
    }
  }
  EXPECT_GE(played, 40);
  std::printf("%d of %zu corpus modules played\n", played, files.size());
}

}  // namespace
}  // namespace replayer_test
