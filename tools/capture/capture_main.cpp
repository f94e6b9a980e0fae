// tessaly-capture: runs the whole intro on the headless backend and writes what a viewer would
// see (indexed PNGs with the live palette, a contact sheet) and hear (WAV), or both as a video.
#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "assets/scene_assets.h"
#include "capture_options.h"
#include "platform/headless/headless_backend.h"
#include "platform/resources.h"
#include "png_output.h"
#include "shell/shell.h"
#include "sound/player.h"
#include "video_output.h"
#include "video_recorder.h"

namespace {

// Thrown from the presentation hook once the last wanted frame is on the screen.
struct CaptureComplete {};

constexpr std::uint32_t kProgressEvery = 300;

// Writes what the virtual sound device played, in the sound buffer's own format.
bool WriteWav(const std::string& path, const HeadlessAudio& audio, std::string* error) {
  const WAVEFORMATEX& format = audio.format();
  if (format.nChannels == 0 || format.nSamplesPerSec == 0) {
    *error = path + ": no sound was played (sound off, or no sound device opened)";
    return false;
  }
  SF_INFO info{};
  info.samplerate = static_cast<int>(format.nSamplesPerSec);
  info.channels = format.nChannels;
  info.format = SF_FORMAT_WAV | (format.wBitsPerSample == 8 ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_16);
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) {
    *error = path + ": " + sf_strerror(nullptr);
    return false;
  }
  const auto& bytes = audio.played();
  const sf_count_t written =
      sf_write_raw(file, bytes.data(), static_cast<sf_count_t>(bytes.size()));
  const bool ok = written == static_cast<sf_count_t>(bytes.size());
  if (!ok) *error = path + ": " + sf_strerror(file);
  sf_close(file);
  return ok;
}

// Whether a file can be written at `path`: not a folder, and an existing file that opens for
// writing or a new one that can be made in its folder (made and removed again to find out).
bool CheckFileOutput(const std::string& path, std::string* error) {
  std::error_code failure;
  if (std::filesystem::is_directory(path, failure)) {
    *error = path + ": is a folder";
    return false;
  }
  const bool existed = std::filesystem::exists(path, failure);
  const int file = open(path.c_str(), existed ? O_WRONLY : O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (file < 0) {
    *error = path + ": cannot write: " + std::strerror(errno);
    return false;
  }
  close(file);
  if (!existed) unlink(path.c_str());
  return true;
}

// Makes the frames' folder and checks every file output asked for before the run, so that a
// name that cannot be written ends it at once rather than after the whole capture. The folder
// comes first: the other files may go into it.
bool PrepareOutputs(const CaptureOptions& options, std::string* error) {
  if (!options.png_frames.empty()) {
    std::error_code failure;
    if (std::filesystem::exists(options.out_dir, failure) &&
        !std::filesystem::is_directory(options.out_dir, failure)) {
      *error = options.out_dir + ": is not a folder (--out)";
      return false;
    }
    std::filesystem::create_directories(options.out_dir, failure);
    if (failure) {
      *error = "cannot create " + options.out_dir + ": " + failure.message();
      return false;
    }
  }
  if (!options.wav_path.empty() && !CheckFileOutput(options.wav_path, error)) return false;
  if (!options.sheet_path.empty()) {
    if (options.png_frames.empty()) {
      *error = options.sheet_path + ": a contact sheet shows the saved frames: add --png LIST";
      return false;
    }
    if (!CheckFileOutput(options.sheet_path, error)) return false;
  }
  return true;
}

std::string FramePath(const std::string& dir, std::uint32_t number) {
  char name[32];
  std::snprintf(name, sizeof name, "frame-%06u.png", number);
  return (std::filesystem::path(dir) / name).string();
}

}  // namespace

