// tessaly-capture --video, run as a user runs it: the files it writes are read back with
// FFmpeg's libraries and ffprobe and compared with the PNG and WAV outputs of the same run.
#include <gtest/gtest.h>
#include <png.h>
#include <sndfile.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "video_decode.h"

namespace {

namespace fs = std::filesystem;

constexpr int kScale = 3;  // the default
constexpr int kSamplesPerFrame = 44100 / 60;

struct Result {
  int exit_code = -1;
  std::string out;
  std::string err;
};

std::string ReadText(const fs::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// A fresh folder for one test, removed afterwards unless the test failed (kept to look at).
struct ScratchFolder {
  fs::path root = fs::temp_directory_path() / ("tessaly-video-test-" + std::to_string(getpid()));
  fs::path path;

  ScratchFolder() {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    path = root / name;
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~ScratchFolder() {
    if (testing::Test::HasFailure()) {
      std::printf("the files are kept in %s\n", path.c_str());
    } else {
      std::error_code ignored;
      fs::remove_all(root, ignored);
    }
  }
};

// Runs a command line in `folder`, keeping what it printed.
Result RunIn(const fs::path& folder, const std::string& command) {
  const std::string line =
      "cd '" + folder.string() + "' && " + command + " >stdout.txt 2>stderr.txt";
  Result run;
  const int status = std::system(line.c_str());
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = ReadText(folder / "stdout.txt");
  run.err = ReadText(folder / "stderr.txt");
  fs::remove(folder / "stdout.txt");
  fs::remove(folder / "stderr.txt");
  return run;
}

Result Capture(const fs::path& folder, const std::string& arguments) {
  return RunIn(folder, std::string(TESSALY_CAPTURE) + " " + arguments);
}

// A PNG as RGB, scaled up by a whole factor, nearest neighbour.
std::vector<std::uint8_t> ScaledPng(const fs::path& path, int scale, int* width, int* height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  std::vector<std::uint8_t> rgb;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return rgb;
  image.format = PNG_FORMAT_RGB;
  rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
  *width = static_cast<int>(image.width) * scale;
  *height = static_cast<int>(image.height) * scale;
  std::vector<std::uint8_t> scaled(static_cast<std::size_t>(*width) * *height * 3);
  for (int y = 0; y < *height; ++y) {
    for (int x = 0; x < *width; ++x) {
      const std::size_t from = (static_cast<std::size_t>(y / scale) * image.width + x / scale) * 3;
      std::copy_n(&rgb[from], 3, &scaled[(static_cast<std::size_t>(y) * *width + x) * 3]);
    }
  }
  return scaled;
}

std::vector<std::int16_t> ReadWav(const fs::path& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return {};
  std::vector<std::int16_t> samples(static_cast<std::size_t>(info.frames) * info.channels);
  sf_readf_short(file, samples.data(), info.frames);
  sf_close(file);
  return samples;
}

// The names in a folder, hidden ones included.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string Frame(int number) {
  char name[32];
  std::snprintf(name, sizeof name, "frame-%06d.png", number);
  return name;
}

// Decodes `video` and compares each picture whose number is in `pngs` (1-based) with that PNG;
// `exact` asks for equality, otherwise the mean difference of a colour component is returned
// in `*mean_error` (the largest over the pictures compared).
DecodedVideo DecodeAndCompare(const fs::path& folder, const std::string& video,
                              const std::map<int, std::string>& pngs, bool exact,
                              double* mean_error = nullptr) {
  DecodedVideo decoded;
  std::string error;
  double worst = 0;
  const bool ok =
      DecodeVideo((folder / video).string(),
                  [&](int index, const std::uint8_t* rgb, int stride) {
                    const auto png = pngs.find(index + 1);
                    if (png == pngs.end()) return;
                    int width = 0;
                    int height = 0;
                    const auto expected = ScaledPng(folder / png->second, kScale, &width, &height);
                    ASSERT_FALSE(expected.empty()) << png->second;
                    ASSERT_EQ(width * 3, stride);
                    const std::size_t size = static_cast<std::size_t>(stride) * height;
                    if (exact) {
                      const auto mismatch = std::mismatch(expected.begin(), expected.end(), rgb);
                      EXPECT_TRUE(mismatch.first == expected.end())
                          << "picture " << index + 1 << " differs from " << png->second
                          << " at byte " << (mismatch.first - expected.begin());
                      return;
                    }
                    double sum = 0;
                    for (std::size_t i = 0; i < size; ++i)
                      sum += std::abs(int{rgb[i]} - int{expected[i]});
                    worst = std::max(worst, sum / static_cast<double>(size));
                  },
                  &decoded, &error);
  EXPECT_TRUE(ok) << error;
  if (mean_error != nullptr) *mean_error = worst;
  return decoded;
}

std::map<int, std::string> AllFrames(int count) {
  std::map<int, std::string> pngs;
  for (int n = 1; n <= count; ++n) pngs[n] = "pngs/" + Frame(n);
  return pngs;
}

// The lossless file holds exactly the run: every frame as its PNG shows it, scaled, at 60 frames
// per second, and every sample that the WAV of the same run holds, from the first.
TEST(VideoCapture, LosslessMkvHoldsEveryFrameAndSample) {
  const ScratchFolder scratch;
  const fs::path& folder = scratch.path;
  const Result run = Capture(folder,
                             "--frames 40 --input 12:space --video run.mkv --png 1-40 "
                             "--out pngs --wav pngs/run.wav");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "frames=40 exit=0\n");
  EXPECT_NE(run.err.find("run.mkv: 960x720, 40 frames at 60 fps, with sound"), std::string::npos)
      << run.err;
  EXPECT_EQ(Names(folder), (std::vector<std::string>{"pngs", "run.mkv"}));

  const DecodedVideo video = DecodeAndCompare(folder, "run.mkv", AllFrames(40), true);
  EXPECT_EQ(video.video_codec, "ffv1");
  EXPECT_EQ(video.audio_codec, "flac");
  EXPECT_EQ(video.width, 960);
  EXPECT_EQ(video.height, 720);
  EXPECT_EQ(video.rate_num, 60);
  EXPECT_EQ(video.rate_den, 1);
  EXPECT_EQ(video.pictures, 40);

  const std::vector<std::int16_t> wav = ReadWav(folder / "pngs/run.wav");
  EXPECT_EQ(video.sample_rate, 44100);
  ASSERT_GT(video.channels, 0);
  EXPECT_EQ(video.samples.size(), std::size_t{40} * kSamplesPerFrame * video.channels);
  EXPECT_TRUE(video.samples == wav)
      << "decoded " << video.samples.size() << " samples, the WAV has " << wav.size();
}

// Pausing holds the picture and sending the intro to the background stops its frames while
// the music goes on: the video shows the held picture for those blanks, so the sound stays in
// step and the last frame is still the last scene frame.
TEST(VideoCapture, HeldPictureKeepsTheSoundInStep) {
  const ScratchFolder scratch;
  const fs::path& folder = scratch.path;
  const Result run = Capture(folder,
                             "--frames 30 --input 5:pause,11:pause,15:deactivate,24:activate "
                             "--video run.mkv --png 1,4,30 --out pngs --wav run.wav");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "frames=30 exit=0\n");

