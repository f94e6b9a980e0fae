// The shared XM corpus: every song and effect module loads and renders without fault, every
// damaged file is refused with the reason its table row names or plays safely. Under the
// sanitizer build this is the check that no file makes the player read or write outside its
// memory.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "assets/embedded_module.h"
#include "corpus.h"
#include "loader_fixture.h"
#include "music/render.h"
#include "test_player.h"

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

// Two seconds of 16-bit mono through the render loop.
void RenderTwoSeconds() {
  StartRender(TestPlayer());
  std::vector<std::int16_t> out(4410);
  for (int block = 0; block < 20; ++block) RenderFrames(TestPlayer(), out.data(), 4410);
}

class CorpusTest : public LoaderTest, public ::testing::WithParamInterface<const char*> {};

// The songs and the effect modules all load under both sets of rules and render.
TEST_P(CorpusTest, LoadsAndRendersEveryFile) {
  const auto files = CorpusFiles(GetParam());
  SKIP_WITHOUT_CORPUS(!files.empty(), "loader corpus tests");
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    const std::vector<std::uint8_t> bytes = ReadFile(file);
    for (const LoadRules* rules : {&intro_load_rules, &tracker_load_rules}) {
      ASSERT_EQ(Load(bytes, *rules), PLAYER_OK) << TestRefusal();
      RenderTwoSeconds();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Folders, CorpusTest, ::testing::Values("music", "effects"));

// The damaged files, one row each: what is wrong with the file, and what each set of rules
// does with it: a refusal naming the fault (a part of the reason), or a load (null) after
// which the module must render without fault.
TEST_F(LoaderTest, DamagedFilesAreRefusedOrPlayedSafely) {
  const struct {
    const char* file;
    const char* intro;
    const char* tracker;
  } cases[] = {
      // Header size 21 (the order table overlaps the first pattern); a comment chunk with a
      // bad length behind the instruments, which the player never reads.
      {"load_xm_invalid_comment_length.xm", nullptr, nullptr},
      // No patterns, and an instrument header size near 4 GB.
      {"load_xm_invalid_instsize.xm", "pattern count out of range", "pattern count out of range"},
      // The first pattern's header length is 2 GB, so its packed data lies past the end.
      {"load_xm_invalid_pattern_length.xm", "pattern 0: packed data (2176 bytes) is truncated",
       "pattern 0: packed data (2176 bytes) is truncated"},
      // Song length 210 with an order table running into the patterns: order 2 names
      // pattern 9 of 2.
      {"load_xm_orders_mismatch.xm", "order 2 names pattern 9", "order 2 names pattern 9"},
      // A bare header: song length 0, no channels, no patterns.
      {"load_xm_zero_samples.xm", "song length out of range", "song length out of range"},
      // Volume envelope sustain point 255 of 2 points: the intro reads the tick found there,
      // the tracker drops the sustain.
      {"play_xm_bad_env_sustain.xm", nullptr, nullptr},
      // Both instruments without samples; the second header is cut by the end of the file.
      {"play_xm_bad_instrument.xm", nullptr, nullptr},
      // Volume envelope values 32767, 65535 and 128, far above 64.
      {"play_xm_vol_env_clamp.xm", nullptr, nullptr},
  };
  const fs::path dir = fs::path(TESSALY_XM_CORPUS) / "malformed";
  SKIP_WITHOUT_CORPUS(fs::is_directory(dir), "loader damaged-file tests");
  std::size_t listed = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::vector<std::uint8_t> bytes = ReadFile(dir / c.file);
    ASSERT_FALSE(bytes.empty()) << "missing from the corpus";
    ++listed;
    for (const LoadRules* rules : {&intro_load_rules, &tracker_load_rules}) {
      const char* expected = rules == &intro_load_rules ? c.intro : c.tracker;
      const std::uint32_t code = Load(bytes, *rules);
      if (expected) {
        EXPECT_EQ(code, PLAYER_BAD_MODULE);
        EXPECT_NE(std::string(TestRefusal()).find(expected), std::string::npos)
            << "expected \"" << expected << "\", got \"" << TestRefusal() << "\"";
      } else {
        ASSERT_EQ(code, PLAYER_OK) << TestRefusal();
        RenderTwoSeconds();
      }
    }
  }
  EXPECT_EQ(listed, CorpusFiles("malformed").size()) << "a damaged file has no row";
}

// Modules the fuzzer found, rebuilt with the writer; each must load and play in both profiles.
TEST_F(LoaderTest, FuzzFindsPlaySafely) {
  // A note on an instrument without samples, retriggered (E91), while the previous
  // instrument's auto-vibrato sweep runs: the retrigger restarts the old sample under the new
  // instrument, whose sweep of 0 once made the sweep step loop for ever.
  xmw::Module sweep;
  sweep.instruments.resize(2);
  sweep.instruments[0].samples = {{.data = {10, 20, 30, 40}, .loop_type = 1, .loop_length = 4}};
  sweep.instruments[0].vibrato_sweep = 100;
  sweep.instruments[0].vibrato_depth = 8;
  sweep.instruments[0].vibrato_rate = 4;
  sweep.patterns[0].cells.resize(2 * 4);
  sweep.patterns[0].cells[0] = {49, 1};
  sweep.patterns[0].cells[4] = {49, 2, 0, 0x0E, 0x91};
  const std::vector<std::uint8_t> bytes = xmw::WriteXm(sweep);
  for (const std::uint32_t profile : {0u, PLAYER_TRACKER_PROFILE}) {
    SCOPED_TRACE(profile);
    ASSERT_EQ(Load(bytes, PLAYER_16BIT | PLAYER_KEEP_MODULE | profile), PLAYER_OK) << TestRefusal();
    RenderTwoSeconds();
  }
}

TEST_F(LoaderTest, EmbeddedModuleLoads) {
  if (kEmbeddedModuleSize == 0) GTEST_SKIP() << "no module embedded in this build";
  ASSERT_EQ(Load(std::vector<std::uint8_t>(kEmbeddedModule, kEmbeddedModule + kEmbeddedModuleSize)),
            PLAYER_OK)
      << TestRefusal();
  EXPECT_EQ(TestSong().samples_per_tick, 882u);
  EXPECT_GT(TestModule().sample_count, 0u);
}

}  // namespace
