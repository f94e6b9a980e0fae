// The C API through the shared library: loading and its refusals, the facts of a module,
// rendering at the rate edges and in each format, seeking, loops, mute and solo, positions, row
// scans, players on many threads, and a file's fields as stored.
#include <gtest/gtest.h>
#include <tessaly/xm.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "assets/embedded_module.h"
#include "support/xm_writer.h"

namespace {

constexpr std::uint64_t kPatternFrames = 64 * 6 * 882;  // 64 rows of 6 ticks at 125 BPM, 44100 Hz

// Two channels, each a looped square wave from row 0: channel 1 at C-4, channel 2 at G-4
// (its cell also sets volume 32 and pans right with 8C0), and an H10 on row 1. Two patterns in the
// order list; `jump_back` ends the first with B00, so the second is a tune of its own.
std::vector<std::uint8_t> TwoChannelModule(bool jump_back = false) {
  xmw::Module m;
  m.name = "api test";
  m.channels = 2;
  m.orders = {0, 1};
  m.patterns.resize(2);
  for (xmw::Pattern& p : m.patterns) {
    p.cells.resize(64 * 2);
    p.cells[0] = {49, 1, 0, 0, 0};
    p.cells[1] = {56, 1, 0x30, 0x08, 0xC0};
    p.cells[2] = {0, 0, 0, 17, 0x10};  // H10: a global volume slide up, already at the top
  }
  if (jump_back) m.patterns[0].cells[63 * 2] = {0, 0, 0, 0x0B, 0x00};
  m.instruments.resize(1);
  xmw::Sample& s = m.instruments[0].samples.emplace_back();
  for (int i = 0; i < 32; ++i) s.data.push_back(i < 16 ? 60 : -60);
  s.loop_type = 1;
  s.loop_length = 32;
  return xmw::WriteXm(m);
}

struct ModuleRef {
  tessaly_xm_module* module = nullptr;
  ~ModuleRef() { tessaly_xm_module_release(module); }
};

struct PlayerRef {
  tessaly_xm_player* player = nullptr;
  ~PlayerRef() { tessaly_xm_player_destroy(player); }
};

tessaly_xm_module* LoadOrFail(const std::vector<std::uint8_t>& image,
                              int profile = TESSALY_XM_PROFILE_TRACKER) {
  tessaly_xm_error error{};
  tessaly_xm_module* module =
      tessaly_xm_load_memory(image.data(), image.size(), profile, TESSALY_XM_RULES_PROFILE, &error);
  EXPECT_NE(module, nullptr) << error.message;
  return module;
}

tessaly_xm_player_config Config(unsigned rate = 44100, unsigned channels = 2,
                                int format = TESSALY_XM_FORMAT_S16) {
  tessaly_xm_player_config c;
  tessaly_xm_player_config_init(&c);
  c.rate = rate;
  c.channels = channels;
  c.format = format;
  return c;
}

tessaly_xm_player* CreateOrFail(tessaly_xm_module* module, const tessaly_xm_player_config& c) {
  tessaly_xm_error error{};
  tessaly_xm_player* player = tessaly_xm_player_create(module, &c, &error);
  EXPECT_NE(player, nullptr) << error.message;
  return player;
}

// Renders up to `frames` stereo frames (all there are when 0) in blocks of 1000.
std::vector<std::int16_t> RenderS16(tessaly_xm_player* player, std::uint64_t frames = 0) {
  std::vector<std::int16_t> out;
  std::vector<std::int16_t> block(1000 * 2);
  for (std::uint64_t done = 0; frames == 0 || done < frames;) {
    const std::size_t want = frames ? std::min<std::uint64_t>(1000, frames - done) : 1000;
    const std::size_t n = tessaly_xm_render_s16(player, block.data(), want);
    if (n == 0) break;
    out.insert(out.end(), block.begin(), block.begin() + n * 2);
    done += n;
  }
  return out;
}

TEST(XmApi, VersionIsTheProjects) {
  int major = -1, minor = -1, patch = -1;
  tessaly_xm_version(&major, &minor, &patch);
  EXPECT_EQ(std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch),
            tessaly_xm_version_string());
  EXPECT_EQ(major, 1);
  tessaly_xm_version(nullptr, nullptr, nullptr);  // any pointer may be null
}