int main(int argc, char** argv) {
  CaptureOptions options;
  const int parsed = ParseCaptureOptions(argc, argv, &options);
  if (parsed >= 0) return parsed;

  std::string output_error;
  if (!PrepareOutputs(options, &output_error)) {
    std::fprintf(stderr, "tessaly-capture: %s\n", output_error.c_str());
    return 2;
  }

  // The video file is made before the run, so a name that cannot be written ends it at once.
  VideoWriter video;
  if (!options.video_path.empty()) {
    std::string error;
    const VideoLayout layout{options.video_scale, options.video_width, options.video_height,
                             options.video_bit_rate};
    if (!video.Open(options.video_path, layout, &error)) {
      std::fprintf(stderr, "tessaly-capture: %s\n", error.c_str());
      return 2;
    }
  }

  HeadlessBackend backend;
  SetBackend(&backend);
  VideoRecorder recorder(&video, &backend.audio());
  const bool record_video = !options.video_path.empty();
  if (record_video) {
    backend.OnVerticalBlank([&](std::uint64_t tick) { recorder.VerticalBlank(tick); });
  }
  std::vector<const char*> intro_argv{"tessaly-intro"};
  for (const auto& argument : options.intro_arguments) intro_argv.push_back(argument.c_str());
  SetCommandLineFromArguments(static_cast<int>(intro_argv.size()), intro_argv.data());
  static const IconResource icon{kWindowIcon, kWindowIconPalette};
  RegisterIconResource(IDI_WINDOW_ICON, &icon);
  for (const auto& [frame, input] : options.inputs) backend.AddInput(frame, input);
  if (options.refuse_width != 0) backend.RefuseMode(options.refuse_width, options.refuse_height);
  backend.SetEchoMessageBoxes(true);
  // A run that waits for input that never comes ends after this much virtual time.
  backend.SetTickLimit(static_cast<std::uint64_t>(options.frames) * 4 + 60 * 60);

  const bool show_progress = options.frames >= 2 * kProgressEvery;
  const bool keep_for_sheet = !options.sheet_path.empty();
  std::vector<CapturedFrame> sheet_frames;
  std::uint32_t last_saved = 0;
  bool write_failed = false;

  backend.OnPresent([&](const PresentedFrame& shown) {
    const std::uint32_t number = g_shell.scene_frames;
    if (record_video) recorder.Present(shown);
    if (number != last_saved && options.png_frames.count(number) != 0) {
      last_saved = number;
      CapturedFrame frame{number, shown.width, shown.height, {}, {}};
      frame.indices.resize(static_cast<std::size_t>(shown.width) * shown.height);
      for (int y = 0; y < shown.height; ++y) {
        std::copy_n(shown.pixels + static_cast<std::size_t>(y) * shown.pitch, shown.width,
                    frame.indices.begin() + static_cast<std::ptrdiff_t>(y) * shown.width);
      }
      std::copy_n(shown.palette, 256, frame.palette);
      std::string error;
      if (!WriteIndexedPng(FramePath(options.out_dir, number), frame, &error)) {
        std::fprintf(stderr, "tessaly-capture: %s\n", error.c_str());
        write_failed = true;
      }
      if (keep_for_sheet) sheet_frames.push_back(std::move(frame));
    }
    if (show_progress && number % kProgressEvery == 0 && number != 0) {
      std::fprintf(stderr, "tessaly-capture: frame %u of %u\n", number, options.frames);
    }
    if (number >= options.frames) throw CaptureComplete{};
  });

  bool intro_exited = false;
  UINT exit_code = 0;
  try {
    IntroMain();
  } catch (const ProcessExit& exit) {
    intro_exited = true;
    exit_code = exit.code;
  } catch (const CaptureComplete&) {
  } catch (const HeadlessTimeLimit&) {
    std::fprintf(stderr, "tessaly-capture: stopped: the intro waited for input that never came\n");
  }
  if (!intro_exited && !g_shell.no_sound) {
    PlayerStop();
    PlayerFree();
  }

  if (!options.wav_path.empty()) {
    std::string error;
    if (!WriteWav(options.wav_path, backend.audio(), &error)) {
      std::fprintf(stderr, "tessaly-capture: %s\n", error.c_str());
      write_failed = true;
    }
  }

  if (keep_for_sheet) {
    std::string error;
    if (!WriteContactSheet(options.sheet_path, sheet_frames, &error)) {
      std::fprintf(stderr, "tessaly-capture: %s\n", error.c_str());
      write_failed = true;
    }
  }

  if (record_video) {
    std::string error;
    if (recorder.Finish(&error)) {
      std::fprintf(stderr, "tessaly-capture: %s: %dx%d, %lld frames at 60 fps%s\n",
                   options.video_path.c_str(), video.width(), video.height(),
                   static_cast<long long>(video.pictures()),
                   video.has_sound() ? ", with sound" : ", no sound (none was played)");
    } else {
      std::fprintf(stderr, "tessaly-capture: %s\n", error.c_str());
      write_failed = true;
    }
  }

  std::printf("frames=%u exit=%u\n", g_shell.scene_frames, intro_exited ? exit_code : 0u);
  if (write_failed) return 2;
  return intro_exited ? static_cast<int>(exit_code) : 0;
}
