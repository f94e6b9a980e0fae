/*
 * Encodes the 32x32 indexed icon as PNG bytes in memory, in one of two ways. SharpIconPng enlarges
 * it by a whole factor into an 8-bit palette image, and ResampledIconPng box-filters it to any
 * side as RGBA. Each fills a PngImage that points at a pixel buffer it owns, then passes it to
 * EncodePng. EncodePng drives libpng with a write callback that appends to a vector, so no file is
 * written, and the buffer must outlive that call.
 */
#include "window_icon_png.h"

#include <png.h>

#include <algorithm>
#include <cstddef>

namespace {

using Bytes = std::vector<std::uint8_t>;

// What a PNG holds: `side` x `side` pixels of 8-bit samples, row by row in `pixels`.
struct PngImage {
  std::uint32_t side = 0;
  int colour_type = PNG_COLOR_TYPE_RGBA;
  // Not owned. Rows are read from it at row_bytes apart, so it must hold side * side samples,
  // times four for RGBA.
  const Bytes* pixels = nullptr;
  const std::uint8_t* palette = nullptr;  // PNG_COLOR_TYPE_PALETTE: 16 RGB colours, 0 clear
  int compression_level = -1;             // zlib's level, or -1 for libpng's default
};

// The image encoded as a PNG file's bytes; empty when libpng fails.
Bytes EncodePng(const PngImage& image) {
  // One index byte per pixel for palette images, four bytes for RGBA.
  const std::size_t row_bytes =
      static_cast<std::size_t>(image.side) * (image.colour_type == PNG_COLOR_TYPE_RGBA ? 4 : 1);
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // libpng's errors jump back here, over nothing that owns memory.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  // Each block of bytes libpng emits is appended to out through the io pointer, so out grows in
  // file order.
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t size) {
        auto* to = static_cast<Bytes*>(png_get_io_ptr(p));
        to->insert(to->end(), data, data + size);
      },
      nullptr);
  png_set_IHDR(png, info, image.side, image.side, 8, image.colour_type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (image.colour_type == PNG_COLOR_TYPE_PALETTE) {
    png_color palette[kIconColourCount];
    for (int n = 0; n < kIconColourCount; ++n) {
      palette[n] = {image.palette[n * 3], image.palette[n * 3 + 1], image.palette[n * 3 + 2]};
    }
    png_set_PLTE(png, info, palette, kIconColourCount);
    png_byte clear = 0;
    // A single tRNS entry with alpha 0 makes palette entry 0 transparent. Under the PNG rules,
    // entries past the end of the tRNS list stay opaque.
    png_set_tRNS(png, info, &clear, 1, nullptr);
  }
  if (image.compression_level >= 0) png_set_compression_level(png, image.compression_level);
  png_write_info(png, info);
  for (std::uint32_t y = 0; y < image.side; ++y) {
    png_write_row(png, const_cast<png_bytep>(image.pixels->data() + y * row_bytes));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace

Bytes SharpIconPng(const std::uint8_t* pixels, const std::uint8_t* colours, int scale) {
  const std::uint32_t side = static_cast<std::uint32_t>(kIconSide * scale);
  Bytes indices(static_cast<std::size_t>(side) * side);
  for (std::uint32_t y = 0; y < side; ++y) {
    for (std::uint32_t x = 0; x < side; ++x) {
      // Nearest neighbour by integer division: with scale 3, output pixel (50, 10) takes icon
      // pixel (16, 3).
      indices[y * side + x] = pixels[(y / scale) * kIconSide + x / scale];
    }
  }
  PngImage image;
  image.side = side;
  image.colour_type = PNG_COLOR_TYPE_PALETTE;
  image.pixels = &indices;
  image.palette = colours;
  image.compression_level = 9;
  return EncodePng(image);
}

Bytes ResampledIconPng(const std::uint8_t* pixels, const std::uint8_t* colours, int size) {
  Bytes rgba(static_cast<std::size_t>(size) * size * 4);
  // On a grid of kIconSide * size units per side, output pixel x spans [x * 32, x * 32 + 32)
  // and icon pixel i spans [i * size, i * size + size).
  auto overlap = [size](int out, int in) {
    const int start = std::max(out * kIconSide, in * size);
    const int end = std::min(out * kIconSide + kIconSide, in * size + size);
    return std::max(0, end - start);
  };
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      std::uint64_t sum[4] = {};
      // Only icon pixels whose span meets this output pixel are visited. At size 48, output x = 1
      // spans [32, 64) and meets icon pixels 0 and 1, with 16 units each.
      for (int j = y * kIconSide / size; j < kIconSide && j * size < (y + 1) * kIconSide; ++j) {
        for (int i = x * kIconSide / size; i < kIconSide && i * size < (x + 1) * kIconSide; ++i) {
          const std::uint64_t weight = static_cast<std::uint64_t>(overlap(x, i)) * overlap(y, j);
          const int index = pixels[j * kIconSide + i] & 15;
          // Transparent pixels add neither colour nor weight, so the colour is averaged over
          // opaque coverage only and is not darkened at the edges.
          if (index == 0) continue;  // transparent
          const std::uint8_t* rgb = colours + index * 3;
          for (int c = 0; c < 3; ++c) sum[c] += weight * rgb[c];
          sum[3] += weight;
        }
      }
      std::uint8_t* out = &rgba[(static_cast<std::size_t>(y) * size + x) * 4];
      const std::uint64_t area = static_cast<std::uint64_t>(kIconSide) * kIconSide;
      for (int c = 0; c < 3; ++c) {
        // Rounded weighted mean of the opaque colours; a fully transparent pixel gets black.
        out[c] = sum[3] == 0 ? 0 : static_cast<std::uint8_t>((sum[c] + sum[3] / 2) / sum[3]);
      }
      // Alpha is the opaque share of the area. At size 16 each output pixel covers 2x2 icon pixels
      // of weight 256 out of 1024, so three opaque ones give (768*255+512)/1024 = 191.
      out[3] = static_cast<std::uint8_t>((sum[3] * 255 + area / 2) / area);
    }
  }
  PngImage image;
  image.side = static_cast<std::uint32_t>(size);
  image.pixels = &rgba;
  return EncodePng(image);
}
