// tessaly-xm's tools for musicians, run as a user runs them: the tunes a module holds (info,
// --subsong, --subsongs), tempo and pitch, loudness and tags. Runs the built program on small
// modules written here.
#include <ebur128.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/xm_writer.h"

namespace {

const std::string kTool = TESSALY_XM_TOOL;
constexpr long kRowFrames = 6 * 882;  // speed 6 at 125 BPM, 44100 Hz

struct Result {
  int code;
  std::string out;
  std::string err;
};

struct Audio {
  int channels = 0;
  std::vector<float> samples;  // interleaved
  long Frames() const { return channels ? static_cast<long>(samples.size()) / channels : 0; }
};

Audio Decode(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  Audio audio;
  if (file == nullptr) {
    ADD_FAILURE() << "cannot decode " << path << ": " << sf_strerror(nullptr);
    return audio;
  }
  audio.channels = info.channels;
  audio.samples.resize(static_cast<std::size_t>(info.frames) * info.channels);
  audio.samples.resize(sf_readf_float(file, audio.samples.data(), info.frames) * info.channels);
  sf_close(file);
  return audio;
}

// Integrated loudness (LUFS) and true peak (dBTP) of a decoded render, measured here.
std::pair<double, double> Measure(const Audio& a) {
  ebur128_state* st = ebur128_init(a.channels, 44100, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
  if (a.channels == 1) ebur128_set_channel(st, 0, EBUR128_DUAL_MONO);
  ebur128_add_frames_float(st, a.samples.data(), a.Frames());
  double lufs = 0;
  double peak = 0;
  ebur128_loudness_global(st, &lufs);
  for (int c = 0; c < a.channels; ++c) {
    double p = 0;
    ebur128_true_peak(st, c, &p);
    peak = std::max(peak, p);
  }
  ebur128_destroy(&st);
  return {lufs, 20 * std::log10(peak)};
}

float Peak(const Audio& a) {
  float peak = 0;
  for (const float s : a.samples) peak = std::max(peak, std::abs(s));
  return peak;
}

// Sign changes per second of the first channel over frames [from, from + count).
double CrossingsPerSecond(const Audio& a, long from, long count) {
  int crossings = 0;
  for (long i = from + 1; i < from + count && i < a.Frames(); ++i) {
    if ((a.samples[i * a.channels] >= 0) != (a.samples[(i - 1) * a.channels] >= 0)) ++crossings;
  }
  return crossings * 44100.0 / static_cast<double>(count);
}

// Two tunes in one module: orders 0-1 loop back to order 0 (B00), orders 2-3 loop back to
// order 2 (B02); the second tune plays a higher note.
xmw::Module TwoTunes() {
  xmw::Module m;
  m.name = "Two Tunes";
  m.channels = 1;
  m.orders = {0, 1, 2, 3};
  xmw::Sample s;
  // A narrow pulse: its peaks lie well above its loudness.
  for (int i = 0; i < 64; ++i) s.data.push_back(i < 4 ? 120 : -8);
  s.loop_type = 1;
  s.loop_length = 64;
  xmw::Instrument ins;
  ins.samples = {s};
  m.instruments = {ins};
  m.patterns.assign(4, xmw::Pattern{16, std::vector<xmw::Cell>(16), {}});
  m.patterns[0].cells[0] = xmw::Cell{49, 1};
  m.patterns[1].cells[15] = xmw::Cell{0, 0, 0, 0x0B, 0};
  m.patterns[2].cells[0] = xmw::Cell{61, 1};
  m.patterns[3].cells[15] = xmw::Cell{0, 0, 0, 0x0B, 2};
  return m;
}

class MusicianToolTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/tessaly-xm-musician-XXXXXX";
    dir_ = mkdtemp(pattern);
    Write(TwoTunes(), "tunes.xm");
    xmw::Module silent = TwoTunes();
    silent.patterns[0].cells[0] = xmw::Cell{};
    silent.patterns[2].cells[0] = xmw::Cell{};
    Write(silent, "silent.xm");
  }
  static void TearDownTestSuite() { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  static std::string Path(const std::string& name) { return dir_ + "/" + name; }

  // Runs tessaly-xm with `args` (shell words) after `env` (VAR=value words), capturing its
  // output.
  static Result Run(const std::string& args, const std::string& env = "") {
    const std::string out = dir_ + "/stdout.txt";
    const std::string err = dir_ + "/stderr.txt";
    const int status =
        std::system((env + "'" + kTool + "' " + args + " >'" + out + "' 2>'" + err + "'").c_str());
    return Result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(out), Slurp(err)};
  }
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static void Write(const xmw::Module& m, const std::string& name) {
    const std::vector<std::uint8_t> bytes = xmw::WriteXm(m);
    std::ofstream(Path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }

  static std::string dir_;
};
std::string MusicianToolTest::dir_;

TEST_F(MusicianToolTest, InfoListsEveryTuneAsTextAndJson) {
  const Result text = Run("info " + Path("tunes.xm"));
  ASSERT_EQ(text.code, 0) << text.err;
  for (const char* line :
       {"subsongs:     2\n", "subsong 1:    order 0, 0:03.8, loop order 0, row 0 at 0:00.0\n",
        "subsong 2:    order 2, 0:03.8, loop order 2, row 0 at 0:00.0\n"}) {
    EXPECT_NE(text.out.find(line), std::string::npos) << line << "\n" << text.out;
  }
  const Result json = Run("info --json " + Path("tunes.xm"));
  ASSERT_EQ(json.code, 0) << json.err;
  const nlohmann::json tunes = nlohmann::json::parse(json.out)["subsongs"];
  ASSERT_EQ(tunes.size(), 2u);
  EXPECT_EQ(tunes[1]["number"], 2);
  EXPECT_EQ(tunes[1]["order"], 2);
  EXPECT_NEAR(tunes[1]["duration_seconds"].get<double>(), 32 * kRowFrames / 44100.0, 1e-9);
  EXPECT_EQ(tunes[1]["loop"]["order"], 2);
  EXPECT_EQ(tunes[1]["joins"], false);
}

TEST_F(MusicianToolTest, RendersOneTuneOrEachIntoItsOwnFile) {
  const std::string song = Path("tunes.xm");
  const Result r = Run("render " + song + " " + Path("second.wav") + " --subsong 2 --loops 1");
  ASSERT_EQ(r.code, 0) << r.err;
  const Audio second = Decode(Path("second.wav"));
  EXPECT_EQ(second.Frames(), 2 * 32 * kRowFrames);  // the second tune, and once more
  EXPECT_GT(Peak(second), 0.01f);

  const Result all = Run("render " + song + " " + Path("first.flac") + " --subsongs " +
                         Path("tunes") + " --seconds 2");
  ASSERT_EQ(all.code, 0) << all.err;
  const Audio first = Decode(Path("first.flac"));
  const Audio tune1 = Decode(Path("tunes/subsong01.flac"));
  const Audio tune2 = Decode(Path("tunes/subsong02.flac"));
  EXPECT_EQ(tune1.samples, first.samples);
  ASSERT_EQ(tune2.Frames(), 2 * 44100);
  EXPECT_TRUE(std::equal(tune2.samples.begin(), tune2.samples.end(), second.samples.begin()));
  EXPECT_NE(tune1.samples, tune2.samples);
  EXPECT_FALSE(std::ifstream(Path("tunes/subsong03.flac")).good());
}

TEST_F(MusicianToolTest, ATuneTheModuleDoesNotHoldIsRefused) {
  const Result r = Run("render " + Path("tunes.xm") + " " + Path("none.wav") + " --subsong 3");
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("--subsong 3: " + Path("tunes.xm") + " holds 2 tunes"), std::string::npos)
      << r.err;
  EXPECT_FALSE(std::ifstream(Path("none.wav")).good());
}