// Each refusal names its fault; the error object is the caller's.
TEST(XmApi, LoadRefusalsNameTheFault) {
  const std::vector<std::uint8_t> good = TwoChannelModule();
  std::vector<std::uint8_t> truncated(good.begin(), good.begin() + 100);
  const std::vector<std::uint8_t> text(400, 'x');
  const std::string folder = std::filesystem::temp_directory_path().string();
  struct Case {
    const char* name;
    tessaly_xm_module* (*load)(const std::vector<std::uint8_t>&, const std::string&,
                               tessaly_xm_error*);
    const std::vector<std::uint8_t>* image;
    int code;
    const char* says;
  };
  const auto memory = [](const std::vector<std::uint8_t>& image, const std::string&,
                         tessaly_xm_error* e) {
    return tessaly_xm_load_memory(image.data(), image.size(), TESSALY_XM_PROFILE_TRACKER,
                                  TESSALY_XM_RULES_PROFILE, e);
  };
  const auto file = [](const std::vector<std::uint8_t>&, const std::string& path,
                       tessaly_xm_error* e) {
    return tessaly_xm_load_file(path.c_str(), TESSALY_XM_PROFILE_TRACKER, TESSALY_XM_RULES_PROFILE,
                                e);
  };
  const auto bad_profile = [](const std::vector<std::uint8_t>& image, const std::string&,
                              tessaly_xm_error* e) {
    return tessaly_xm_load_memory(image.data(), image.size(), 7, TESSALY_XM_RULES_PROFILE, e);
  };
  const auto null_data = [](const std::vector<std::uint8_t>&, const std::string&,
                            tessaly_xm_error* e) {
    return tessaly_xm_load_memory(nullptr, 10, TESSALY_XM_PROFILE_TRACKER, TESSALY_XM_RULES_PROFILE,
                                  e);
  };
  const Case cases[] = {
      {"not an XM file", memory, &text, TESSALY_XM_NOT_XM, "refused"},
      {"cut short", memory, &truncated, TESSALY_XM_BAD_MODULE, "refused"},
      {"missing file", file, nullptr, TESSALY_XM_CANNOT_READ, "No such file"},
      {"a folder", file, nullptr, TESSALY_XM_CANNOT_READ, "folder"},
      {"unknown profile", bad_profile, &good, TESSALY_XM_INVALID_ARGUMENT, "profile 7"},
      {"null data", null_data, nullptr, TESSALY_XM_INVALID_ARGUMENT, "no data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = std::string(c.name) == "a folder" ? folder : "/nonexistent/x.xm";
    tessaly_xm_error error{};
    tessaly_xm_module* module = c.load(c.image ? *c.image : good, path, &error);
    EXPECT_EQ(module, nullptr);
    EXPECT_EQ(error.code, c.code) << tessaly_xm_code_name(error.code) << ": " << error.message;
    EXPECT_NE(std::strstr(error.message, c.says), nullptr) << error.message;
    if (c.load == file) {
      EXPECT_NE(std::strstr(error.message, path.c_str()), nullptr);
    }
    tessaly_xm_module_release(module);
  }
  // Without an error object the call still fails cleanly.
  EXPECT_EQ(tessaly_xm_load_memory(text.data(), text.size(), 0, 0, nullptr), nullptr);
  EXPECT_STREQ(tessaly_xm_code_name(TESSALY_XM_BUSY), "TESSALY_XM_BUSY");
  EXPECT_STREQ(tessaly_xm_code_name(99), "unknown");
}

// A configuration out of range is refused with its value named; nothing is left held.
TEST(XmApi, PlayerConfigurationRefusals) {
  ModuleRef tracker{LoadOrFail(TwoChannelModule())};
  ModuleRef intro{LoadOrFail(TwoChannelModule(), TESSALY_XM_PROFILE_INTRO)};
  struct Case {
    const char* name;
    tessaly_xm_module* module;
    void (*change)(tessaly_xm_player_config*);
    const char* says;
  };
  const Case cases[] = {
      {"rate below 8000", tracker.module, [](tessaly_xm_player_config* c) { c->rate = 7999; },
       "7999"},
      {"rate above 192000", tracker.module, [](tessaly_xm_player_config* c) { c->rate = 192001; },
       "192001"},
      {"three channels", tracker.module, [](tessaly_xm_player_config* c) { c->channels = 3; },
       "channels 3"},
      {"unknown format", tracker.module, [](tessaly_xm_player_config* c) { c->format = 9; },
       "format 9"},
      {"tempo 5", tracker.module, [](tessaly_xm_player_config* c) { c->tempo = 5; }, "tempo"},
      {"sinc in the intro profile", intro.module,
       [](tessaly_xm_player_config* c) { c->interpolation = TESSALY_XM_INTERPOLATION_SINC8; },
       "tracker profile"},
      {"ramping in the intro profile", intro.module,
       [](tessaly_xm_player_config* c) { c->ramping = TESSALY_XM_RAMPING_ON; }, "tracker profile"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tessaly_xm_player_config config = Config();
    c.change(&config);
    tessaly_xm_error error{};
    EXPECT_EQ(tessaly_xm_player_create(c.module, &config, &error), nullptr);
    EXPECT_EQ(error.code, TESSALY_XM_INVALID_ARGUMENT);
    EXPECT_NE(std::strstr(error.message, c.says), nullptr) << error.message;
  }
  PlayerRef ok{CreateOrFail(tracker.module, Config())};  // the refusals held nothing
}

TEST(XmApi, FactsOfAWrittenModule) {
  ModuleRef m{LoadOrFail(TwoChannelModule())};
  EXPECT_STREQ(tessaly_xm_module_name(m.module), "api test");
  EXPECT_NE(tessaly_xm_module_tracker(m.module), nullptr);
  EXPECT_EQ(tessaly_xm_module_channels(m.module), 2u);
  EXPECT_EQ(tessaly_xm_module_song_length(m.module), 2u);
  EXPECT_EQ(tessaly_xm_module_patterns(m.module), 2u);
  EXPECT_EQ(tessaly_xm_module_restart(m.module), 0u);
  EXPECT_EQ(tessaly_xm_module_speed(m.module), 6u);
  EXPECT_EQ(tessaly_xm_module_bpm(m.module), 125u);
  EXPECT_EQ(tessaly_xm_module_format_version(m.module), 0x0104u);
  EXPECT_EQ(tessaly_xm_module_linear_frequencies(m.module), 1);
  EXPECT_EQ(tessaly_xm_module_order(m.module, 1), 1);
  EXPECT_EQ(tessaly_xm_module_order(m.module, 2), -1);
  EXPECT_EQ(tessaly_xm_module_instruments(m.module), 1u);
  EXPECT_EQ(tessaly_xm_instrument_samples(m.module, 0), 1u);
  EXPECT_EQ(tessaly_xm_instrument_name(m.module, 1), nullptr);
  EXPECT_EQ(tessaly_xm_sample_name(m.module, 0, 1), nullptr);

  ASSERT_EQ(tessaly_xm_module_subsongs(m.module), 1u);
  tessaly_xm_subsong song{};
  ASSERT_EQ(tessaly_xm_module_subsong(m.module, 0, &song), TESSALY_XM_OK);
  EXPECT_EQ(song.start_order, 0u);
  EXPECT_NEAR(song.duration, 2.0 * kPatternFrames / 44100, 1e-9);
  EXPECT_TRUE(song.ends);
  EXPECT_EQ(song.loop_order, 0u);
  EXPECT_EQ(song.loop_row, 0u);
  EXPECT_EQ(song.loop_seconds, 0.0);
  EXPECT_EQ(tessaly_xm_module_subsong(m.module, 1, &song), TESSALY_XM_NOT_FOUND);
  // H is the one command the intro's profile leaves out here.
  ASSERT_EQ(tessaly_xm_module_intro_differences(m.module), 1u);
  EXPECT_EQ(tessaly_xm_module_intro_difference(m.module, 0)[0], 'H');
  EXPECT_EQ(tessaly_xm_module_intro_difference(m.module, 1), nullptr);

  EXPECT_EQ(tessaly_xm_pattern_rows(m.module, 1), 64u);
  tessaly_xm_cell cell{};
  ASSERT_EQ(tessaly_xm_pattern_cell(m.module, 1, 0, 1, &cell), TESSALY_XM_OK);
  EXPECT_EQ(cell.note, 56);
  EXPECT_EQ(cell.instrument, 1);
  EXPECT_EQ(cell.volume, 0x30);
  EXPECT_EQ(cell.effect, 0x08);
  EXPECT_EQ(cell.param, 0xC0);
  EXPECT_EQ(tessaly_xm_pattern_cell(m.module, 1, 64, 0, &cell), TESSALY_XM_NOT_FOUND);
  EXPECT_EQ(tessaly_xm_pattern_cell(m.module, 0, 0, 2, &cell), TESSALY_XM_NOT_FOUND);
  EXPECT_EQ(tessaly_xm_pattern_cell(m.module, 2, 0, 0, &cell), TESSALY_XM_NOT_FOUND);
}

// The embedded tune's names come through as the file stores them.
TEST(XmApi, FactsOfTheTune) {
  const std::vector<std::uint8_t> tune(kEmbeddedModule, kEmbeddedModule + kEmbeddedModuleSize);
  ModuleRef m{LoadOrFail(tune, TESSALY_XM_PROFILE_INTRO)};
  EXPECT_EQ(tessaly_xm_module_profile(m.module), TESSALY_XM_PROFILE_INTRO);
  EXPECT_GT(tessaly_xm_module_channels(m.module), 1u);
  ASSERT_GT(tessaly_xm_module_instruments(m.module), 0u);
  for (unsigned i = 0; i < tessaly_xm_module_instruments(m.module); ++i) {
    ASSERT_NE(tessaly_xm_instrument_name(m.module, i), nullptr);
    for (unsigned s = 0; s < tessaly_xm_instrument_samples(m.module, i); ++s) {
      EXPECT_NE(tessaly_xm_sample_name(m.module, i, s), nullptr);
    }
  }
  tessaly_xm_subsong song{};
  ASSERT_EQ(tessaly_xm_module_subsong(m.module, 0, &song), TESSALY_XM_OK);
  EXPECT_GT(song.duration, 10.0);
}

// At both rate edges the render gives exactly the song's length, then nothing.
TEST(XmApi, RendersTheWholeSongAtTheRateEdges) {
  ModuleRef m{LoadOrFail(TwoChannelModule())};
  for (const unsigned rate : {8000u, 192000u}) {
    SCOPED_TRACE(rate);
    PlayerRef p{CreateOrFail(m.module, Config(rate))};
    const std::uint64_t length = tessaly_xm_player_length(p.player);
    // 768 ticks of rate x 5 / 250 frames.
    EXPECT_EQ(length, 2u * 64 * 6 * (rate * 5 / 250));
    const std::vector<std::int16_t> all = RenderS16(p.player);
    EXPECT_EQ(all.size(), length * 2);
    std::int16_t block[2];
    EXPECT_EQ(tessaly_xm_render_s16(p.player, block, 1), 0u);
    EXPECT_EQ(tessaly_xm_player_last_code(p.player), TESSALY_XM_OK);
    bool sound = false;
    for (const std::int16_t s : all) sound |= s != 0;
    EXPECT_TRUE(sound);
  }
}

// Float is the 16-bit render / 32768; mono gives one value a frame; a render in another format
// than configured is refused.
TEST(XmApi, FormatsAndChannelsAgree) {
  ModuleRef m{LoadOrFail(TwoChannelModule())};
  std::vector<std::int16_t> s16;
  {
    PlayerRef p{CreateOrFail(m.module, Config())};
    s16.resize(20000 * 2);
    ASSERT_EQ(tessaly_xm_render_s16(p.player, s16.data(), 20000), 20000u);
    float f[2];
    EXPECT_EQ(tessaly_xm_render_float(p.player, f, 1), 0u);
    EXPECT_EQ(tessaly_xm_player_last_code(p.player), TESSALY_XM_WRONG_FORMAT);
  }
  {
    PlayerRef p{CreateOrFail(m.module, Config(44100, 2, TESSALY_XM_FORMAT_FLOAT))};
    std::vector<float> f(20000 * 2);
    ASSERT_EQ(tessaly_xm_render_float(p.player, f.data(), 20000), 20000u);
    for (std::size_t i = 0; i < f.size(); ++i) {
      ASSERT_EQ(f[i] * 32768.0f, static_cast<float>(s16[i])) << "sample " << i;
    }
  }
  {
    PlayerRef p{CreateOrFail(m.module, Config(44100, 1))};
    std::vector<std::int16_t> mono(20000 + 1, 12345);
    ASSERT_EQ(tessaly_xm_render_s16(p.player, mono.data(), 20000), 20000u);
    EXPECT_EQ(mono[20000], 12345);  // one value a frame
    bool sound = false;
    for (std::size_t i = 0; i < 20000; ++i) sound |= mono[i] != 0;
    EXPECT_TRUE(sound);
  }
}

// A seek leaves the render where rendering up to there would; by order it finds the row's frame.
TEST(XmApi, SeekBySecondsAndByOrder) {
  ModuleRef m{LoadOrFail(TwoChannelModule())};
  PlayerRef p{CreateOrFail(m.module, Config())};
  const std::vector<std::int16_t> all = RenderS16(p.player);

  const std::uint64_t at = 44100 * 3;
  ASSERT_EQ(tessaly_xm_player_seek_seconds(p.player, 3.0), TESSALY_XM_OK);
  std::vector<std::int16_t> part = RenderS16(p.player, 5000);
  EXPECT_TRUE(std::equal(part.begin(), part.end(), all.begin() + at * 2));

  ASSERT_EQ(tessaly_xm_player_seek_order(p.player, 1, 8), TESSALY_XM_OK);
  tessaly_xm_position pos{};
  ASSERT_EQ(tessaly_xm_player_position(p.player, &pos), TESSALY_XM_OK);
  EXPECT_EQ(pos.order, 1u);
  EXPECT_EQ(pos.row, 8u);
  const std::uint64_t row8 = kPatternFrames + 8 * 6 * 882;
  EXPECT_EQ(pos.frame, row8);
  EXPECT_DOUBLE_EQ(pos.seconds, row8 / 44100.0);
  part = RenderS16(p.player, 5000);
  EXPECT_TRUE(std::equal(part.begin(), part.end(), all.begin() + row8 * 2));

  ASSERT_EQ(tessaly_xm_player_seek_frame(p.player, 12345), TESSALY_XM_OK);
  part = RenderS16(p.player, 5000);
  EXPECT_TRUE(std::equal(part.begin(), part.end(), all.begin() + 12345 * 2));

  EXPECT_EQ(tessaly_xm_player_seek_frame(p.player, all.size() / 2), TESSALY_XM_NOT_FOUND);
  EXPECT_EQ(tessaly_xm_player_seek_order(p.player, 2, 0), TESSALY_XM_NOT_FOUND);
  EXPECT_EQ(tessaly_xm_player_seek_order(p.player, 0, 64), TESSALY_XM_NOT_FOUND);
  EXPECT_EQ(tessaly_xm_player_seek_seconds(p.player, 60.0), TESSALY_XM_NOT_FOUND);
  EXPECT_EQ(tessaly_xm_player_seek_seconds(p.player, -1.0), TESSALY_XM_INVALID_ARGUMENT);
}

// Loops lengthen the render by whole passes from the loop point; -1 never ends it.
TEST(XmApi, LoopCount) {
  ModuleRef m{LoadOrFail(TwoChannelModule())};
  PlayerRef p{CreateOrFail(m.module, Config())};
  const std::uint64_t once = tessaly_xm_player_length(p.player);
  EXPECT_EQ(once, 2 * kPatternFrames);
  ASSERT_EQ(tessaly_xm_player_set_loops(p.player, 2), TESSALY_XM_OK);
  EXPECT_EQ(tessaly_xm_player_length(p.player), 3 * once);
  const std::vector<std::int16_t> three = RenderS16(p.player);
  ASSERT_EQ(three.size(), 3 * once * 2);
  // Once the first row's notes have faded in, the second pass plays what the first played.
  EXPECT_TRUE(
      std::equal(three.begin() + 4000, three.begin() + 8000, three.begin() + once * 2 + 4000));

  ASSERT_EQ(tessaly_xm_player_set_loops(p.player, -1), TESSALY_XM_OK);
  EXPECT_EQ(tessaly_xm_player_length(p.player), UINT64_MAX);
  std::int16_t block[2000];
  EXPECT_EQ(tessaly_xm_render_s16(p.player, block, 1000), 1000u);  // on past the third pass
  EXPECT_EQ(tessaly_xm_player_set_loops(p.player, -2), TESSALY_XM_INVALID_ARGUMENT);
}

// A new tempo times the song afresh and keeps the render at its share of it.
TEST(XmApi, TempoAndPitch) {
  ModuleRef m{LoadOrFail(TwoChannelModule())};
  PlayerRef p{CreateOrFail(m.module, Config())};
  const std::uint64_t once = tessaly_xm_player_length(p.player);
  RenderS16(p.player, once / 2);
  ASSERT_EQ(tessaly_xm_player_set_tempo_pitch(p.player, 2.0, 1.0), TESSALY_XM_OK);
  EXPECT_NEAR(static_cast<double>(tessaly_xm_player_length(p.player)), once / 2.0, 768.0);
  tessaly_xm_position pos{};
  tessaly_xm_player_position(p.player, &pos);
  EXPECT_EQ(pos.frame, once / 4);
  EXPECT_EQ(pos.order, 1u);  // the second pattern starts halfway
  EXPECT_EQ(pos.row, 0u);
  EXPECT_EQ(tessaly_xm_player_set_tempo_pitch(p.player, 1.0, 5.0), TESSALY_XM_INVALID_ARGUMENT);
  // A created player at that tempo renders the same frames from the same place.
  tessaly_xm_player_config c = Config();
  c.tempo = 2.0;
  const std::vector<std::int16_t> changed = RenderS16(p.player, 3000);
  tessaly_xm_player_destroy(p.player);
  p.player = CreateOrFail(m.module, c);
  ASSERT_EQ(tessaly_xm_player_seek_frame(p.player, once / 4), TESSALY_XM_OK);
  EXPECT_EQ(RenderS16(p.player, 3000), changed);
}

// Muting channel 2 sounds as soloing channel 1; muting both is silence.
TEST(XmApi, MuteAndSolo) {
  ModuleRef m{LoadOrFail(TwoChannelModule())};
  PlayerRef p{CreateOrFail(m.module, Config())};
  const std::vector<std::int16_t> both = RenderS16(p.player, 20000);
  tessaly_xm_player_mute(p.player, 0x2);
  tessaly_xm_player_seek_seconds(p.player, 0);
  const std::vector<std::int16_t> muted = RenderS16(p.player, 20000);
  tessaly_xm_player_solo(p.player, 0x1);
  tessaly_xm_player_seek_seconds(p.player, 0);
  const std::vector<std::int16_t> solo = RenderS16(p.player, 20000);
  tessaly_xm_player_mute(p.player, 0x3);
  tessaly_xm_player_seek_seconds(p.player, 0);
  const std::vector<std::int16_t> silent = RenderS16(p.player, 20000);
  EXPECT_NE(muted, both);
  EXPECT_EQ(muted, solo);
  EXPECT_EQ(silent, std::vector<std::int16_t>(silent.size(), 0));
}

// The row playing at a frame, with each channel's level as it began.
TEST(XmApi, PositionAndRowLevels) {
  ModuleRef m{LoadOrFail(TwoChannelModule())};
  PlayerRef p{CreateOrFail(m.module, Config())};
  tessaly_xm_position pos{};
  ASSERT_EQ(tessaly_xm_player_position(p.player, &pos), TESSALY_XM_OK);
  EXPECT_EQ(pos.frame, 0u);
  EXPECT_EQ(pos.order, 0u);
  EXPECT_EQ(pos.row, 0u);
  RenderS16(p.player, kPatternFrames + 3 * 6 * 882 + 10);
  ASSERT_EQ(tessaly_xm_player_position(p.player, &pos), TESSALY_XM_OK);
  EXPECT_EQ(pos.order, 1u);
  EXPECT_EQ(pos.row, 3u);
  unsigned order = 9, row = 9;
  std::uint32_t levels[32] = {};
  ASSERT_EQ(tessaly_xm_player_row_at(p.player, 2 * 6 * 882 + 5, &order, &row, levels),
            TESSALY_XM_OK);
  EXPECT_EQ(order, 0u);
  EXPECT_EQ(row, 2u);
  EXPECT_GT(levels[0], levels[1]);  // channel 2 plays at half volume
  EXPECT_GT(levels[1], 0u);
  tessaly_xm_player_seek_seconds(p.player, 1.0);
  EXPECT_EQ(tessaly_xm_player_row_at(p.player, 10, &order, &row, nullptr), TESSALY_XM_NOT_FOUND);
}

// A module whose first pattern jumps back holds a second tune; a player plays either.
TEST(XmApi, Subsongs) {
  ModuleRef m{LoadOrFail(TwoChannelModule(true))};
  ASSERT_EQ(tessaly_xm_module_subsongs(m.module), 2u);
  tessaly_xm_subsong second{};
  ASSERT_EQ(tessaly_xm_module_subsong(m.module, 1, &second), TESSALY_XM_OK);
  EXPECT_EQ(second.start_order, 1u);
  PlayerRef p{CreateOrFail(m.module, Config())};
  EXPECT_EQ(tessaly_xm_player_length(p.player), kPatternFrames);
  ASSERT_EQ(tessaly_xm_player_select_subsong(p.player, 1), TESSALY_XM_OK);
  tessaly_xm_position pos{};
  tessaly_xm_player_position(p.player, &pos);
  EXPECT_EQ(pos.order, 1u);
  EXPECT_EQ(pos.frame, 0u);
  EXPECT_EQ(RenderS16(p.player).size(), 2 * static_cast<std::size_t>(kPatternFrames));
  EXPECT_EQ(tessaly_xm_player_select_subsong(p.player, 2), TESSALY_XM_NOT_FOUND);
}

// The player holds its own reference: the module may be released first.
TEST(XmApi, PlayerKeepsItsModule) {
  tessaly_xm_module* module = LoadOrFail(TwoChannelModule());
  PlayerRef p{CreateOrFail(module, Config())};
  tessaly_xm_module_release(module);
  EXPECT_EQ(RenderS16(p.player, 1000).size(), 2000u);
}

// Players of one module on one thread, their renders interleaved, and a load while they
// exist: each plays as if it were alone.
TEST(XmApi, PlayersKeepTheirOwnState) {
  const std::vector<std::uint8_t> image = TwoChannelModule();
  ModuleRef m{LoadOrFail(image)};
  std::vector<std::int16_t> alone;
  {
    PlayerRef p{CreateOrFail(m.module, Config())};
    alone = RenderS16(p.player);
  }
  PlayerRef first{CreateOrFail(m.module, Config())};
  PlayerRef second{CreateOrFail(m.module, Config())};
  ModuleRef other{LoadOrFail(image)};
  PlayerRef third{CreateOrFail(other.module, Config())};
  std::vector<std::int16_t> outputs[3];
  std::int16_t block[2 * 333];
  for (bool more = true; more;) {
    more = false;
    for (int i = 0; i < 3; ++i) {
      tessaly_xm_player* player = i == 0 ? first.player : i == 1 ? second.player : third.player;
      const std::size_t n = tessaly_xm_render_s16(player, block, 333 - 100 * i);
      outputs[i].insert(outputs[i].end(), block, block + 2 * n);
      more = more || n > 0;
    }
  }
  for (const auto& out : outputs) EXPECT_EQ(out, alone);
}

// What the header lets any thread do while another renders: mute, solo and read the rows.
TEST(XmApi, MuteAndRowsFromAnotherThread) {
  ModuleRef m{LoadOrFail(TwoChannelModule())};
  PlayerRef p{CreateOrFail(m.module, Config())};
  std::atomic<bool> done{false};
  std::atomic<std::uint64_t> rendered{0};
  std::thread display([&] {
    unsigned rows_seen = 0;
    const auto look = [&](std::uint32_t i) {
      tessaly_xm_player_mute(p.player, i & 1 ? 0x1 : 0);
      unsigned order = 0, row = 0;
      std::uint32_t levels[32];
      const std::uint64_t frame = rendered.load();
      if (frame > 0 &&
          tessaly_xm_player_row_at(p.player, frame - 1, &order, &row, levels) == TESSALY_XM_OK) {
        ++rows_seen;
      }
    };
    std::uint32_t i = 0;
    while (!done.load()) look(i++);
    look(i);  // the render's last row, at least, is seen
    EXPECT_GT(rows_seen, 0u);
  });
  std::int16_t block[2 * 500];
  while (const std::size_t n = tessaly_xm_render_s16(p.player, block, 500)) {
    rendered += n;
  }
  done = true;
  display.join();
  EXPECT_EQ(rendered.load(), 2 * kPatternFrames);
}

// Many players at once, on many threads, sharing one module: every render equals the same
// render made alone.
TEST(XmApi, PlayersOnManyThreads) {
  ModuleRef m{LoadOrFail(TwoChannelModule())};
  std::vector<std::int16_t> alone;
  {
    PlayerRef p{CreateOrFail(m.module, Config())};
    alone = RenderS16(p.player);
  }
  std::vector<std::vector<std::int16_t>> outputs(4);
  std::vector<std::thread> threads;
  for (auto& out : outputs) {
    threads.emplace_back([&m, &out] {
      PlayerRef p{CreateOrFail(m.module, Config())};
      out = RenderS16(p.player);
    });
  }
  for (std::thread& t : threads) t.join();
  for (const auto& out : outputs) EXPECT_EQ(out, alone);
}

}  // namespace

// Playing from an order position: the song as if it began there, moved on to a frame of it
// without mixing, and played for ever (as the intro's player plays, in its profile).
TEST(XmApi, PlayFromAnOrderPosition) {
  ModuleRef m{LoadOrFail(TwoChannelModule(), TESSALY_XM_PROFILE_INTRO)};
  PlayerRef fresh{CreateOrFail(m.module, Config())};
  const std::vector<std::int16_t> whole = RenderS16(fresh.player);
  ASSERT_EQ(whole.size(), 4 * static_cast<std::size_t>(kPatternFrames));

  PlayerRef p{CreateOrFail(m.module, Config())};
  RenderS16(p.player, 777);
  ASSERT_EQ(tessaly_xm_player_play_from(p.player, 0, 12345), TESSALY_XM_OK);
  std::vector<std::int16_t> part = RenderS16(p.player, 5000);
  EXPECT_TRUE(std::equal(part.begin(), part.end(), whole.begin() + 12345 * 2));
  tessaly_xm_position pos{};
  ASSERT_EQ(tessaly_xm_player_position(p.player, &pos), TESSALY_XM_OK);
  EXPECT_EQ(pos.frame, 12345u + 5000u);

  // Both patterns hold the same notes: from order 1 the song sounds as it does from order 0,
  // and after it the song goes on at order 0 instead of ending.
  ASSERT_EQ(tessaly_xm_player_play_from(p.player, 1, 0), TESSALY_XM_OK);
  ASSERT_EQ(tessaly_xm_player_position(p.player, &pos), TESSALY_XM_OK);
  EXPECT_EQ(pos.order, 1u);
  EXPECT_EQ(pos.row, 0u);
  EXPECT_EQ(pos.frame, 0u);
  EXPECT_EQ(tessaly_xm_player_length(p.player), UINT64_MAX);
  part = RenderS16(p.player, kPatternFrames + 1000);
  ASSERT_EQ(part.size(), 2 * static_cast<std::size_t>(kPatternFrames + 1000));
  EXPECT_TRUE(std::equal(part.begin(), part.begin() + kPatternFrames * 2, whole.begin()));
  ASSERT_EQ(tessaly_xm_player_position(p.player, &pos), TESSALY_XM_OK);
  EXPECT_EQ(pos.order, 0u);

  EXPECT_EQ(tessaly_xm_player_play_from(p.player, 2, 0), TESSALY_XM_NOT_FOUND);
  EXPECT_EQ(tessaly_xm_player_play_from(nullptr, 0, 0), TESSALY_XM_INVALID_ARGUMENT);
}

// What the player plays where the header says otherwise, and the names as stored.
TEST(XmApi, PlayedFactsAndStoredFields) {
  std::vector<std::uint8_t> image = TwoChannelModule();
  image[17] = 'a';  // the song name: "a", a control byte, "b", then blanks
  image[18] = 0x01;
  image[19] = 'b';
  for (int i = 20; i < 37; ++i) image[i] = ' ';
  ModuleRef m{LoadOrFail(image)};
  EXPECT_STREQ(tessaly_xm_module_name(m.module),
               "a\x01"
               "b");
  EXPECT_STREQ(tessaly_xm_module_stored_name(m.module), "a?b");
  EXPECT_STREQ(tessaly_xm_module_tracker_field(m.module), "xm_writer");
  tessaly_xm_played played{};
  ASSERT_EQ(tessaly_xm_module_played(m.module, &played), TESSALY_XM_OK);
  EXPECT_EQ(played.song_length, 2u);
  EXPECT_EQ(played.restart, 0u);
  EXPECT_EQ(played.instruments, 1u);
  EXPECT_EQ(played.samples, 1u);
  EXPECT_EQ(played.speed, 6u);
  EXPECT_EQ(played.bpm, 125u);
  EXPECT_EQ(tessaly_xm_module_played(m.module, nullptr), TESSALY_XM_INVALID_ARGUMENT);
  EXPECT_EQ(tessaly_xm_module_stored_name(nullptr), nullptr);

  // Other trackers' end marker in the order list: stored, not played.
  xmw::Module marked;
  marked.orders = {0, 255, 0};
  ModuleRef with_marker{LoadOrFail(xmw::WriteXm(marked))};
  EXPECT_EQ(tessaly_xm_module_song_length(with_marker.module), 3u);
  ASSERT_EQ(tessaly_xm_module_played(with_marker.module, &played), TESSALY_XM_OK);
  EXPECT_LT(played.song_length, 3u);
}

struct Visit {
  unsigned order;
  unsigned row;
  std::uint64_t frame;
};

// Collects visits; stops after `limit` of them (0: never).
struct Visits {
  std::vector<Visit> list;
  std::size_t limit = 0;
  static int Add(void* user, unsigned order, unsigned row, std::uint64_t frame) {
    auto* self = static_cast<Visits*>(user);
    self->list.push_back({order, row, frame});
    return self->limit == 0 || self->list.size() < self->limit;
  }
};

TEST(XmApi, ScanRowsVisitsTheTunesRowsAndLeavesTheRenderInPlace) {
  ModuleRef m{LoadOrFail(TwoChannelModule())};
  PlayerRef p{CreateOrFail(m.module, Config())};
  PlayerRef fresh{CreateOrFail(m.module, Config())};
  const std::vector<std::int16_t> before = RenderS16(p.player, 30000);

  Visits all;
  ASSERT_EQ(tessaly_xm_player_scan_rows(p.player, Visits::Add, &all), TESSALY_XM_OK);
  ASSERT_EQ(all.list.size(), 128u);
  for (std::size_t i = 0; i < all.list.size(); ++i) {
    EXPECT_EQ(all.list[i].order, i / 64);
    EXPECT_EQ(all.list[i].row, i % 64);
    EXPECT_EQ(all.list[i].frame, i * 6 * 882);
  }
  Visits some;
  some.limit = 10;
  tessaly_xm_player_scan_rows(p.player, Visits::Add, &some);
  EXPECT_EQ(some.list.size(), 10u);

  // The render goes on as if no scan had run.
  tessaly_xm_position at{};
  ASSERT_EQ(tessaly_xm_player_position(p.player, &at), TESSALY_XM_OK);
  EXPECT_EQ(at.frame, 30000u);
  const std::vector<std::int16_t> after = RenderS16(p.player, 20000);
  const std::vector<std::int16_t> want = RenderS16(fresh.player, 50000);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), want.begin()));
  EXPECT_TRUE(std::equal(after.begin(), after.end(), want.begin() + before.size()));

  // With loops the scan runs on through them.
  tessaly_xm_player_set_loops(p.player, 1);
  Visits looped;
  tessaly_xm_player_scan_rows(p.player, Visits::Add, &looped);
  EXPECT_EQ(looped.list.size(), 256u);
  EXPECT_EQ(tessaly_xm_player_scan_rows(p.player, nullptr, nullptr), TESSALY_XM_INVALID_ARGUMENT);
  EXPECT_EQ(tessaly_xm_player_scan_rows(nullptr, Visits::Add, &all), TESSALY_XM_INVALID_ARGUMENT);
}

