// Every file of the shared XM corpus either loads and renders without fault or is refused
// with a reason. Under the sanitizer build this is the check that no file makes the player
// read or write outside its memory.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "assets/embedded_module.h"
#include "loader_fixture.h"
#include "music/render.h"
#include "music/replayer.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> CorpusFiles(const char* folder) {
  std::vector<fs::path> files;
  const fs::path dir = fs::path(TESSALY_XM_CORPUS) / folder;
  if (!fs::is_directory(dir)) return files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() == ".xm") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class CorpusTest : public LoaderTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(CorpusTest, LoadsOrRefusesEveryFile) {
  const auto files = CorpusFiles(GetParam());
  if (files.empty()) GTEST_SKIP() << "corpus not found at " << TESSALY_XM_CORPUS;
  int loaded = 0;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    const std::uint32_t code = Load(ReadFile(file));
    if (code != PLAYER_OK) {
      EXPECT_TRUE(code == PLAYER_BAD_MODULE || code == PLAYER_NOT_XM) << code;
      EXPECT_STRNE(PlayerRefusal(), "");
      std::printf("refused %s: %s\n", file.filename().c_str(), PlayerRefusal());
      continue;
    }
    ++loaded;
    // Two seconds of 16-bit mono through the render loop.
    RewindReplayer();
    ReplayerTick();
    g_player.samples_left_in_tick = g_song.samples_per_tick;
    std::vector<std::int16_t> out(4410);
    for (int block = 0; block < 20; ++block) RenderFrames(out.data(), 4410);
  }
  std::printf("%s: %d of %zu files load\n", GetParam(), loaded, files.size());
}

INSTANTIATE_TEST_SUITE_P(Folders, CorpusTest, ::testing::Values("music", "effects", "malformed"));

TEST_F(LoaderTest, EmbeddedModuleLoads) {
  if (kEmbeddedModuleSize == 0) GTEST_SKIP() << "no module embedded in this build";
  ASSERT_EQ(Load(std::vector<std::uint8_t>(kEmbeddedModule, kEmbeddedModule + kEmbeddedModuleSize)),
            PLAYER_OK)
      << PlayerRefusal();
  EXPECT_EQ(g_song.samples_per_tick, 882u);
  EXPECT_GT(g_player.sample_count, 0u);
}

}  // namespace
