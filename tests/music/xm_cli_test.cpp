// tessaly-xm as a user runs it: refusals, output formats decoded back, renders that end with the
// song, channel control and info --json. Runs the built program on the embedded tune and on
// small modules written here.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/xm_writer.h"

namespace {

// The built program's path, fixed at compile time; Run wraps it in single quotes for the shell.
const std::string kTool = TESSALY_XM_TOOL;

// Exit status and both captured streams of one run; code is -1 when the program did not exit
// normally, for instance when a signal ended it.
struct Result {
  int code;
  std::string out;
  std::string err;
};

class XmToolTest : public ::testing::Test {
 protected:
  // Runs once before any test. Every test reads tune.xm (the program's embedded tune, written out
  // by dump-embedded) or song.xm, so both are made here.
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/tessaly-xm-test-XXXXXX";
    // mkdtemp replaces the X's of `pattern` in place and returns it; dir_ copies it before
    // `pattern` goes out of scope.
    dir_ = mkdtemp(pattern);
    // A failed ASSERT returns from this function at once, so WriteSong is then not reached.
    ASSERT_EQ(Run("dump-embedded " + Path("tune.xm")).code, 0);
    WriteSong();
  }
  static void TearDownTestSuite() { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  static std::string Path(const std::string& name) { return dir_ + "/" + name; }

  // Runs tessaly-xm with `args` (shell words), capturing its output unless redirected.
  static Result Run(const std::string& args) {
    // Each run overwrites the same two capture files, and they are read back before Run returns.
    const std::string out = dir_ + "/stdout.txt";
    const std::string err = dir_ + "/stderr.txt";
    // `args` come before Run's own redirections, so a redirection written inside `args` is
    // overridden by the later ones for the same stream.
    const int status =
        std::system(("'" + kTool + "' " + args + " >'" + out + "' 2>'" + err + "'").c_str());
    // WIFEXITED/WEXITSTATUS decode the wait status that std::system returns.
    return Result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(out), Slurp(err)};
  }
  // Reads a whole file as bytes; a file that cannot be opened yields an empty string.
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Two orders of 16 rows on two channels, a note on each: 32 rows at speed 6, 125 BPM.
  static void WriteSong() { Write(Song(), "song.xm"); }