  // Pictures 1 to 4 are scene frames 1 to 4; the paused blanks repeat frame 4 or its successor.
  const DecodedVideo video =
      DecodeAndCompare(folder, "run.mkv", {{1, "pngs/" + Frame(1)}, {4, "pngs/" + Frame(4)}}, true);
  EXPECT_GT(video.pictures, 30 + 5);
  const std::vector<std::int16_t> wav = ReadWav(folder / "run.wav");
  EXPECT_EQ(video.samples.size(),
            static_cast<std::size_t>(video.pictures) * kSamplesPerFrame * video.channels);
  EXPECT_TRUE(video.samples == wav)
      << "decoded " << video.samples.size() << " samples, the WAV has " << wav.size();
  // The last picture is the last scene frame.
  DecodeAndCompare(folder, "run.mkv", {{video.pictures, "pngs/" + Frame(30)}}, true);
}

std::map<std::string, std::string> Probe(const fs::path& folder, const std::string& file) {
  const Result run =
      RunIn(folder,
            "ffprobe -v error -count_frames -show_entries "
            "stream=codec_type,codec_name,width,height,r_frame_rate,"
            "avg_frame_rate,nb_read_frames,pix_fmt,color_range,sample_rate,start_time,bit_rate:"
            "format=duration -of flat " +
                file);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  std::map<std::string, std::string> values;
  std::istringstream lines(run.out);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string value = line.substr(equals + 1);
    if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
    values[line.substr(0, equals)] = value;
  }
  return values;
}

