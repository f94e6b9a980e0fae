// tessaly-overlay-text: reads the info overlay's status line off a screen shot, with the
// overlay's own font, for the end-to-end tests of the SDL binary.
//   tessaly-overlay-text SCREEN.png X Y SCALE
// X, Y and SCALE place the 320x240 picture on the screen (as TESSALY_TRACE=1 reports it). Prints
// every picture row that reads as a whole line of the font with " FPS" in it, as "ROW: TEXT";
// exits 0 when there was one, 1 when not, 2 on unreadable input.
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "overlay/overlay_font.h"

namespace {

constexpr int kPictureWidth = 320;
constexpr int kPictureHeight = 240;
constexpr int kCells = kPictureWidth / kOverlayGlyphWidth;

struct Screen {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> rgb;  // 0xRRGGBB
};

bool ReadPng(const char* path, Screen* screen) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path) == 0) return false;
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> bytes(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr) == 0) return false;
  screen->width = static_cast<int>(image.width);
  screen->height = static_cast<int>(image.height);
  screen->rgb.resize(bytes.size() / 3);
  for (std::size_t i = 0; i < screen->rgb.size(); ++i) {
    screen->rgb[i] =
        std::uint32_t{bytes[3 * i]} << 16 | std::uint32_t{bytes[3 * i + 1]} << 8 | bytes[3 * i + 2];
  }
  return true;
}

// The glyph a cell shows: every ink pixel one colour, every paper pixel another (a blank cell
// is all paper). Returns 0 when no glyph fits.
char ReadCell(const std::uint32_t (&cell)[kOverlayGlyphHeight][kOverlayGlyphWidth]) {
  for (int g = 0; g < kOverlayGlyphCount; ++g) {
    bool fits = true;
    bool ink_seen = false;
    bool paper_seen = false;
    std::uint32_t ink = 0;
    std::uint32_t paper = 0;
    for (int r = 0; r < kOverlayGlyphHeight && fits; ++r) {
      const std::uint8_t bits = kOverlayFont[static_cast<std::size_t>(r) * kOverlayGlyphCount + g];
      for (int x = 0; x < kOverlayGlyphWidth && fits; ++x) {
        const bool is_ink = (bits >> (7 - x)) & 1;
        bool& seen = is_ink ? ink_seen : paper_seen;
        std::uint32_t& colour = is_ink ? ink : paper;
        if (!seen) {
          seen = true;
          colour = cell[r][x];
        }
        fits = cell[r][x] == colour;
      }
    }
    if (fits && !(ink_seen && paper_seen && ink == paper)) return kOverlayCharset[g];
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: tessaly-overlay-text SCREEN.png X Y SCALE\n");
    return 2;
  }
  Screen screen;
  if (!ReadPng(argv[1], &screen)) {
    std::fprintf(stderr, "tessaly-overlay-text: cannot read %s as PNG\n", argv[1]);
    return 2;
  }
  const int left = std::atoi(argv[2]);
  const int top = std::atoi(argv[3]);
  const int scale = std::atoi(argv[4]);
  if (scale < 1 || left < 0 || top < 0 || left + kPictureWidth * scale > screen.width ||
      top + kPictureHeight * scale > screen.height) {
    std::fprintf(stderr,
                 "tessaly-overlay-text: the picture at %d,%d scaled %dx is not on the "
                 "%dx%d screen\n",
                 left, top, scale, screen.width, screen.height);
    return 2;
  }
  // The picture's pixel (x, y), from the middle of its square on the screen.
  const auto pixel = [&](int x, int y) {
    return screen.rgb[static_cast<std::size_t>(top + y * scale + scale / 2) * screen.width + left +
                      x * scale + scale / 2];
  };
  bool found = false;
  for (int row = 0; row + kOverlayGlyphHeight <= kPictureHeight; ++row) {
    std::string text;
    for (int c = 0; c < kCells; ++c) {
      std::uint32_t cell[kOverlayGlyphHeight][kOverlayGlyphWidth];
      for (int r = 0; r < kOverlayGlyphHeight; ++r) {
        for (int x = 0; x < kOverlayGlyphWidth; ++x) {
          cell[r][x] = pixel(c * kOverlayGlyphWidth + x, row + r);
        }
      }
      const char glyph = ReadCell(cell);
      if (glyph == 0) break;
      text += glyph;
    }
    if (static_cast<int>(text.size()) == kCells && text.find(" FPS") != std::string::npos) {
      std::printf("%d: %s\n", row, text.c_str());
      found = true;
    }
  }
  return found ? 0 : 1;
}
