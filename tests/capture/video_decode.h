// Reads a video file back with FFmpeg's libraries: every picture as 8-bit RGB, converted the
// way the stream's own colour tags say, and all of its sound as 16-bit samples.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct DecodedVideo {
  std::string video_codec;  // FFmpeg's codec name, "" without a picture stream
  std::string audio_codec;  // "" without a sound stream
  std::string pixel_format;
  std::string colour_range;  // "pc" (full) or "tv"
  int width = 0;
  int height = 0;
  int rate_num = 0;  // the picture stream's average frame rate
  int rate_den = 0;
  int pictures = 0;
  int sample_rate = 0;
  int channels = 0;
  std::vector<std::int16_t> samples;  // interleaved
};

// Called for every picture in order: RGB, three bytes a pixel, rows `stride` bytes apart.
using PictureVisitor = std::function<void(int index, const std::uint8_t* rgb, int stride)>;

// False, with a reason, when the file cannot be opened or decoded.
bool DecodeVideo(const std::string& path, const PictureVisitor& visit, DecodedVideo* out,
                 std::string* error);