struct LossyCase {
  const char* extension;
  const char* video_codec;
  const char* audio_codec;
  const char* pixel_format;  // 4:2:0 for .mp4 (every player), 4:4:4 for .webm
  const char* sample_rate;
};

void PrintTo(const LossyCase& c, std::ostream* out) {
  *out << c.extension;
}

class LossyVideo : public testing::TestWithParam<LossyCase> {};

// The sharing formats open in ffprobe with a picture and a sound stream of the expected codecs,
// 960x720 at 60 frames per second, one picture per frame and the run's duration; decoded, the
// pictures keep the palette's colours (full range, tagged as encoded) within the codec's loss.
TEST_P(LossyVideo, OpensInFfprobeWithTheRunsStreams) {
  const LossyCase& c = GetParam();
  const ScratchFolder scratch;
  const fs::path& folder = scratch.path;
  const std::string file = std::string("run") + c.extension;
  const Result run =
      Capture(folder, "--frames 40 --input 2:space --png 40 --out pngs --video " + file);
  ASSERT_EQ(run.exit_code, 0) << run.err;

  auto probe = Probe(folder, file);
  EXPECT_EQ(probe["streams.stream.0.codec_type"], "video");
  EXPECT_EQ(probe["streams.stream.0.codec_name"], c.video_codec);
  EXPECT_EQ(probe["streams.stream.0.width"], "960");
  EXPECT_EQ(probe["streams.stream.0.height"], "720");
  EXPECT_EQ(probe["streams.stream.0.r_frame_rate"], "60/1");
  EXPECT_EQ(probe["streams.stream.0.avg_frame_rate"], "60/1");
  EXPECT_EQ(probe["streams.stream.0.nb_read_frames"], "40");
  // The pictures start at 0 (a container that takes no negative times once moved them later
  // by the sound encoder's padding).
  EXPECT_EQ(probe["streams.stream.0.start_time"], "0.000000");
  EXPECT_EQ(probe["streams.stream.0.pix_fmt"], c.pixel_format);
  EXPECT_EQ(probe["streams.stream.0.color_range"], "pc");
  EXPECT_EQ(probe["streams.stream.1.codec_type"], "audio");
  EXPECT_EQ(probe["streams.stream.1.codec_name"], c.audio_codec);
  EXPECT_EQ(probe["streams.stream.1.sample_rate"], c.sample_rate);
  EXPECT_NEAR(std::atof(probe["format.duration"].c_str()), 40.0 / 60, 0.02)
      << probe["format.duration"];

  double mean_error = 0;
  DecodeAndCompare(folder, file, {{40, "pngs/" + Frame(40)}}, false, &mean_error);
  EXPECT_LT(mean_error, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Formats, LossyVideo,
                         testing::Values(LossyCase{".mp4", "h264", "aac", "yuvj420p", "44100"},
                                         LossyCase{".webm", "vp9", "opus", "yuv444p", "48000"}),
                         [](const auto& info) { return std::string(info.param.extension + 1); });

struct SizedCase {
  const char* name;
  const char* arguments;  // besides --video-size
  int width;              // of the video
  int height;
  int scale;  // of the screen in it
  int left;   // the screen's place
  int top;
};

void PrintTo(const SizedCase& c, std::ostream* out) {
  *out << c.name;
}

class SizedVideo : public testing::TestWithParam<SizedCase> {};

// With --video-size the screen sits at the largest whole scale that fits, centred on black (on
// even pixels, so that no 4:2:0 colour sample straddles the edge): each decoded picture holds
// its frame's PNG scaled there and nothing but black around it.
TEST_P(SizedVideo, CentresTheScaledScreenOnBlack) {
  const SizedCase& c = GetParam();
  const ScratchFolder scratch;
  const fs::path& folder = scratch.path;
  const Result run = Capture(
      folder, std::string("--frames 3 --png 1-3 --out pngs --video run.mkv ") + c.arguments +
                  " --video-size " + std::to_string(c.width) + "x" + std::to_string(c.height));
  ASSERT_EQ(run.exit_code, 0) << run.err;

  DecodedVideo video;
  std::string error;
  const bool ok = DecodeVideo(
      (folder / "run.mkv").string(),
      [&](int index, const std::uint8_t* rgb, int stride) {
        int width = 0;
        int height = 0;
        const auto screen = ScaledPng(folder / "pngs" / Frame(index + 1), c.scale, &width, &height);
        ASSERT_FALSE(screen.empty());
        ASSERT_EQ(stride, c.width * 3);
        int wrong_border = 0;
        int wrong_screen = 0;
        for (int y = 0; y < c.height; ++y) {
          for (int x = 0; x < c.width; ++x) {
            const std::uint8_t* pixel = rgb + static_cast<std::ptrdiff_t>(y) * stride + x * 3;
            const int sx = x - c.left;
            const int sy = y - c.top;
            if (sx >= 0 && sx < width && sy >= 0 && sy < height) {
              const std::uint8_t* want = &screen[(static_cast<std::size_t>(sy) * width + sx) * 3];
              wrong_screen += !std::equal(pixel, pixel + 3, want);
            } else {
              wrong_border += pixel[0] != 0 || pixel[1] != 0 || pixel[2] != 0;
            }
          }
        }
        EXPECT_EQ(wrong_screen, 0) << "picture " << index + 1 << ": pixels unlike the PNG";
        EXPECT_EQ(wrong_border, 0) << "picture " << index + 1 << ": border pixels not black";
      },
      &video, &error);
  ASSERT_TRUE(ok) << error;
  EXPECT_EQ(video.width, c.width);
  EXPECT_EQ(video.height, c.height);
  EXPECT_EQ(video.pictures, 3);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, SizedVideo,
    testing::Values(SizedCase{"FullHd", "", 1920, 1080, 4, 320, 60},
                    SizedCase{"FullHdFallbackMode", "--refuse-mode 320x240", 1920, 1080, 2, 320,
                              60},
                    // 406 and 48 pixels to share: the left edge goes to an even 202.
                    SizedCase{"UnevenMargin", "", 1366, 768, 3, 202, 24},
                    SizedCase{"ExactFit", "", 320, 240, 1, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The party format: ffprobe finds 1920x1080 H.264 at 60 frames per second and the bit rate
// asked for, held even where the picture would need far less.
TEST(VideoCapture, Mp4KeepsItsSizeRateAndBitRate) {
  const ScratchFolder scratch;
  const fs::path& folder = scratch.path;
  const Result run = Capture(folder,
                             "--frames 120 --input 2:space --video run.mp4 --video-size 1920x1080 "
                             "--video-bitrate 8M");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.err.find("run.mp4: 1920x1080, 120 frames at 60 fps, with sound"), std::string::npos)
      << run.err;
  auto probe = Probe(folder, "run.mp4");
  EXPECT_EQ(probe["streams.stream.0.codec_name"], "h264");
  EXPECT_EQ(probe["streams.stream.0.width"], "1920");
  EXPECT_EQ(probe["streams.stream.0.height"], "1080");
  EXPECT_EQ(probe["streams.stream.0.r_frame_rate"], "60/1");
  EXPECT_EQ(probe["streams.stream.0.avg_frame_rate"], "60/1");
  EXPECT_EQ(probe["streams.stream.1.codec_name"], "aac");
  const double bit_rate = std::atof(probe["streams.stream.0.bit_rate"].c_str());
  EXPECT_NEAR(bit_rate, 8e6, 0.5e6) << probe["streams.stream.0.bit_rate"];
}

struct Refusal {
  const char* name;
  const char* arguments;
  const char* message;     // part of what stderr says
  bool before_run = true;  // ends before the run: no "frames=" line
};

void PrintTo(const Refusal& c, std::ostream* out) {
  *out << c.name;
}

class OutputRefusal : public testing::TestWithParam<Refusal> {};

// An output that cannot be made ends the run with a reason and exit code 2, before the run
// where it can be known then, and leaves no file behind, under the name asked for or any other.
TEST_P(OutputRefusal, SaysWhyAndLeavesNoFile) {
  const Refusal& c = GetParam();
  const ScratchFolder scratch;
  const fs::path& folder = scratch.path;
  fs::create_directory(folder / "taken.mkv");
  const Result run = Capture(folder, c.arguments);
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  if (c.before_run) {
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(Names(folder), std::vector<std::string>{"taken.mkv"});
  EXPECT_TRUE(fs::is_empty(folder / "taken.mkv"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputRefusal,
    testing::Values(
        Refusal{"UnknownExtension", "--frames 5 --video run.avi",
                "run.avi: unknown video type (the name must end in .mp4, .webm or .mkv)"},
        Refusal{"MissingFolder", "--frames 5 --video missing/run.mkv",
                "missing/run.mkv: cannot write: No such file or directory"},
        Refusal{"Folder", "--frames 5 --video taken.mkv", "taken.mkv: is a folder"},
        Refusal{"NoFrameShown", "--frames 5 --video run.mkv -- -h",
                "run.mkv: no frame was shown, so there is no video to write", false},
        Refusal{"ScaleOutOfRange", "--frames 5 --video run.mkv --video-scale 9", "--video-scale"},
        Refusal{"SizeAndScale", "--frames 5 --video run.mkv --video-scale 2 --video-size 640x480",
                "--video-scale excludes --video-size"},
        Refusal{"OddSize", "--frames 5 --video run.mp4 --video-size 1919x1080", "--video-size"},
        Refusal{"SizeWithoutVideo", "--frames 5 --video-size 1920x1080", "need --video FILE"},
        Refusal{"ScreenLargerThanSize",
                "--frames 5 --video run.mkv --video-size 600x400 --refuse-mode 320x240",
                "run.mkv: the screen's 640x480 does not fit in the video's 600x400", false},
        Refusal{"BadBitRate", "--frames 5 --video run.mp4 --video-bitrate 8Q", "--video-bitrate"},
        Refusal{"BitRateForLossless", "--frames 5 --video run.mkv --video-bitrate 8M",
                "run.mkv: .mkv videos are lossless and take no bit rate"},
        Refusal{"WavIsFolder", "--frames 5 --wav taken.mkv", "taken.mkv: is a folder"},
        Refusal{"WavInMissingFolder", "--frames 5 --wav missing/run.wav",
                "missing/run.wav: cannot write: No such file or directory"},
        Refusal{"SheetIsFolder", "--frames 5 --png 1 --out taken.mkv --sheet taken.mkv",
                "taken.mkv: is a folder"},
        Refusal{"SheetWithoutFrames", "--frames 5 --sheet sheet.png",
                "sheet.png: a contact sheet shows the saved frames: add --png LIST"},
        Refusal{"OutIsAFile", "--frames 5 --png 1 --out /dev/null",
                "/dev/null: is not a folder (--out)"},
        // The video is checked after the files: its bad name still leaves the WAV unmade.
        Refusal{"VideoAfterWav", "--frames 5 --wav run.wav --video missing/run.mkv",
                "missing/run.mkv: cannot write"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VideoCapture, VersionNamesTheProjectVersion) {
  const ScratchFolder scratch;
  const Result run = Capture(scratch.path, "--version");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "tessaly-capture " TESSALY_VERSION "\n");
}

}  // namespace
