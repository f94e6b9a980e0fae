// The capture tool's command line.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/headless/headless_backend.h"

struct CaptureOptions {
  std::uint32_t frames = 600;
  std::set<std::uint32_t> png_frames;
  std::string out_dir = "capture";
  std::string wav_path;
  std::vector<std::pair<std::uint64_t, HeadlessInput>> inputs;
  int refuse_width = 0;
  int refuse_height = 0;
  std::string sheet_path;
  std::string video_path;
  int video_scale = 3;
  int video_width = 0;  // with --video-size: the whole picture, the screen centred on black
  int video_height = 0;
  std::int64_t video_bit_rate = 0;  // bits a second; 0: the format's constant quality
  std::vector<std::string> intro_arguments;
};

// Parses a frame list such as "1,100-120,764" (1-based, ranges inclusive).
bool ParseFrameList(const std::string& text, std::set<std::uint32_t>* frames, std::string* error);
// Parses "FRAME:EVENT,...".
bool ParseInputList(const std::string& text,
                    std::vector<std::pair<std::uint64_t, HeadlessInput>>* inputs,
                    std::string* error);

// Parses "WxH" (each 1 to `limit`); false for anything else.
bool ParseSize(const std::string& text, int limit, int* width, int* height);
// Parses a bit rate: bits a second, or with k or M for thousands or millions ("8M", "6500k").
bool ParseBitRate(const std::string& text, std::int64_t* bits);

// Returns -1 when the run should go on, otherwise the exit code (0 after --help).
int ParseCaptureOptions(int argc, char** argv, CaptureOptions* options);