struct FileRef {
  tessaly_xm_file* file = nullptr;
  ~FileRef() { tessaly_xm_file_free(file); }
};

// A file's fields as stored, of a module the player refuses too; the reading's refusals.
TEST(XmApi, FileFieldsAsStored) {
  xmw::Module wide;
  wide.channels = 40;  // beyond the player's 32
  wide.speed = 40;
  wide.patterns[0].cells.resize(64 * 40);
  wide.patterns[0].cells[41] = {97, 2, 0x51, 33, 0x31};  // row 1, channel 2
  xmw::Instrument& ins = wide.instruments.emplace_back();
  ins.vol_env.points = {{0, 64}, {10, 32}, {5, 0}};
  ins.vol_env.type = TESSALY_XM_ENVELOPE_ON | TESSALY_XM_ENVELOPE_SUSTAIN;
  ins.vol_env.sustain = 4;
  xmw::Sample& s = ins.samples.emplace_back();
  s.data.assign(100, 0);
  s.loop_type = 1;
  s.loop_start = 90;
  s.loop_length = 20;
  s.volume = 64;
  s.finetune = -28;
  s.relative_note = 12;
  const std::vector<std::uint8_t> image = xmw::WriteXm(wide);

  tessaly_xm_error error{};
  EXPECT_EQ(tessaly_xm_load_memory(image.data(), image.size(), TESSALY_XM_PROFILE_TRACKER,
                                   TESSALY_XM_RULES_PROFILE, &error),
            nullptr);
  FileRef f{tessaly_xm_file_read_memory(image.data(), image.size(), &error)};
  ASSERT_NE(f.file, nullptr) << error.message;
  tessaly_xm_file_header h{};
  ASSERT_EQ(tessaly_xm_file_header_of(f.file, &h), TESSALY_XM_OK);
  EXPECT_EQ(h.version, 0x0104u);
  EXPECT_EQ(h.channels, 40u);
  EXPECT_EQ(h.speed, 40u);
  EXPECT_EQ(h.song_length, 1u);
  EXPECT_EQ(h.patterns, 1u);
  EXPECT_EQ(h.instruments, 1u);
  EXPECT_TRUE(h.complete);
  EXPECT_EQ(h.patterns_read, 1u);
  EXPECT_EQ(h.instruments_read, 1u);
  EXPECT_NE(tessaly_xm_file_tracker(f.file), nullptr);
  EXPECT_EQ(tessaly_xm_file_order(f.file, 0), 0);
  EXPECT_EQ(tessaly_xm_file_order(f.file, 1), -1);
  EXPECT_EQ(tessaly_xm_file_pattern_rows(f.file, 0), 64u);
  EXPECT_EQ(tessaly_xm_file_pattern_cells_stored(f.file, 0), 64u * 40);
  tessaly_xm_cell cell{};
  ASSERT_EQ(tessaly_xm_file_pattern_cell(f.file, 0, 1, 1, &cell), TESSALY_XM_OK);
  EXPECT_EQ(cell.note, TESSALY_XM_NOTE_KEY_OFF);
  EXPECT_EQ(cell.volume, 0x51);
  EXPECT_EQ(cell.effect, 33);
  EXPECT_EQ(tessaly_xm_file_pattern_cell(f.file, 0, 0, 40, &cell), TESSALY_XM_NOT_FOUND);

  tessaly_xm_envelope env{};
  ASSERT_EQ(tessaly_xm_file_envelope(f.file, 0, TESSALY_XM_ENVELOPE_VOLUME, &env), TESSALY_XM_OK);
  EXPECT_EQ(env.type, unsigned{TESSALY_XM_ENVELOPE_ON | TESSALY_XM_ENVELOPE_SUSTAIN});
  EXPECT_EQ(env.points, 3u);
  EXPECT_EQ(env.sustain, 4u);
  EXPECT_EQ(env.x[1], 10);
  EXPECT_EQ(env.y[1], 32);
  EXPECT_EQ(env.x[2], 5);
  ASSERT_EQ(tessaly_xm_file_envelope(f.file, 0, TESSALY_XM_ENVELOPE_PANNING, &env), TESSALY_XM_OK);
  EXPECT_EQ(env.type, 0u);
  EXPECT_EQ(tessaly_xm_file_envelope(f.file, 1, TESSALY_XM_ENVELOPE_VOLUME, &env),
            TESSALY_XM_NOT_FOUND);
  EXPECT_EQ(tessaly_xm_file_envelope(f.file, 0, 2, &env), TESSALY_XM_INVALID_ARGUMENT);

  ASSERT_EQ(tessaly_xm_file_instrument_samples(f.file, 0), 1u);
  tessaly_xm_sample_header sample{};
  ASSERT_EQ(tessaly_xm_file_sample(f.file, 0, 0, &sample), TESSALY_XM_OK);
  EXPECT_EQ(sample.length, 100u);
  EXPECT_EQ(sample.loop_start, 90u);
  EXPECT_EQ(sample.loop_length, 20u);
  EXPECT_EQ(sample.type & TESSALY_XM_SAMPLE_LOOP_MASK, 1u);
  EXPECT_EQ(sample.finetune, -28);
  EXPECT_EQ(sample.relative_note, 12);
  EXPECT_EQ(sample.packing, 0u);
  EXPECT_EQ(tessaly_xm_file_sample(f.file, 0, 1, &sample), TESSALY_XM_NOT_FOUND);

  // Cut inside the pattern data: the cells stored end early. Cut inside the pattern's header:
  // the reading stops there.
  const std::vector<std::uint8_t> cut(image.begin(), image.begin() + 400);
  FileRef short_data{tessaly_xm_file_read_memory(cut.data(), cut.size(), &error)};
  ASSERT_NE(short_data.file, nullptr) << error.message;
  EXPECT_LT(tessaly_xm_file_pattern_cells_stored(short_data.file, 0), 64u * 40);
  const std::vector<std::uint8_t> cut_header(image.begin(), image.begin() + 340);
  FileRef short_header{tessaly_xm_file_read_memory(cut_header.data(), cut_header.size(), &error)};
  ASSERT_NE(short_header.file, nullptr) << error.message;
  ASSERT_EQ(tessaly_xm_file_header_of(short_header.file, &h), TESSALY_XM_OK);
  EXPECT_FALSE(h.complete);
  EXPECT_EQ(h.patterns_read, 0u);

  const char text[] = "not a module at all, but long enough to hold a header's worth of bytes";
  EXPECT_EQ(tessaly_xm_file_read_memory(text, sizeof text, &error), nullptr);
  EXPECT_EQ(error.code, TESSALY_XM_NOT_XM);
  EXPECT_NE(std::string(error.message).find("not an XM module"), std::string::npos);
  EXPECT_EQ(tessaly_xm_file_read("/nonexistent/song.xm", &error), nullptr);
  EXPECT_EQ(error.code, TESSALY_XM_CANNOT_READ);
  EXPECT_EQ(tessaly_xm_file_read_memory(nullptr, 10, &error), nullptr);
  EXPECT_EQ(error.code, TESSALY_XM_INVALID_ARGUMENT);
  tessaly_xm_file_free(nullptr);
}
