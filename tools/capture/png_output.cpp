/*
 * Writes captured frames to PNG files through libpng. Both public writers build a list of row
 * pointers and hand it to one template helper, which opens the file, runs a caller-supplied lambda
 * to set the header (and palette), writes the rows and flushes. WriteIndexedPng points its rows
 * straight into the frame's index buffer and writes all 256 palette entries. WriteContactSheet
 * first expands palette indices into an RGB grid of fixed-size cells, then writes that grid. Any
 * failure returns false, with a message that starts with the path.
 */
#include "png_output.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Writes rows through libpng; `setup` sets the header and palette.
template <typename Setup>
bool WritePng(const std::string& path, int width, int height,
              const std::vector<const std::uint8_t*>& rows, Setup setup, std::string* error) {
  // The unique_ptr closes the file on every return, including the longjmp error path below.
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (png == nullptr || info == nullptr) {
    png_destroy_write_struct(&png, &info);
    *error = path + ": out of memory";
    return false;
  }
  // libpng reports encoding errors by jumping back here, so this branch is the error handler for
  // every png_ call that follows.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    *error = path + ": PNG encoding failed";
    return false;
  }
  png_init_io(png, file.get());
  setup(png, info, width, height);
  png_write_info(png, info);
  for (const std::uint8_t* row : rows) png_write_row(png, row);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // This checks that the buffered bytes were written out, because the closer ignores fclose's
  // result.
  if (std::fflush(file.get()) != 0) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

bool WriteIndexedPng(const std::string& path, const CapturedFrame& frame, std::string* error) {
  std::vector<const std::uint8_t*> rows;
  // This assumes the index rows are packed with a stride of exactly `width` bytes.
  for (int y = 0; y < frame.height; ++y) rows.push_back(frame.indices.data() + y * frame.width);
  return WritePng(
      path, frame.width, frame.height, rows,
      [&](png_structp png, png_infop info, int width, int height) {
        png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        // All 256 entries are written whether or not the frame uses them.
        png_color colours[256];
        for (int i = 0; i < 256; ++i) {
          colours[i] =
              png_color{frame.palette[i].peRed, frame.palette[i].peGreen, frame.palette[i].peBlue};
        }
        png_set_PLTE(png, info, colours, 256);
      },
      error);
}

bool WriteContactSheet(const std::string& path, const std::vector<CapturedFrame>& frames,
                       std::string* error) {
  constexpr int kCellWidth = 320;
  constexpr int kCellHeight = 240;
  constexpr int kGap = 4;
  constexpr int kColumns = 4;
  if (frames.empty()) {
    *error = path + ": no frames were saved for the sheet";
    return false;
  }
  // For example, 6 frames give 4 columns and 2 rows, so the sheet is 4*320+5*4 = 1300 by 2*240+3*4
  // = 492 pixels.
  const int columns =
      static_cast<int>(frames.size()) < kColumns ? static_cast<int>(frames.size()) : kColumns;
  const int rows_of_cells = (static_cast<int>(frames.size()) + kColumns - 1) / kColumns;
  const int width = columns * kCellWidth + (columns + 1) * kGap;
  const int height = rows_of_cells * kCellHeight + (rows_of_cells + 1) * kGap;
  // Gaps, unused cells and the uncovered part of small frames stay dark grey (40).
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3, 40);
  for (std::size_t n = 0; n < frames.size(); ++n) {
    const CapturedFrame& frame = frames[n];
    // The scale comes from the width alone and samples the nearest pixel: a 640x480 frame takes
    // every second pixel and fills its 320x240 cell, while anything narrower than 640 uses scale 1
    // and is cropped to the cell.
    const int scale = frame.width / kCellWidth > 0 ? frame.width / kCellWidth : 1;
    const int left = kGap + static_cast<int>(n % kColumns) * (kCellWidth + kGap);
    const int top = kGap + static_cast<int>(n / kColumns) * (kCellHeight + kGap);
    for (int y = 0; y < kCellHeight && y * scale < frame.height; ++y) {
      for (int x = 0; x < kCellWidth && x * scale < frame.width; ++x) {
        const PALETTEENTRY& colour =
            frame.palette[frame.indices[static_cast<std::size_t>(y * scale) * frame.width +
                                        x * scale]];
        std::uint8_t* out = &rgb[(static_cast<std::size_t>(top + y) * width + left + x) * 3];
        out[0] = colour.peRed;
        out[1] = colour.peGreen;
        out[2] = colour.peBlue;
      }
    }
  }
  std::vector<const std::uint8_t*> rows;
  for (int y = 0; y < height; ++y)
    rows.push_back(rgb.data() + static_cast<std::size_t>(y) * width * 3);
  return WritePng(
      path, width, height, rows,
      [](png_structp png, png_infop info, int w, int h) {
        png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
      },
      error);
}
