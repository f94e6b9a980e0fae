/*
 * Turns the capture tool's command line into CaptureOptions. CLI11 fills the plain options
 * directly and keeps the frame list, input list, sizes and bit rate as text, which
 * ParseCaptureOptions then checks and converts with the parsers here. ParseCaptureOptions returns
 * -1 when the run should go on, and otherwise the exit status to return at once: 0 after help or
 * version, 2 for any bad option. Each error is printed to stderr before it returns.
 */
#include "capture_options.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cstdio>

namespace {

// Upper bound for --frames and for every frame in --png and --input. A range such as 1-100000000
// can therefore add at most this many entries, and each one fits in uint32_t.
constexpr std::uint32_t kMaxFrameNumber = 100'000'000;
constexpr int kMaxVideoSide = 8192;
constexpr std::int64_t kMaxBitRate = 1'000'000'000;

// Accepts only a string made wholly of decimal digits. from_chars must consume every character, so
// "12a", "+5", " 5" and "" fail, and a value too large for uint64_t fails with an out-of-range
// error.
bool ParseNumber(const std::string& text, std::uint64_t* value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto result = std::from_chars(text.data(), end, *value);
  return result.ec == std::errc() && result.ptr == end;
}

// Keeps empty parts: "1,,2" gives "1", "" and "2", and "" gives one empty part. A stray comma
// therefore reaches the item parser and is rejected there.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

}  // namespace

bool ParseFrameList(const std::string& text, std::set<std::uint32_t>* frames, std::string* error) {
  for (const std::string& item : Split(text, ',')) {
    const std::size_t dash = item.find('-');
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    // An item without a dash is a single frame (last = first). Otherwise the text on each side of
    // the first dash must be a number, so "5-", "-5" and "1-2-3" fail.
    const bool ok = dash == std::string::npos ? ParseNumber(item, &first) && (last = first, true)
                                              : ParseNumber(item.substr(0, dash), &first) &&
                                                    ParseNumber(item.substr(dash + 1), &last);
    // Frame numbers are 1-based, so "0" fails. A reversed range such as "9-3" also fails.
    if (!ok || first < 1 || last < first || last > kMaxFrameNumber) {
      *error = "bad frame list item \"" + item + "\" (expected N or N-M, 1-based, N <= M)";
      return false;
    }
    // The set drops duplicates and sorts: "5,3-6" gives 3, 4, 5, 6.
    for (std::uint64_t n = first; n <= last; ++n) frames->insert(static_cast<std::uint32_t>(n));
  }
  return true;
}

bool ParseInputList(const std::string& text,
                    std::vector<std::pair<std::uint64_t, HeadlessInput>>* inputs,
                    std::string* error) {
  for (const std::string& item : Split(text, ',')) {
    // Only the first colon splits the item; everything after it goes to ParseHeadlessInput as the
    // event name.
    const std::size_t colon = item.find(':');
    std::uint64_t frame = 0;
    HeadlessInput input;
    if (colon == std::string::npos || !ParseNumber(item.substr(0, colon), &frame) || frame < 1 ||
        frame > kMaxFrameNumber) {
      *error = "bad input item \"" + item + "\" (expected FRAME:EVENT, FRAME 1-based)";
      return false;
    }
    if (!ParseHeadlessInput(item.substr(colon + 1), &input)) {
      *error = "unknown input event \"" + item.substr(colon + 1) +
               "\" (esc, space, pause, lmb, rmb, altf4, deactivate or activate)";
      return false;
    }
    // Items keep the order given, and a repeated FRAME:EVENT is added twice.
    inputs->emplace_back(frame, input);
  }
  return true;
}

// Either x or X separates the sides: "320X240" gives 320 and 240. A zero side or one above `limit`
// fails, so the values stored as int are at most `limit`.
bool ParseSize(const std::string& text, int limit, int* width, int* height) {
  const std::size_t x = text.find_first_of("xX");
  std::uint64_t w = 0;
  std::uint64_t h = 0;
  if (x == std::string::npos || !ParseNumber(text.substr(0, x), &w) ||
      !ParseNumber(text.substr(x + 1), &h) || w == 0 || h == 0 ||
      w > static_cast<std::uint64_t>(limit) || h > static_cast<std::uint64_t>(limit)) {
    return false;
  }
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return true;
}

// k or K means thousands and only an upper-case M means millions, so "8m" fails. For example, "8M"
// is 8 × 1,000,000 = 8,000,000.
bool ParseBitRate(const std::string& text, std::int64_t* bits) {
  std::string digits = text;
  std::uint64_t unit = 1;
  if (!digits.empty() && (digits.back() == 'k' || digits.back() == 'K')) unit = 1000;
  if (!digits.empty() && digits.back() == 'M') unit = 1'000'000;
  if (unit != 1) digits.pop_back();
  std::uint64_t value = 0;
  // The limit is divided by the unit so that value * unit cannot pass kMaxBitRate: "1001M" fails
  // because 1001 > 1000.
  if (!ParseNumber(digits, &value) || value == 0 ||
      value > static_cast<std::uint64_t>(kMaxBitRate) / unit) {
    return false;
  }
  *bits = static_cast<std::int64_t>(value * unit);
  return true;
}

