// Song scans: where a song ends and loops, the rows it visits, and moving the render on
// without output.
#include "music/song_scan.h"

#include <string>
#include <vector>

#include "music/render.h"
#include "replayer_fixture.h"
#include "test_player.h"

namespace replayer_test {
namespace {

using xmw::Cell;

constexpr std::uint64_t kRowFrames = 882 * 6;  // speed 6 at 125 BPM, 44100 Hz

// `count` empty patterns of `rows` rows on one channel.
xmw::Module Patterns(int count, std::uint16_t rows = 16) {
  xmw::Module m = OnePattern(rows, {});
  m.patterns.assign(count, xmw::Pattern{rows, {}, {}});
  return m;
}

// Puts an effect into pattern p, row r (one channel).
void Put(xmw::Module& m, int p, int r, std::uint8_t effect, std::uint8_t param) {
  auto& cells = m.patterns[p].cells;
  cells.resize(m.patterns[p].rows);
  cells[r].effect = effect;
  cells[r].param = param;
}

struct SpanCase {
  const char* name;
  xmw::Module module;
  std::uint32_t options;
  std::uint32_t repeats;
  std::uint64_t end_rows;  // song end in rows of speed 6
  std::uint8_t loop_order;
  std::uint8_t loop_row;
  std::uint64_t loop_rows;
};

std::vector<SpanCase> SpanCases() {
  std::vector<SpanCase> cases;
  const std::uint32_t tracker = PLAYER_16BIT | PLAYER_TRACKER_PROFILE;
  xmw::Module m = Patterns(2);
  m.orders = {0, 1};
  cases.push_back({"wraps_to_the_start", m, tracker, 0, 32, 0, 0, 0});
  cases.push_back({"plays_once_more", m, tracker, 1, 64, 0, 0, 0});
  m.restart = 1;
  cases.push_back({"wraps_to_the_restart_position", m, tracker, 0, 32, 1, 0, 16});
  cases.push_back({"repeats_from_the_restart_position", m, tracker, 2, 64, 1, 0, 16});
  m = Patterns(3);
  m.orders = {0, 1, 2};
  Put(m, 2, 3, 0x0B, 1);  // B01 on order 2, row 3
  cases.push_back({"position_jump_back", m, tracker, 0, 36, 1, 0, 16});
  m = Patterns(2);
  m.orders = {0, 1};
  Put(m, 0, 3, 0x0D, 0x08);  // D08: order 1, row 8
  cases.push_back({"pattern_break_skips_rows", m, tracker, 0, 12, 0, 0, 0});
  cases.push_back({"intro_pattern_break", m, PLAYER_16BIT, 0, 12, 0, 0, 0});
  m = Patterns(2);
  m.orders = {0, 254, 254, 1, 255};  // other trackers' markers play as nothing
  Put(m, 1, 3, 0x0B, 2);             // B02 names a 254: on to pattern 1, the song's position 1
  cases.push_back({"markers_in_the_order_list_are_skipped", m, tracker, 0, 20, 1, 0, 16});
  m = Patterns(1, 8);
  Put(m, 0, 0, 0x0E, 0x60);  // E60 on row 0, E62 on row 3: rows 0..3 three times
  Put(m, 0, 3, 0x0E, 0x62);
  cases.push_back({"pattern_loop_is_no_end", m, tracker, 0, 16, 0, 0, 0});
  m = Patterns(1, 8);
  Put(m, 0, 2, 0x0B, 0);     // B00 on row 2: back to the start after three rows
  Put(m, 0, 0, 0x0E, 0x61);  // E61 on row 0 loops row 0 once more
  cases.push_back(
      {"jump_back_while_looping_ends_once_the_state_repeats", m, tracker, 0, 4, 0, 0, 0});
  return cases;
}

TEST(SongScan, FindsWhereTheSongEndsAndLoops) {
  for (const SpanCase& c : SpanCases()) {
    SCOPED_TRACE(c.name);
    LoadSong(c.module, c.options);
    const SongSpan span = FindSongSpan(TestPlayer(), c.repeats, 44100ull * 600);
    EXPECT_TRUE(span.ends);
    EXPECT_EQ(span.end_frame, c.end_rows * kRowFrames);
    EXPECT_EQ(span.loop_order, c.loop_order);
    EXPECT_EQ(span.loop_row, c.loop_row);
    EXPECT_EQ(span.loop_frame, c.loop_rows * kRowFrames);
  }
}

TEST(SongScan, StopsAtTheLimitWithoutAnEnd) {
  xmw::Module m = Patterns(1, 64);
  LoadSong(m, PLAYER_16BIT | PLAYER_TRACKER_PROFILE);
  const SongSpan span = FindSongSpan(TestPlayer(), 0, 10 * kRowFrames);
  EXPECT_FALSE(span.ends);
  EXPECT_EQ(span.end_frame, 10 * kRowFrames);
}

TEST(SongScan, VisitsRowsWithTheirOrderAndLeavesTheReplayerAsItWas) {
  xmw::Module m = Patterns(2);
  m.orders = {0, 1};
  Put(m, 0, 1, 0x0D, 0x0E);  // the intro's break: binary row 14 of order 1
  LoadSong(m, PLAYER_16BIT);
  const SongState before = TestSong();
  std::vector<std::string> rows;
  ScanRows(TestPlayer(), 5 * kRowFrames, [&](const RowVisit& v) {
    rows.push_back(std::to_string(v.order) + ":" + std::to_string(v.row) + "@" +
                   std::to_string(v.frame / kRowFrames));
    return true;
  });
  EXPECT_EQ(rows, (std::vector<std::string>{"0:0@0", "0:1@1", "1:14@2", "1:15@3", "0:0@4"}));
  EXPECT_EQ(TestSong().order_position, before.order_position);
  EXPECT_EQ(TestSong().rows_left, before.rows_left);
  EXPECT_EQ(TestSong().speed, before.speed);
}

// A song with notes on two channels, a portamento and a speed change: something moves on every
// tick.
xmw::Module Moving() {
  xmw::Sample looped = PlainSample(1000);
  looped.loop_type = 2;  // ping-pong
  looped.loop_start = 200;
  looped.loop_length = 700;
  std::vector<Cell> cells(2 * 32);
  for (int r = 0; r < 32; r += 4) cells[2 * r] = Cell{static_cast<std::uint8_t>(kC4 + r / 4), 1};
  cells[1] = Cell{kC4, 2, 0, 0x01, 0x08};
  cells[2 * 5 + 1] = Cell{0, 0, 0, 0x0F, 4};
  xmw::Module m = OnePattern(32, cells, 6, 2);
  m.instruments = {PlainInstrument(looped), PlainInstrument(PlainSample(5000))};
  return m;
}

TEST(SongScan, SkippedFramesLeaveTheRenderWhereRenderingWouldHave) {
  for (const std::uint32_t options :
       {PLAYER_16BIT | PLAYER_STEREO,
        PLAYER_16BIT | PLAYER_STEREO | PLAYER_TRACKER_PROFILE | PLAYER_LINEAR_INTERPOLATION}) {
    SCOPED_TRACE(options);
    constexpr std::uint32_t kFrames = 60000;
    constexpr std::uint32_t kSkip = 23456;
    LoadSong(Moving(), options);
    const SongState loaded = TestSong();
    StartRender(TestPlayer());
    std::vector<std::int16_t> whole(2 * kFrames);
    RenderFrames(TestPlayer(), whole.data(), kFrames);
    TestSong() = loaded;
    StartRender(TestPlayer());
    SkipFrames(TestPlayer(), kSkip);
    std::vector<std::int16_t> tail(2 * (kFrames - kSkip));
    RenderFrames(TestPlayer(), tail.data(), kFrames - kSkip);
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), whole.begin() + 2 * kSkip));
  }
}

}  // namespace
}  // namespace replayer_test
