// tessaly-xm on many files at once: folders searched in a stable order, outputs named from a
// pattern (and refused before any work when two files would share one), a failure among many
// named at the end, and the same bytes whatever the number of workers. Runs the built program
// on small modules written here; under ThreadSanitizer (label threads) it checks the worker
// pool too.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/xm_writer.h"

namespace {

namespace fs = std::filesystem;

const std::string kTool = TESSALY_XM_TOOL;

struct Result {
  int code;
  std::string out;
  std::string err;
};

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A short song on two channels: `note` on the first row of each, the second a fifth above;
// `rows` rows at speed 6. With `slide`, the first channel slides its volume down on every row
// (A`slide`; 0 slides as the channel's last slide did).
std::vector<std::uint8_t> Song(std::uint8_t note, std::uint16_t rows = 16,
                               std::optional<std::uint8_t> slide = std::nullopt) {
  xmw::Module m;
  m.channels = 2;
  m.orders = {0};
  xmw::Sample s;
  for (int i = 0; i < 64; ++i) s.data.push_back(i < 32 ? 60 : -60);
  s.loop_type = 1;
  s.loop_length = 64;
  xmw::Instrument ins;
  ins.samples = {s};
  m.instruments = {ins};
  m.patterns.assign(1, xmw::Pattern{rows, std::vector<xmw::Cell>(rows * 2u), {}});
  m.patterns[0].cells[0] = xmw::Cell{note, 1};
  m.patterns[0].cells[1] = xmw::Cell{static_cast<std::uint8_t>(note + 7), 1, 0x30};
  for (std::uint16_t row = 0; slide && row < rows; ++row) {
    m.patterns[0].cells[row * 2u].effect = 0x0A;
    m.patterns[0].cells[row * 2u].param = *slide;
  }
  return xmw::WriteXm(m);
}

class XmBatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tessaly-xm-batch-XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path Path(const std::string& name) const { return dir_ / name; }

  void Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    fs::create_directories(Path(name).parent_path());
    std::ofstream(Path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }

  // Runs tessaly-xm with `args` (shell words) in the test's folder.
  Result Run(const std::string& args) const {
    const std::string out = (dir_ / ".stdout").string();
    const std::string err = (dir_ / ".stderr").string();
    const std::string command =
        "cd '" + dir_.string() + "' && '" + kTool + "' " + args + " >.stdout 2>.stderr";
    const int status = std::system(command.c_str());
    return Result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(out), Slurp(err)};
  }

  fs::path dir_;
};

// Folders give their .xm files (any case of the extension, any depth) sorted by path, after
// and before the files named beside them; other files are passed over.
TEST_F(XmBatchTest, FoldersGiveTheirModulesSortedByPath) {
  Write("songs/b.xm", Song(49));
  Write("songs/a.XM", Song(50));
  Write("songs/deep/c.xm", Song(51));
  Write("songs/abc/d.xm", Song(52));
  Write("songs/readme.txt", {'h', 'i'});
  Write("first.xm", Song(53));
  const Result r = Run("check first.xm songs -j 2");
  ASSERT_EQ(r.code, 0) << r.err;
  std::vector<std::string> checked;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t at = line.find(": written by");
    if (at != std::string::npos) checked.push_back(line.substr(0, at));
  }
  EXPECT_EQ(checked, (std::vector<std::string>{"first.xm", "songs/a.XM", "songs/abc/d.xm",
                                               "songs/b.xm", "songs/deep/c.xm"}));

  fs::create_directories(Path("empty"));
  const Result empty = Run("info first.xm empty");
  EXPECT_EQ(empty.code, 2);
  EXPECT_NE(empty.err.find("empty: no .xm file in this folder"), std::string::npos) << empty.err;
  EXPECT_EQ(empty.out, "");
}

// {name} and {dir} name the outputs; missing folders are made; the format follows the
// extension; each file's line says where it went.
TEST_F(XmBatchTest, OutputPatternNamesEachFile) {
  Write("in/one.xm", Song(49));
  Write("in/sub/two.xm", Song(55));
  const Result r = Run("render in -o 'out/{dir}/{name}.flac' -j 2");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "in/one.xm -> out/one.flac\nin/sub/two.xm -> out/sub/two.flac\n");
  EXPECT_EQ(Slurp(Path("out/one.flac")).substr(0, 4), "fLaC");
  EXPECT_EQ(Slurp(Path("out/sub/two.flac")).substr(0, 4), "fLaC");
}

// Names that cannot all be written are refused before anything is written, each with what is
// wrong.
TEST_F(XmBatchTest, BadOutputNamesAreRefusedBeforeAnyWork) {
  Write("in/a/song.xm", Song(49));
  Write("in/b/song.xm", Song(50));
  struct Case {
    const char* args;
    const char* message;
  };
  const Case cases[] = {
      {"render in -o 'out/{name}.wav'",
       "-o out/{name}.wav: in/a/song.xm and in/b/song.xm would both write out/song.wav"},
      {"render in/a/song.xm in/a/song.xm -o 'out/{dir}/{name}.wav'", "would both write"},
      {"render in -o 'out/{dir}/{title}.wav'", "unknown placeholder {title}"},
      {"render in -o 'out/{dir/x.wav'", "a { without its }"},
      {"render in -o 'in/{dir}/{name}.xm'", "unknown output format \".xm\""},
      {"render in -o -", "standard output holds one song"},
      {"render in -o 'out/{dir}/{name}.wav' --stems stems", "would both write stems/"},
      {"render in/a/song.xm", "give FILE OUT, or the modules and -o PATTERN"},
  };
  for (const Case& c : cases) {
    const Result r = Run(c.args);
    EXPECT_EQ(r.code, 2) << c.args;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
    EXPECT_FALSE(fs::exists(Path("out"))) << c.args;
    EXPECT_FALSE(fs::exists(Path("stems"))) << c.args;
  }
}