int ParseCaptureOptions(int argc, char** argv, CaptureOptions* options) {
  CLI::App app{
      "Runs the whole intro on the deterministic headless backend (virtual 60 Hz display) and "
      "saves what a viewer would see and hear.",
      "tessaly-capture"};
  std::string png_list;
  std::string input_list;
  std::string refuse_mode;
  app.add_option("--frames", options->frames,
                 "stop after N scene frames (default 600), or earlier when the intro exits")
      ->check(CLI::Range(1u, kMaxFrameNumber));
  app.add_option("--png", png_list,
                 "frames to save as OUT/frame-NNNNNN.png; 1-based scene frame numbers, e.g. "
                 "1,100-120,764");
  app.add_option("--out", options->out_dir, "output folder (default capture/)");
  app.add_option("--wav", options->wav_path, "the audio that the sound device played, as WAV");
  app.add_option("--input", input_list,
                 "FRAME:EVENT,... delivered before that frame; EVENT is esc, space, pause, lmb, "
                 "rmb, altf4, deactivate or activate");
  app.add_option("--refuse-mode", refuse_mode,
                 "the virtual display refuses that mode (to exercise the 640x480 fallback)");
  app.add_option("--sheet", options->sheet_path, "a contact sheet PNG of the saved frames");
  app.add_option("--video", options->video_path,
                 "the run as a video with its sound: .mp4 (H.264 + AAC), .webm (VP9 + Opus) or "
                 ".mkv (FFV1 + FLAC, lossless)");
  // Range(1, 8) allows scales from 1 to 8.
  CLI::Option* scale = app.add_option("--video-scale", options->video_scale,
                                      "each screen pixel as NxN video pixels (default 3: 960x720)")
                           ->check(CLI::Range(1, 8));
  std::string video_size;
  std::string video_bit_rate;
  app.add_option("--video-size", video_size,
                 "the video's picture size, e.g. 1920x1080: the screen at the largest whole scale "
                 "that fits, centred on black")
      ->excludes(scale);
  app.add_option("--video-bitrate", video_bit_rate,
                 "the picture's bit rate for .mp4 and .webm, e.g. 8M or 6500k (default: constant "
                 "quality)");
  app.set_version_flag("--version", "tessaly-capture " TESSALY_VERSION);
  app.add_option("intro-options", options->intro_arguments, "options passed to the intro");
  // Arguments after the first positional one are all taken as intro options, so an intro flag is
  // passed through rather than read as one of this tool's options.
  app.positionals_at_end();
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& failure) {
    // app.exit prints the help, the version or the error, and returns 0 only for help and version.
    return app.exit(failure) == 0 ? 0 : 2;
  }
  std::string error;
  // The lists are parsed only after CLI11 succeeds, so each message can name the option it came
  // from.
  if (!png_list.empty() && !ParseFrameList(png_list, &options->png_frames, &error)) {
    std::fprintf(stderr, "tessaly-capture: --png: %s\n", error.c_str());
    return 2;
  }
  if (!input_list.empty() && !ParseInputList(input_list, &options->inputs, &error)) {
    std::fprintf(stderr, "tessaly-capture: --input: %s\n", error.c_str());
    return 2;
  }
  if (!refuse_mode.empty() &&
      !ParseSize(refuse_mode, 4096, &options->refuse_width, &options->refuse_height)) {
    std::fprintf(stderr, "tessaly-capture: --refuse-mode: expected WxH such as 320x240\n");
    return 2;
  }
  // Even sides, so that 4:2:0 colour samples cover whole pairs of pixels.
  if (!video_size.empty() &&
      (!ParseSize(video_size, kMaxVideoSide, &options->video_width, &options->video_height) ||
       options->video_width % 2 != 0 || options->video_height % 2 != 0)) {
    std::fprintf(stderr,
                 "tessaly-capture: --video-size: expected WxH with even sides up to %d, such as "
                 "1920x1080\n",
                 kMaxVideoSide);
    return 2;
  }
  if (!video_bit_rate.empty() && !ParseBitRate(video_bit_rate, &options->video_bit_rate)) {
    std::fprintf(stderr,
                 "tessaly-capture: --video-bitrate: expected bits a second such as 8M, 6500k or "
                 "8000000\n");
    return 2;
  }
  // video_width and video_bit_rate become nonzero only through --video-size and --video-bitrate,
  // which are meaningless without a video file to write.
  if ((options->video_width != 0 || options->video_bit_rate != 0) && options->video_path.empty()) {
    std::fprintf(stderr, "tessaly-capture: --video-size and --video-bitrate need --video FILE\n");
    return 2;
  }
  // -1 tells main that parsing succeeded and the capture should run.
  return -1;
}
