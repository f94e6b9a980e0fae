// PNG files of presented frames: indexed with the live palette, or an RGB contact sheet.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ddraw.h"

struct CapturedFrame {
  std::uint32_t number;  // scene frame number, 1-based
  int width;
  int height;
  std::vector<std::uint8_t> indices;  // width * height
  PALETTEENTRY palette[256];
};

// Writes an 8-bit indexed PNG. Returns false (with a reason in `error`) on failure.
bool WriteIndexedPng(const std::string& path, const CapturedFrame& frame, std::string* error);
// Writes the frames side by side, four to a row, each at 320x240, as an RGB PNG.
bool WriteContactSheet(const std::string& path, const std::vector<CapturedFrame>& frames,
                       std::string* error);
