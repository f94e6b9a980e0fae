// The tunes a module holds: where each starts, how long it plays and where it loops, on modules
// written for it, and the count against libopenmpt's subsong search on the same files.
#include <string>
#include <vector>

#include "corpus.h"
#include "music/render.h"
#include "music/song_scan.h"
#include "replayer_fixture.h"
#include "test_player.h"

#if defined(TESSALY_HAVE_OPENMPT)
#include <libopenmpt/libopenmpt.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#endif

namespace replayer_test {
namespace {

constexpr std::uint64_t kRowFrames = 882 * 6;  // speed 6 at 125 BPM, 44100 Hz
constexpr std::uint32_t kTracker = PLAYER_16BIT | PLAYER_TRACKER_PROFILE;

// `count` empty 16-row patterns on one channel, played in `orders`; `jumps` puts effect B with
// its parameter into pattern p, row r.
struct Jump {
  int pattern;
  int row;
  std::uint8_t order;
};
xmw::Module Tunes(int count, std::vector<std::uint8_t> orders, std::vector<Jump> jumps) {
  xmw::Module m = OnePattern(16, {});
  m.patterns.assign(count, xmw::Pattern{16, std::vector<xmw::Cell>(16), {}});
  for (int p = 0; p < count; ++p) m.patterns[p].cells[0] = xmw::Cell{49, 1};
  for (const Jump& j : jumps) {
    m.patterns[j.pattern].cells[j.row].effect = 0x0B;
    m.patterns[j.pattern].cells[j.row].param = j.order;
  }
  m.orders = std::move(orders);
  return m;
}

struct TuneCase {
  const char* name;
  xmw::Module module;
  // Per tune: start order, end in rows, loop order and row, loop in rows, joins.
  struct Tune {
    std::uint8_t order;
    std::uint64_t end_rows;
    std::uint8_t loop_order;
    std::uint8_t loop_row;
    std::uint64_t loop_rows;
    bool joins;
  };
  std::vector<Tune> tunes;
};

std::vector<TuneCase> TuneCases() {
  return {
      {"one_song", Tunes(2, {0, 1}, {}), {{0, 32, 0, 0, 0, false}}},
      // Orders 0-1 loop back with B00; orders 2-3 are a second tune that loops with B02.
      {"jump_separated_second_tune",
       Tunes(4, {0, 1, 2, 3}, {{1, 15, 0}, {3, 15, 2}}),
       {{0, 32, 0, 0, 0, false}, {2, 32, 2, 0, 0, false}}},
      // Order 1 is never played from the start: its first row jumps to order 3, a tune that
      // loops on itself; order 2 is never reached by anything and is a tune of its own.
      {"tune_reached_only_by_a_jump_from_an_unused_order",
       Tunes(4, {0, 1, 2, 3}, {{0, 15, 0}, {1, 0, 3}, {3, 15, 3}}),
       {{0, 16, 0, 0, 0, false}, {1, 17, 3, 0, 1, false}, {2, 16, 3, 0, 16, true}}},
      // The same pattern at two order positions: each position is its own place.
      {"a_pattern_repeated_in_the_order_list",
       Tunes(1, {0, 0}, {{0, 15, 0}}),
       {{0, 16, 0, 0, 0, false}, {1, 16, 0, 0, 16, true}}},
  };
}

TEST(Subsongs, FindsEveryTuneWithItsStartLengthAndLoop) {
  for (const TuneCase& c : TuneCases()) {
    SCOPED_TRACE(c.name);
    LoadSong(c.module, kTracker);
    const std::vector<Subsong> songs = FindSubsongs(TestPlayer(), 0, 44100ull * 600);
    ASSERT_EQ(songs.size(), c.tunes.size());
    for (std::size_t i = 0; i < songs.size(); ++i) {
      SCOPED_TRACE(i + 1);
      const TuneCase::Tune& t = c.tunes[i];
      EXPECT_EQ(songs[i].order, t.order);
      EXPECT_TRUE(songs[i].once.ends);
      EXPECT_EQ(songs[i].once.end_frame, t.end_rows * kRowFrames);
      EXPECT_EQ(songs[i].once.loop_order, t.loop_order);
      EXPECT_EQ(songs[i].once.loop_row, t.loop_row);
      EXPECT_EQ(songs[i].once.loop_frame, t.loop_rows * kRowFrames);
      EXPECT_EQ(songs[i].joins, t.joins);
    }
  }
}

TEST(Subsongs, RepeatsFollowEachTunesOwnLoopAndTheFirstIsTheWholeSong) {
  LoadSong(Tunes(4, {0, 1, 2, 3}, {{1, 15, 0}, {3, 15, 3}}), kTracker);
  const std::vector<Subsong> songs = FindSubsongs(TestPlayer(), 2, 44100ull * 600);
  ASSERT_EQ(songs.size(), 2u);
  const SongSpan whole = FindSongSpan(TestPlayer(), 2, 44100ull * 600);
  EXPECT_EQ(songs[0].repeated.end_frame, whole.end_frame);
  EXPECT_EQ(songs[0].repeated.end_frame, 3 * 32 * kRowFrames);
  // Tune 2: orders 2 and 3, then order 3 twice more.
  EXPECT_EQ(songs[1].repeated.end_frame, (32 + 2 * 16) * kRowFrames);
}

TEST(Subsongs, ARenderStartedAtATuneBeginsWithItsFirstRow) {
  LoadSong(Tunes(4, {0, 1, 2, 3}, {{1, 15, 0}, {3, 15, 2}}), kTracker);
  std::vector<std::uint8_t> orders;
  ScanRows(
      TestPlayer(), 3 * kRowFrames,
      [&](const RowVisit& v) {
        orders.push_back(v.order);
        return true;
      },
      2);
  EXPECT_EQ(orders, (std::vector<std::uint8_t>{2, 2, 2}));
  StartRenderAt(TestPlayer(), 2);
  EXPECT_EQ(TestSong().order_position, 2);
  EXPECT_EQ(TestSong().rows_left, 16);
}

#if defined(TESSALY_HAVE_OPENMPT)
std::size_t OpenmptSubsongs(const std::vector<std::uint8_t>& bytes) {
  openmpt_module* m = openmpt_module_create_from_memory2(
      bytes.data(), bytes.size(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (m == nullptr) return 0;
  const auto count = static_cast<std::size_t>(openmpt_module_get_num_subsongs(m));
  openmpt_module_destroy(m);
  return count;
}

TEST(Subsongs, CountsAsManyTunesAsLibopenmptOnTheModulesWrittenForIt) {
  for (const TuneCase& c : TuneCases()) {
    SCOPED_TRACE(c.name);
    LoadSong(c.module, kTracker);
    EXPECT_EQ(FindSubsongs(TestPlayer(), 0, 44100ull * 600).size(),
              OpenmptSubsongs(xmw::WriteXm(c.module)));
  }
}

TEST(Subsongs, CountsAsManyTunesAsLibopenmptOnCorpusSongs) {
  const std::filesystem::path music = std::filesystem::path(TESSALY_XM_CORPUS) / "music";
  SKIP_WITHOUT_CORPUS(std::filesystem::is_directory(music), "Subsongs corpus songs");
  int compared = 0;
  for (const auto& entry : std::filesystem::directory_iterator(music)) {
    if (entry.path().extension() != ".xm") continue;
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(KeepLoad(LoadModule(bytes.data(), static_cast<std::uint32_t>(bytes.size()), nullptr,
                                  44100, kTracker, 7)),
              PLAYER_OK);
    EXPECT_EQ(FindSubsongs(TestPlayer(), 0, 44100ull * 1800).size(), OpenmptSubsongs(bytes));
    ++compared;
  }
  EXPECT_GT(compared, 0);
  music_test::LastLoad() = {};
}
#else
TEST(Subsongs, CountsAsManyTunesAsLibopenmpt) {
  if (CorpusRequired()) FAIL() << "libopenmpt was not found at build time (CI=true requires it)";
  GTEST_SKIP() << "libopenmpt was not found at build time: no subsong counts to compare";
}
#endif

}  // namespace
}  // namespace replayer_test