TEST_F(MusicianToolTest, TempoChangesTheSongsSpeedAndPitchItsNotesOnly) {
  const std::string song = Path("tunes.xm");
  ASSERT_EQ(Run("render " + song + " " + Path("plain.wav")).code, 0);
  const Audio plain = Decode(Path("plain.wav"));
  ASSERT_EQ(plain.Frames(), 32 * kRowFrames);
  const double plain_rate = CrossingsPerSecond(plain, 1000, 20000);
  struct Case {
    const char* options;
    long frames;         // the render's length
    double pitch_ratio;  // of the note heard, against the plain render
  } cases[] = {
      {"--tempo 2", 16 * kRowFrames, 1.0},
      {"--tempo 0.5", 64 * kRowFrames, 1.0},
      {"--pitch 2", 32 * kRowFrames, 2.0},
      {"--pitch 0.5 --tempo 4", 8 * kRowFrames, 0.5},
      // Seeking and the song's repeats follow the tempo; --seek counts the output's seconds.
      {"--tempo 2 --seek 1", 16 * kRowFrames - 44100, 1.0},
      {"--tempo 0.5 --loops 1", 128 * kRowFrames, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const Result r = Run("render " + song + " " + Path("timed.wav") + " " + c.options);
    ASSERT_EQ(r.code, 0) << r.err;
    const Audio timed = Decode(Path("timed.wav"));
    // Each tick's length is rounded to whole frames: up to half a frame per tick (at most
    // 2 x 32 rows of 6 ticks here).
    EXPECT_NEAR(timed.Frames(), c.frames, 2 * 32 * 6 / 2);
    EXPECT_NEAR(CrossingsPerSecond(timed, 1000, 20000) / plain_rate, c.pitch_ratio,
                0.02 * c.pitch_ratio);
  }
  // The song's own tempo and pitch asked for give the very same samples.
  ASSERT_EQ(Run("render " + song + " " + Path("same.wav") + " --tempo 1 --pitch 1").code, 0);
  EXPECT_EQ(Decode(Path("same.wav")).samples, plain.samples);
  for (const char* bad : {"--tempo 0.2", "--pitch 5", "--tempo x"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(Run("render " + song + " " + Path("bad.wav") + " " + bad).code, 2);
  }
}

TEST_F(MusicianToolTest, InfoMeasuresLoudnessAndRenderNormalizesWithinTheTruePeak) {
  const std::string song = Path("tunes.xm");
  ASSERT_EQ(Run("render " + song + " " + Path("plain.wav")).code, 0);
  const auto [lufs, peak] = Measure(Decode(Path("plain.wav")));
  const Result info = Run("info --json " + song);
  ASSERT_EQ(info.code, 0) << info.err;
  const nlohmann::json loudness = nlohmann::json::parse(info.out)["loudness"];
  EXPECT_NEAR(loudness["integrated_lufs"].get<double>(), lufs, 0.05);
  EXPECT_NEAR(loudness["true_peak_dbtp"].get<double>(), peak, 0.05);
  char line[80];
  std::snprintf(line, sizeof line, "loudness:     %.1f LUFS integrated, true peak %.1f dBTP\n",
                lufs, peak);
  EXPECT_NE(Run("info " + song).out.find(line), std::string::npos) << line;

  // Quieter than the song: the loudness asked for. Louder than its peak allows: the true peak
  // at the ceiling, and the render says so.
  const Result quiet = Run("render " + song + " " + Path("quiet.wav") + " --normalize -30");
  ASSERT_EQ(quiet.code, 0) << quiet.err;
  EXPECT_NE(quiet.err.find("-30.0 LUFS"), std::string::npos) << quiet.err;
  EXPECT_NEAR(Measure(Decode(Path("quiet.wav"))).first, -30, 0.1);
  // 3 dB more than the true peak allows.
  const double too_loud = lufs + (-1 - peak) + 3;
  ASSERT_LT(too_loud, 0);
  const Result loud =
      Run("render " + song + " " + Path("loud.flac") + " --normalize " + std::to_string(too_loud));
  ASSERT_EQ(loud.code, 0) << loud.err;
  EXPECT_NE(loud.err.find("true peak -1.0 dBTP (limited by the true peak)"), std::string::npos)
      << loud.err;
  const auto [loud_lufs, loud_peak] = Measure(Decode(Path("loud.flac")));
  EXPECT_NEAR(loud_peak, -1, 0.05);
  EXPECT_NEAR(loud_lufs, too_loud - 3, 0.1);

  EXPECT_NE(Run("info " + Path("silent.xm")).out.find("loudness:     silent\n"), std::string::npos);
  const Result silent =
      Run("render " + Path("silent.xm") + " " + Path("s.wav") + " --normalize -14");
  EXPECT_EQ(silent.code, 0);
  EXPECT_NE(silent.err.find("is silent"), std::string::npos) << silent.err;
}

TEST_F(MusicianToolTest, EveryFormatCarriesTheSongsNameAndTheSoftware) {
  for (const char* out : {"t.wav", "t.flac", "t.ogg", "t.opus", "t.mp3"}) {
    SCOPED_TRACE(out);
    ASSERT_EQ(Run("render " + Path("tunes.xm") + " " + Path(out) + " --seconds 1").code, 0);
    SF_INFO info{};
    SNDFILE* file = sf_open(Path(out).c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    const char* title = sf_get_string(file, SF_STR_TITLE);
    // MP3's ID3v1 tag has no software field: its comment holds it.
    const bool mp3 = std::string(out) == "t.mp3";
    const char* software = sf_get_string(file, mp3 ? SF_STR_COMMENT : SF_STR_SOFTWARE);
    EXPECT_STREQ(title, "Two Tunes");
    ASSERT_NE(software, nullptr);
    EXPECT_EQ(std::string(software).rfind("tessaly-xm " TESSALY_VERSION, 0), 0u) << software;
    sf_close(file);
  }
}

// A short song of 8 rows at speed 3, its note `note`: 8 x 3 x 882 frames a pass.
xmw::Module Short(std::uint8_t note) {
  xmw::Module m = TwoTunes();
  m.orders = {0};
  m.speed = 3;
  m.patterns = {xmw::Pattern{8, std::vector<xmw::Cell>(8), {}}};
  m.patterns[0].cells[0] = xmw::Cell{note, 1};
  m.patterns[0].cells[5] = xmw::Cell{static_cast<std::uint8_t>(note + 7), 1};
  return m;
}

TEST_F(MusicianToolTest, PlayPlaysAPlaylistAndLoopsEachSongSeamlessly) {
  // SDL's disk driver writes what the device is given to a file, in real time.
  const std::string list = Path("list");
  ASSERT_EQ(std::system(("mkdir -p '" + list + "'").c_str()), 0);
  const std::string a = list + "/a.xm";
  const std::string b = list + "/b.XM";
  Write(Short(49), "list/a.xm");
  Write(Short(56), "list/b.XM");
  Write(Short(56), "list/not-a-module.txt");
  const std::string device = "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='" + Path("heard.raw") + "' ";
  const Result played = Run("play " + list + " --loops 2 </dev/null", device);
  ASSERT_EQ(played.code, 0) << played.err;
  EXPECT_NE(played.out.find("playing 1/2 " + a), std::string::npos) << played.out;
  EXPECT_NE(played.out.find("playing 2/2 " + b), std::string::npos) << played.out;
  EXPECT_EQ(played.out.find("\033"), std::string::npos);  // no terminal: no escape codes

  // The last song's sound (each song opens the device afresh) holds the render's frames,
  // across both loop seams, unbroken.
  const std::string raw = Slurp(Path("heard.raw"));
  const Result rendered = Run("render " + b + " - --loops 2");
  ASSERT_EQ(rendered.code, 0);
  const std::string& want = rendered.out;
  constexpr long kPass = 8 * 3 * 882;
  constexpr long kFrameBytes = 4;  // 16-bit stereo
  const std::size_t offset = raw.find(want.substr(1000 * kFrameBytes, 256 * kFrameBytes));
  ASSERT_NE(offset, std::string::npos) << "the render's sound is not in what the device got";
  const std::size_t start = offset - 1000 * kFrameBytes;  // where frame 0 lies in `raw`
  for (const long seam : {kPass, 2 * kPass}) {
    SCOPED_TRACE(seam);
    const std::size_t from = (seam - 2000) * kFrameBytes;
    ASSERT_LE(start + from + 4000 * kFrameBytes, raw.size());
    EXPECT_EQ(raw.compare(start + from, 4000 * kFrameBytes, want, from, 4000 * kFrameBytes), 0);
  }

  const Result shuffled = Run("play " + a + " " + b + " --shuffle </dev/null", device);
  ASSERT_EQ(shuffled.code, 0) << shuffled.err;
  EXPECT_NE(shuffled.out.find(a), std::string::npos);
  EXPECT_NE(shuffled.out.find(b), std::string::npos);
  EXPECT_NE(shuffled.out.find("playing 2/2 "), std::string::npos);
  const Result empty = Run("play " + Path("tunes") + "-none", device);
  EXPECT_EQ(empty.code, 2);
  ASSERT_EQ(std::system(("mkdir -p '" + Path("empty") + "'").c_str()), 0);
  const Result no_songs = Run("play " + Path("empty"), device);
  EXPECT_EQ(no_songs.code, 2);
  EXPECT_NE(no_songs.err.find("holds no .xm file"), std::string::npos) << no_songs.err;
}

// A song for the pattern view: 64 rows at speed 6 on two channels; row r of channel 1 holds
// note 25 + r % 48 at volume 16 x (1 + r % 4), channel 2 is empty.
xmw::Module Climbing() {
  xmw::Module m = TwoTunes();
  m.channels = 2;
  m.orders = {0};
  m.patterns = {xmw::Pattern{64, std::vector<xmw::Cell>(128), {}}};
  for (int r = 0; r < 64; ++r) {
    m.patterns[0].cells[2 * r] = xmw::Cell{static_cast<std::uint8_t>(25 + r % 48), 1,
                                           static_cast<std::uint8_t>(0x20 + 0x10 * (r % 4))};
  }
  return m;
}

// The note text trackers print for XM note n (1 = C-0).
std::string NoteName(int n) {
  static const char* const kNames[] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                       "F#", "G-", "G#", "A-", "A#", "B-"};
  return kNames[(n - 1) % 12] + std::to_string((n - 1) / 12);
}

// A tmux server of its own, running one command in a pane of 100 x 30.
class Tmux {
 public:
  explicit Tmux(const std::string& command)
      : socket_("tessaly-xm-test-" + std::to_string(getpid())) {
    started_ = Shell("new-session -d -s view -x 100 -y 30 " + Quote(command)) == 0;
  }
  ~Tmux() { Shell("kill-server"); }
  bool started() const { return started_; }
  std::string Capture() { return Output("capture-pane -p -t view"); }
  void Keys(const std::string& keys) { Shell("send-keys -t view " + keys); }
  bool Alive() { return Shell("has-session -t view") == 0; }
  // Captures the pane until `done` holds for it (at most about 15 s).
  template <typename Done>
  std::string WaitFor(Done done) {
    std::string pane;
    for (int i = 0; i < 150; ++i) {
      pane = Capture();
      if (done(pane)) break;
      usleep(100 * 1000);
    }
    return pane;
  }

 private:
  static std::string Quote(const std::string& s) { return "'" + s + "'"; }
  int Shell(const std::string& args) {
    return std::system(("tmux -L " + socket_ + " " + args + " >/dev/null 2>&1").c_str());
  }
  std::string Output(const std::string& args) {
    std::string text;
    FILE* p = popen(("tmux -L " + socket_ + " " + args + " 2>/dev/null").c_str(), "r");
    if (p == nullptr) return text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) text.append(buffer, n);
    pclose(p);
    return text;
  }
  std::string socket_;
  bool started_ = false;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The row the header names ("row  12"), or -1.
int HeaderRow(const std::string& pane) {
  const std::size_t at = pane.find(" row ");
  return at == std::string::npos ? -1 : std::atoi(pane.c_str() + at + 5);
}

TEST_F(MusicianToolTest, PlayShowsThePatternPlayingWithMetersAndActsOnKeys) {
  if (std::system("tmux -V >/dev/null 2>&1") != 0) {
    if (const char* ci = std::getenv("CI"); ci != nullptr && std::string(ci) == "true") {
      FAIL() << "tmux is missing (CI=true requires it; tools/install-deps.sh installs it)";
    }
    GTEST_SKIP() << "tmux is missing: the pattern view is not checked";
  }
  Write(Climbing(), "climbing.xm");
  const std::string device = "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + Path("view.raw") + " ";
  Tmux tmux(device + kTool + " play " + Path("climbing.xm") + " 2>/dev/null");
  ASSERT_TRUE(tmux.started());

  // The highlighted middle line is the row the header names, with that row's note.
  std::vector<int> rows;
  std::vector<std::string> meters;
  for (int i = 0; i < 8; ++i) {
    const std::string pane = tmux.WaitFor([&](const std::string& p) {
      const int row = HeaderRow(p);
      return row > 0 && (rows.empty() || row != rows.back());
    });
    const int row = HeaderRow(pane);
    ASSERT_GT(row, 0) << pane;
    const std::vector<std::string> lines = Lines(pane);
    ASSERT_GE(lines.size(), 20u) << pane;
    char label[8];
    std::snprintf(label, sizeof label, "%3d ", row);
    const std::string& middle = lines[4 + (30 - 4 - 3) / 2];
    // The pane was captured a moment after the header was drawn: the same screen.
    EXPECT_EQ(middle.rfind(label, 0), 0u) << pane;
    char volume[4];
    std::snprintf(volume, sizeof volume, "%02X", 0x10 * (1 + row % 4));
    EXPECT_NE(middle.find(NoteName(25 + row % 48) + " 01 " + volume), std::string::npos) << pane;
    rows.push_back(row);
    meters.push_back(lines[3]);
  }
  EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end()));
  std::sort(meters.begin(), meters.end());
  EXPECT_GT(std::unique(meters.begin(), meters.end()) - meters.begin(), 1) << "meters never move: " << meters[0];

  // Keys: mute channel 2, a faster tempo, then quit.
  tmux.Keys("2");
  EXPECT_NE(
      tmux.WaitFor([](const std::string& p) { return p.find("muted 2") != std::string::npos; })
          .find("muted 2"),
      std::string::npos);
  tmux.Keys("]");
  EXPECT_NE(
      tmux.WaitFor([](const std::string& p) { return p.find("tempo 1.05") != std::string::npos; })
          .find("tempo 1.05"),
      std::string::npos);
  tmux.Keys("q");
  for (int i = 0; i < 100 && tmux.Alive(); ++i) usleep(100 * 1000);
  EXPECT_FALSE(tmux.Alive()) << "q did not end play";

  // --quiet: nothing drawn on the terminal at all.
  Tmux quiet(device + kTool + " play --quiet " + Path("climbing.xm") +
             " --seek 6 2>/dev/null; sleep 5");
  ASSERT_TRUE(quiet.started());
  usleep(1500 * 1000);
  const std::string pane = quiet.Capture();
  EXPECT_EQ(pane.find_first_not_of(" \n"), std::string::npos) << pane;
}

}  // namespace