  // The module WriteSong writes.
  static xmw::Module Song() {
    xmw::Module m;
    m.channels = 2;
    m.orders = {0, 1};
    xmw::Sample s;
    // A 64-byte square wave: 32 samples at +60, then 32 at -60, looped forward over its whole
    // length.
    for (int i = 0; i < 64; ++i) s.data.push_back(i < 32 ? 60 : -60);
    s.loop_type = 1;
    s.loop_length = 64;
    xmw::Instrument ins;
    ins.samples = {s};
    m.instruments = {ins};
    // Two patterns of 16 rows with 32 cells each: cell index = row x 2 + channel, so cell 0 is row
    // 0, channel 1 and cell 1 is row 0, channel 2.
    m.patterns.assign(2, xmw::Pattern{16, std::vector<xmw::Cell>(32), {}});
    m.patterns[0].cells[0] = xmw::Cell{49, 1};
    // The third field is the volume-column byte 0x20, a set-volume value; it is the only
    // volume-column entry, which the JSON info test relies on.
    m.patterns[0].cells[1] = xmw::Cell{61, 1, 0x20};
    // Cell 8 is row 4, channel 1 of the second pattern.
    m.patterns[1].cells[8] = xmw::Cell{56, 1};
    return m;
  }
  // The temporary ofstream is closed at the end of the statement, so the file is complete before
  // the next Run reads it.
  static void Write(const xmw::Module& m, const std::string& name) {
    const std::vector<std::uint8_t> bytes = xmw::WriteXm(m);
    std::ofstream(Path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }

  // The suite's temporary folder, shared by every test; all Path names lie in it.
  static std::string dir_;
};
std::string XmToolTest::dir_;

// 32 rows x 6 ticks x 882 frames: a tick at 125 BPM lasts 2.5 / 125 s, and 44100 x 0.02 = 882
// frames. That makes 169344 frames, 3.84 s.
constexpr long kSongFrames = 32 * 6 * 882;

struct Audio {
  int rate = 0;
  int channels = 0;
  std::vector<float> samples;  // interleaved
  // A failed decode leaves 0 channels, and this gives 0 frames rather than dividing by zero.
  long Frames() const { return channels ? static_cast<long>(samples.size()) / channels : 0; }
  // One channel, or the channels' mean.
  std::vector<float> Mono() const {
    std::vector<float> mono(Frames());
    for (long i = 0; i < Frames(); ++i) {
      // Each sample is divided by the channel count before it is added, so the result is the mean;
      // a single channel comes back unchanged.
      for (int c = 0; c < channels; ++c) mono[i] += samples[i * channels + c] / channels;
    }
    return mono;
  }
};

Audio Decode(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  Audio audio;
  if (file == nullptr) {
    // ADD_FAILURE does not stop the test: the empty Audio returned makes the later comparisons
    // fail too.
    ADD_FAILURE() << "cannot decode " << path << ": " << sf_strerror(nullptr);
    return audio;
  }
  audio.rate = info.samplerate;
  audio.channels = info.channels;
  audio.samples.resize(static_cast<std::size_t>(info.frames) * info.channels);
  // The buffer is first sized from the header's frame count, then shrunk to the frames
  // sf_readf_float actually read.
  audio.samples.resize(sf_readf_float(file, audio.samples.data(), info.frames) * info.channels);
  sf_close(file);
  return audio;
}

// The best correlation of b against a over a window, b shifted by up to `max_lag` frames (a
// lossy codec's delay).
double Correlation(const std::vector<float>& a, const std::vector<float>& b, long max_lag) {
  // Starting at -1 makes a window with no energy at any lag fail a check such as > 0.95.
  double best = -1;
  const long from = max_lag;
  // The window [max_lag, shorter length - max_lag) keeps i + lag in range for every lag. With
  // lengths 132300 and 132400 and max_lag 3000, i runs from 3000 to 129299, and at lag +3000 it
  // reads up to b[132299].
  const long to = static_cast<long>(std::min(a.size(), b.size())) - max_lag;
  for (long lag = -max_lag; lag <= max_lag; ++lag) {
    double ab = 0, aa = 0, bb = 0;
    // Only every second frame is summed, which halves the work.
    for (long i = from; i < to; i += 2) {
      ab += double{a[i]} * b[i + lag];
      aa += double{a[i]} * a[i];
      bb += double{b[i + lag]} * b[i + lag];
    }
    // This is the normalized correlation, in [-1, 1]. A 1 means b, shifted by `lag`, is a scaled
    // copy of a.
    if (aa > 0 && bb > 0) best = std::max(best, ab / std::sqrt(aa * bb));
  }
  return best;
}

// Each case must exit 2 and print exactly one line on standard error that holds the expected
// phrase.
TEST_F(XmToolTest, FileSystemFaultsGiveOneLineAndExitCode2) {
  // Fixtures: a folder named like an output file, an empty folder, a symlink to /dev/full (writes
  // to it fail with "No space left"), and a plain file used as if it were a folder.
  mkdir(Path("folder.wav").c_str(), 0755);
  mkdir(Path("no-modules").c_str(), 0755);
  symlink("/dev/full", Path("full.wav").c_str());
  std::ofstream(Path("plain.txt")) << "x";
  const std::string song = Path("song.xm");
  struct Case {
    const char* name;
    std::string args;
    const char* says;
  } cases[] = {
      {"input is a folder without modules", "info " + Path("no-modules"), "no .xm file"},
      {"render input is a folder", "render " + dir_ + " " + Path("a.wav"), "is a folder"},
      {"input missing", "info " + Path("missing.xm"), "No such file"},
      {"input below a file", "render " + Path("plain.txt/x.xm") + " " + Path("a.wav"),
       "Not a directory"},
      {"output in a missing folder", "render " + song + " " + Path("none/a.wav"), "does not exist"},
      {"output is a folder", "render " + song + " " + Path("folder.wav"), "is a folder"},
      {"disk full", "render " + song + " " + Path("full.wav"), "No space left"},
      {"standard output full", "render " + song + " - >/dev/full", "No space left"},
      {"unknown extension", "render " + song + " " + Path("a.xyz"), "unknown output format"},
      {"no extension", "render " + song + " " + Path("out"), "unknown output format"},
      {"opus rate", "render " + song + " " + Path("a.opus") + " --rate 44100", "48000"},
      {"dump into a missing folder", "dump-embedded " + Path("none/t.xm"), "does not exist"},
      {"stems into a file",
       "render " + song + " " + Path("a.wav") + " --stems " + Path("plain.txt"), "stems"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Redirections of the case itself go last, so they win over Run's.
    const std::string args = c.args;
    // " >" marks a redirection written in the case itself, as in the standard-output-full case.
    const std::size_t redirect = args.find(" >");
    Result r = redirect == std::string::npos
                   ? Run(args)
                   : Run(args.substr(0, redirect) + " 2>'" + Path("stderr.txt") + "'" +
                         args.substr(redirect) + " #");
    if (redirect != std::string::npos) r.err = Slurp(Path("stderr.txt"));
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // One newline means the refusal is a single line.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  // The cases that name a.wav as output all fail, and none of them may leave that file behind.
  EXPECT_FALSE(std::ifstream(Path("a.wav")).good());
}

TEST_F(XmToolTest, EveryFormatDecodesBackToTheSameSound) {
  const std::string tune = Path("tune.xm");
  // Two references, at the default rate and at 48000 Hz, because the opus file and r48.flac are
  // compared against the 48000 Hz one.
  ASSERT_EQ(Run("render " + tune + " " + Path("ref.wav") + " --seconds 3").code, 0);
  ASSERT_EQ(Run("render " + tune + " " + Path("ref48.wav") + " --seconds 3 --rate 48000").code, 0);
  const Audio ref = Decode(Path("ref.wav"));
  const Audio ref48 = Decode(Path("ref48.wav"));
  // 3 s at 44100 Hz gives 132300 frames.
  ASSERT_EQ(ref.Frames(), 3 * 44100);
  ASSERT_EQ(ref.channels, 2);
  // `rate` is the rate the file must have: the one asked for, else the format's default.
  struct Case {
    const char* out;
    const char* options;
    int rate;
    // Exact cases must decode to the reference's floats bit for bit; the others are lossy and are
    // judged by length and correlation.
    bool exact;
  } cases[] = {
      {"a.flac", "", 44100, true},
      {"s24.wav", "--format s24", 44100, true},
      {"f32.wav", "--format f32", 44100, true},
      {"s24.flac", "--format s24", 44100, true},
      {"r48.flac", "--rate 48000", 48000, true},
      {"a.ogg", "", 44100, false},
      {"a.mp3", "", 44100, false},
      {"a.opus", "", 48000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    const Result r = Run("render " + tune + " " + Path(c.out) + " --seconds 3 " + c.options);
    ASSERT_EQ(r.code, 0) << r.err;
    const Audio got = Decode(Path(c.out));
    const Audio& want = c.rate == 48000 ? ref48 : ref;
    EXPECT_EQ(got.rate, c.rate);
    ASSERT_EQ(got.channels, 2);
    if (c.exact) {
      EXPECT_EQ(got.samples, want.samples);
      continue;
    }
    // Lossy: the codec's delay and padding change the length by a few frames only.
    EXPECT_NEAR(got.Frames(), want.Frames(), want.rate / 20);
    // A lag of up to 3000 frames covers the encoder's delay, which shifts the whole signal.
    EXPECT_GT(Correlation(want.Mono(), got.Mono(), 3000), 0.95);
  }
  // Raw PCM on standard output: the WAV file's samples, nothing else.
  const Result raw = Run("render " + tune + " - --seconds 3");
  ASSERT_EQ(raw.code, 0);
  // Two bytes per sample: 132300 frames x 2 channels x 2 bytes = 529200 bytes.
  ASSERT_EQ(raw.out.size(), ref.samples.size() * 2);
  const auto* pcm = reinterpret_cast<const std::int16_t*>(raw.out.data());
  // Every 997th sample; 997 is odd, so the checked samples fall on both channels.
  for (std::size_t i = 0; i < ref.samples.size(); i += 997) {
    // Dividing a 16-bit value by 32768 matches libsndfile's float scaling for 16-bit data, so the
    // comparison can be exact.
    EXPECT_EQ(pcm[i] / 32768.0f, ref.samples[i]) << i;
  }
}

TEST_F(XmToolTest, RenderEndsWhereTheSongEnds) {
  const std::string song = Path("song.xm");
  ASSERT_EQ(Run("render " + song + " " + Path("whole.wav")).code, 0);
  const Audio whole = Decode(Path("whole.wav"));
  // With no options the render stops at the song's end, after exactly one pass.
  EXPECT_EQ(whole.Frames(), kSongFrames);
  EXPECT_EQ(whole.channels, 2);  // the tracker profile's default
  struct Case {
    const char* options;
    long frames;
    // A row is 6 x 882 = 5292 frames. "--start 1" is order 1, row 16 of 32, which is half the
    // song. "--start 1:2 --seek 0.1" begins 84672 + 10584 + 4410 = 99666 frames in, leaving 69678.
    long from;  // where in the whole render it begins
  } cases[] = {
      {"--loops 2", 3 * kSongFrames, 0},
      {"--seconds 1", 44100, 0},
      {"--seconds 100", kSongFrames, 0},
      {"--start 1", kSongFrames / 2, kSongFrames / 2},
      {"--start 0:4", kSongFrames - 4 * 5292, 4 * 5292},
      {"--seek 0.5", kSongFrames - 22050, 22050},
      {"--start 1:2 --seek 0.1", kSongFrames / 2 - 2 * 5292 - 4410,
       kSongFrames / 2 + 2 * 5292 + 4410},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const Result r = Run("render " + song + " " + Path("part.wav") + " " + c.options);
    ASSERT_EQ(r.code, 0) << r.err;
    const Audio part = Decode(Path("part.wav"));
    ASSERT_EQ(part.Frames(), c.frames);
    // The whole render holds only one pass, so a looped render is compared over its first pass
    // only.
    const long same = std::min(part.Frames(), whole.Frames() - c.from);
    // Twice the frame count, because the samples are interleaved stereo.
    EXPECT_TRUE(std::equal(part.samples.begin(), part.samples.begin() + 2 * same,
                           whole.samples.begin() + 2 * c.from));
  }
  // A fade: untouched before it, falling to silence at the end.
  ASSERT_EQ(Run("render " + song + " " + Path("fade.wav") + " --fade 1").code, 0);
  const Audio fade = Decode(Path("fade.wav"));
  ASSERT_EQ(fade.Frames(), kSongFrames);
  // --fade 1 covers the last 44100 frames.
  const long fade_start = kSongFrames - 44100;
  EXPECT_TRUE(std::equal(fade.samples.begin(), fade.samples.begin() + 2 * fade_start,
                         whole.samples.begin()));
  // fade_start + 33075 leaves 11025 frames, a quarter of the fade, before the end; a linear fade
  // there has a gain of 1/4.
  const long quarter = fade_start + 3 * 44100 / 4;  // a quarter of the way from the end
  // The tolerance is two 16-bit steps, allowing for rounding.
  EXPECT_NEAR(fade.samples[2 * quarter], whole.samples[2 * quarter] / 4, 2 / 32768.0);
  EXPECT_EQ(fade.samples.back(), 0.0f);
  // The start lies past the end, or the song never plays that row.
  EXPECT_EQ(Run("render " + song + " " + Path("x.wav") + " --seek 10").code, 2);
  EXPECT_EQ(Run("render " + song + " " + Path("x.wav") + " --start 5").code, 2);
}

TEST_F(XmToolTest, ChannelsCanBeMutedSoloedAndWrittenApart) {
  const std::string tune = Path("tune.xm");
  const std::string stems = Path("stems");
  ASSERT_EQ(Run("render " + tune + " " + Path("mix.wav") + " --seconds 2 --stems " + stems).code,
            0);
  const Audio mix = Decode(Path("mix.wav"));
  std::vector<Audio> parts;
  // Stems are named channel01.wav, channel02.wav and so on; the first missing number ends the
  // list.
  for (int c = 1; c <= 32; ++c) {
    char name[32];
    std::snprintf(name, sizeof name, "/channel%02d.wav", c);
    if (!std::ifstream(stems + name).good()) break;
    parts.push_back(Decode(stems + name));
    ASSERT_EQ(parts.back().Frames(), mix.Frames());
  }
  // At least three stems are needed, since channel 3 is soloed below.
  ASSERT_GT(parts.size(), 2u);
  // Each channel is rounded on its own: the sum is within one step per channel of the mix.
  const float step = 1 / 32768.0f;
  for (std::size_t i = 0; i < mix.samples.size(); ++i) {
    float sum = 0;
    for (const Audio& p : parts) sum += p.samples[i];
    // Each stem and the mix is rounded to 16 bits on its own, so the error can grow by one step
    // per stem.
    ASSERT_NEAR(sum, mix.samples[i], step * parts.size()) << i;
  }
  // --solo 3 is the third stem; so is muting every other channel. Channel 3 sounds from the
  // first row (3 ticks of 882 frames) on, so a solo or mute that starts late shows.
  constexpr std::size_t kSolo = 3;
  const std::vector<float>& solo = parts[kSolo - 1].samples;
  ASSERT_TRUE(
      std::any_of(solo.begin(), solo.begin() + 2 * 3 * 882, [](float v) { return v != 0; }));
  std::string others;
  for (std::size_t c = 1; c <= parts.size(); ++c) {
    // Builds the list of every other channel, e.g. "1,2,4,5" for five stems.
    if (c != kSolo) others += (others.empty() ? "" : ",") + std::to_string(c);
  }
  for (const std::string& options : {"--solo " + std::to_string(kSolo), "--mute " + others}) {
    SCOPED_TRACE(options);
    ASSERT_EQ(Run("render " + tune + " " + Path("one.wav") + " --seconds 2 " + options).code, 0);
    // A solo and the equivalent mute must both match the stem exactly, from the first frame on.
    EXPECT_EQ(Decode(Path("one.wav")).samples, solo);
  }
  // Channel numbers start at 1; a 0 or a word that is not a number in the list is refused with
  // exit 2.
  EXPECT_EQ(Run("render " + tune + " " + Path("x.wav") + " --mute 0").code, 2);
  EXPECT_EQ(Run("render " + tune + " " + Path("x.wav") + " --solo 1,x").code, 2);
}

TEST_F(XmToolTest, ProfilesKeepTheirOwnChannelDefaults) {
  const std::string song = Path("song.xm");
  struct Case {
    const char* options;
    int channels;
  } cases[] = {{"", 2}, {"--mono", 1}, {"--profile intro", 1}, {"--profile intro --stereo", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    // 0.1 s is enough to read the channel count and keeps each render short.
    ASSERT_EQ(Run("render " + song + " " + Path("p.wav") + " --seconds 0.1 " + c.options).code, 0);
    EXPECT_EQ(Decode(Path("p.wav")).channels, c.channels);
  }
}

TEST_F(XmToolTest, InfoShowsTheSongsFactsAsTextAndJson) {
  const Result text = Run("info " + Path("tune.xm"));
  ASSERT_EQ(text.code, 0) << text.err;
  for (const char* line : {"duration:     1:01.4", "loop:         order 0, row 0 at 0:00.0",
                           "instrument 1: kick", "  sample 1:   kick", "commands:     0, 2, 3"}) {
    EXPECT_NE(text.out.find(line), std::string::npos) << line << "\n" << text.out;
  }
  const Result json = Run("info --json " + Path("song.xm"));
  ASSERT_EQ(json.code, 0) << json.err;
  const nlohmann::json doc = nlohmann::json::parse(json.out);
  EXPECT_EQ(doc["name"], "test");
  EXPECT_EQ(doc["channels"], 2);
  // The song's 3.84 s equals kSongFrames / 44100, as the render's length does.
  EXPECT_NEAR(doc["duration_seconds"].get<double>(), kSongFrames / 44100.0, 1e-9);
  EXPECT_EQ(doc["loop"]["order"], 0);
  EXPECT_EQ(doc["loop"]["row"], 0);
  EXPECT_EQ(doc["instruments"].size(), 1u);
  EXPECT_EQ(doc["volume_column_commands"], nlohmann::json::array({"set volume"}));
  EXPECT_TRUE(doc["intro_differences"].is_array());
}

TEST_F(XmToolTest, CheckListsWhatFastTracker2PlaysDifferentlyWithItsPlace) {
  // Exit codes of check: 0 when nothing is found, 1 when findings are printed, 2 when the file is
  // not a module.
  EXPECT_EQ(Run("check " + Path("song.xm")).code, 0);
  EXPECT_EQ(Run("check " + Path("tune.xm")).code, 0);
  std::ofstream(Path("not.xm")) << "not a module";
  EXPECT_EQ(Run("check " + Path("not.xm")).code, 2);
  struct Case {
    const char* name;
    // Captureless lambdas convert to this plain function pointer.
    void (*change)(xmw::Module&);
    const char* finding;
    const char* place;
  } cases[] = {
      {"other trackers' command",
       [](xmw::Module& m) {
         // Cell 5 is row 2, channel 2. The fourth field is effect 34, printed as the letter Y, and
         // 1 is its parameter, giving "Y01".
         m.patterns[1].cells[5] = {0, 0, 0, 34, 1};
       },
       "command Y: not a FastTracker 2 command", "order 1 (pattern 1), row 2, channel 2: Y01"},
      {"ignored volume value", [](xmw::Module& m) { m.patterns[0].cells[2].volume = 0x55; },
       "volume-column value", "order 0 (pattern 0), row 1, channel 1: 55"},
      {"order markers",
       [](xmw::Module& m) {
         // The markers sit at orders 1 and 3; the finding must name order 1.
         m.orders = {0, 254, 1, 255};
       },
       "separator marker (254)", "order 1"},
      {"end marker",
       [](xmw::Module& m) {
         m.orders = {0, 1, 255};
       },
       "end marker (255)", "order 2"},
      {"missing pattern",
       [](xmw::Module& m) {
         m.orders = {0, 7};
       },
       "a pattern the file lacks", "order 1: pattern 7"},
      {"more than 32 channels",
       [](xmw::Module& m) {
         // The 32 cells fit 16 rows of 2 channels, not of 34, so they are dropped.
         m.channels = 34;
         for (auto& p : m.patterns) p.cells.clear();
       },
       "more than 32 channels", "34 channels"},
      {"stereo sample", [](xmw::Module& m) { m.instruments[0].samples[0].loop_type = 0x21; },
       "stereo sample data", "instrument 1, sample 1"},
      {"loop past the end", [](xmw::Module& m) { m.instruments[0].samples[0].loop_length = 80; },
       "loop past the sample's end", "instrument 1, sample 1: loop 0+80 of 64 bytes"},
      {"envelope out of order",
       [](xmw::Module& m) {
         // Envelope points are (tick, value) pairs; the third point's tick 5 comes after tick 10.
         m.instruments[0].vol_env = {{{0, 64}, {10, 32}, {5, 0}}, 1};
       },
       "volume envelope points out of order", "instrument 1: point 3 at tick 5 after tick 10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    xmw::Module m = Song();
    c.change(m);
    Write(m, "finding.xm");
    const Result r = Run("check " + Path("finding.xm"));
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    // Findings, and the place of each, go to standard output.
    EXPECT_NE(r.out.find(c.finding), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.place), std::string::npos) << r.out;
  }
}

// What FastTracker 2 plays its own way where other players differ is listed apart, with its
// place; it is no fault of the file (exit 0).
TEST_F(XmToolTest, CheckNotesWhereOtherPlayersDiffer) {
  struct Case {
    const char* name;
    void (*change)(xmw::Module&);
    const char* note;
    const char* place;
  } cases[] = {
      {"finetune between steps", [](xmw::Module& m) { m.instruments[0].samples[0].finetune = -28; },
       "finetune between FastTracker 2's 16 steps", "instrument 1, sample 1: -28 plays as -32"},
      {"loop beside a break",
       [](xmw::Module& m) {
         // Row 1 holds E61 on channel 1 and D00 (a pattern break) on channel 2, as cells 2 and 3.
         m.patterns[0].cells[2] = {0, 0, 0, 0xE, 0x61};
         m.patterns[0].cells[3] = {0, 0, 0, 0xD, 0x00};
       },
       "pattern loop beside a break", "order 0 (pattern 0), row 1, channel 1: E61"},
      {"loop back after row 0",
       [](xmw::Module& m) {
         // E60 on row 1 sets the loop start, and E61 on row 2 loops back to it.
         m.patterns[0].cells[2] = {0, 0, 0, 0xE, 0x60};
         m.patterns[0].cells[4] = {0, 0, 0, 0xE, 0x61};
       },
       "starts the next pattern at that row", "order 0 (pattern 0), row 2, channel 1: E61 (row 1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    xmw::Module m = Song();
    c.change(m);
    Write(m, "differs.xm");
    const Result r = Run("check " + Path("differs.xm"));
    // Differences from other players are notes, not findings, so check still exits 0.
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("where other players differ from FastTracker 2:"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(c.note), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.place), std::string::npos) << r.out;
  }
}

}  // namespace
