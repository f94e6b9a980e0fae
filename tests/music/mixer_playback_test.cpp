// The mixer as the player drives it: the turns of a ping-pong loop in each profile, and which
// voices each interpolation option interpolates.
#include <set>
#include <string>
#include <vector>

#include "music/render.h"
#include "replayer_fixture.h"
#include "test_player.h"

namespace replayer_test {
namespace {

using xmw::Cell;

constexpr std::uint8_t kC7 = kC4 + 36;  // 66904 Hz: 1.52 samples per frame at 44100 Hz

// What the 16-bit output holds for a sample value heard alone at full volume, scale 7.
std::int16_t Heard(std::int32_t value) {
  return static_cast<std::int16_t>((value * 448) >> 10);
}

// A 16-bit ping-pong loop over 30, 40, 50, 60 behind 10, 20, played at one sample per frame.
// FastTracker 2 plays the samples at the turns twice, the loop taking twice its length (libxmp
// does the same, and BidiPrecision.xm cancels a ping-pong loop against a forward loop written
// out that way); the intro's own mixing plays them once.
TEST(MixerPlayback, PingPongTurns) {
  const struct {
    const char* name;
    std::uint32_t options;
    std::vector<std::int32_t> heard;  // sample values, one per frame
  } cases[] = {
      {"tracker profile",
       PLAYER_16BIT | PLAYER_TRACKER_PROFILE,
       {10, 20, 30, 40, 50, 60, 60, 50, 40, 30, 30, 40, 50, 60, 60, 50, 40}},
      {"intro profile", PLAYER_16BIT, {10, 20, 30, 40, 50, 60, 50, 40, 30, 40, 50, 60, 50, 40, 30}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    xmw::Sample s;
    s.sixteen_bit = true;
    for (const int v : {10, 20, 30, 40, 50, 60, 70, 80}) s.data.push_back(100 * v);
    s.loop_type = 2;
    s.loop_start = 2;
    s.loop_length = 4;
    xmw::Module m = OnePattern(4, {Cell{kC4, 1}});
    m.instruments = {PlainInstrument(s)};
    LoadSong(m, c.options);
    StartRender(TestPlayer());
    TestSong().channels[0].step_int = 1;  // until the next tick
    TestSong().channels[0].step_frac = 0;
    std::vector<std::int16_t> out(c.heard.size());
    RenderFrames(TestPlayer(), out.data(), static_cast<std::uint32_t>(out.size()));
    std::vector<std::int16_t> expected;
    for (const std::int32_t v : c.heard) expected.push_back(Heard(100 * v));
    EXPECT_EQ(out, expected);
  }
}

// A 16-bit rising sample played slower (C-4) or faster (C-7) than the output rate: a frame
// whose value lies between two sample values shows an interpolated voice.
TEST(MixerPlayback, WhichVoicesAreInterpolated) {
  const struct {
    const char* name;
    std::uint8_t note;
    std::uint32_t options;
    bool interpolated;
  } cases[] = {
      {"slow voice, the intro's mixing", kC4, 0, true},
      {"fast voice, the intro's mixing", kC7, 0, false},
      {"slow voice, nearest", kC4, PLAYER_NEAREST_INTERPOLATION, false},
      {"fast voice, nearest", kC7, PLAYER_NEAREST_INTERPOLATION, false},
      {"slow voice, linear", kC4, PLAYER_LINEAR_INTERPOLATION, true},
      {"fast voice, linear", kC7, PLAYER_LINEAR_INTERPOLATION, true},
      {"linear wins over nearest", kC7, PLAYER_LINEAR_INTERPOLATION | PLAYER_NEAREST_INTERPOLATION,
       true},
  };
  xmw::Sample s;
  s.sixteen_bit = true;
  std::set<std::int16_t> sample_values;
  for (int k = 0; k < 400; ++k) {
    s.data.push_back(50 * k);
    sample_values.insert(Heard(50 * k));
  }
  for (const std::uint32_t profile : {0u, PLAYER_TRACKER_PROFILE}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (profile ? ", tracker profile" : ", intro profile"));
      xmw::Module m = OnePattern(4, {Cell{c.note, 1}});
      m.instruments = {PlainInstrument(s)};
      LoadSong(m, PLAYER_16BIT | profile | c.options);
      StartRender(TestPlayer());
      std::vector<std::int16_t> out(200);
      RenderFrames(TestPlayer(), out.data(), 200);
      int between = 0;
      for (const std::int16_t v : out) between += sample_values.count(v) ? 0 : 1;
      EXPECT_EQ(between > 0, c.interpolated) << between << " frames between sample values";
    }
  }
}

}  // namespace
}  // namespace replayer_test