// One bad module among many: the others are done, the bad one's reason is given, the last
// line names it and the exit code is the worst one.
TEST_F(XmBatchTest, OneFailureAmongManyIsNamedAtTheEnd) {
  Write("in/a.xm", Song(49));
  Write("in/b.xm", {'n', 'o', 't', ' ', 'x', 'm'});
  Write("in/c.xm", Song(51));
  const Result render = Run("render in -o 'out/{name}.wav' -j 2");
  EXPECT_EQ(render.code, 2);
  EXPECT_EQ(render.out, "in/a.xm -> out/a.wav\nin/c.xm -> out/c.wav\n");
  EXPECT_NE(render.err.find("tessaly-xm: in/b.xm: refused: not an XM module"), std::string::npos)
      << render.err;
  EXPECT_TRUE(render.err.size() > 1 &&
              render.err.substr(render.err.rfind('\n', render.err.size() - 2) + 1) ==
                  "1 of 3 failed: in/b.xm\n")
      << render.err;
  EXPECT_TRUE(fs::exists(Path("out/a.wav")) && fs::exists(Path("out/c.wav")));
  EXPECT_FALSE(fs::exists(Path("out/b.wav")));

  const Result info = Run("info in --json");
  EXPECT_EQ(info.code, 2);
  const nlohmann::json docs = nlohmann::json::parse(info.out);  // the good ones, as one array
  ASSERT_EQ(docs.size(), 2u);
  EXPECT_EQ(docs[1]["file"], "in/c.xm");
  EXPECT_NE(info.err.find("1 of 3 failed: in/b.xm"), std::string::npos) << info.err;
}

// One worker or two: the same files, byte for byte, and the same report.
TEST_F(XmBatchTest, OneWorkerAndTwoGiveTheSameBytes) {
  for (int i = 0; i < 5; ++i) {
    Write("in/song" + std::to_string(i) + ".xm", Song(static_cast<std::uint8_t>(40 + 3 * i)));
  }
  const Result one = Run("render in -o 'one/{name}.wav' -j 1 --stereo");
  const Result two = Run("render in -o 'two/{name}.wav' -j 2 --stereo");
  ASSERT_EQ(one.code, 0) << one.err;
  ASSERT_EQ(two.code, 0) << two.err;
  for (int i = 0; i < 5; ++i) {
    const std::string name = "song" + std::to_string(i) + ".wav";
    const std::string bytes = Slurp(Path("one/" + name));
    EXPECT_GT(bytes.size(), 44u) << name;
    EXPECT_EQ(bytes, Slurp(Path("two/" + name))) << name;
  }
  const Result info_one = Run("info in --json -j 1");
  const Result info_two = Run("info in --json -j 2");
  EXPECT_EQ(info_one.code, 0);
  EXPECT_EQ(info_one.out, info_two.out);
  EXPECT_EQ(nlohmann::json::parse(info_one.out).size(), 5u);
}

// 8 songs on 4 threads (and on one), some of them one module under several names, each
// output the same bytes as the song rendered on its own. Songs 2 and 4 leave a volume slide in
// their first channel's memory; 5 and 7 slide with A00, which on their own does nothing.
TEST_F(XmBatchTest, EightSongsOnFourThreadsMatchOneAtATime) {
  const std::vector<std::uint8_t> shared = Song(45, 32);
  for (int i = 0; i < 8; ++i) {
    const auto note = static_cast<std::uint8_t>(36 + 5 * i);
    const auto rows = static_cast<std::uint16_t>(16 + 4 * i);
    const std::uint8_t slide = i % 2 == 0 ? 0x0F : 0x00;
    Write("in/song" + std::to_string(i) + ".xm", i % 3 == 0 ? shared : Song(note, rows, slide));
  }
  const Result four = Run("render in -o 'four/{name}.flac' -j 4");
  ASSERT_EQ(four.code, 0) << four.err;
  const Result one = Run("render in -o 'one/{name}.flac' -j 1");
  ASSERT_EQ(one.code, 0) << one.err;
  fs::create_directories(Path("alone"));
  for (int i = 0; i < 8; ++i) {
    const std::string name = "song" + std::to_string(i);
    const Result alone = Run("render in/" + name + ".xm alone/" + name + ".flac");
    ASSERT_EQ(alone.code, 0) << alone.err;
    const std::string bytes = Slurp(Path("alone/" + name + ".flac"));
    EXPECT_FALSE(bytes.empty()) << name;
    EXPECT_EQ(Slurp(Path("four/" + name + ".flac")), bytes) << name << ", -j 4";
    EXPECT_EQ(Slurp(Path("one/" + name + ".flac")), bytes) << name << ", -j 1";
  }
}

}  // namespace
