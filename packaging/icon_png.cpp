// tessaly-icon-png: writes the window icon as RGBA PNGs in the hicolor theme's layout, one per
// size, for the desktop entry: OUTDIR/NxN/apps/tessaly-intro.png.
//
//   tessaly-icon-png OUTDIR SIZE...
//
// The 32x32 16-colour icon is resampled by area: whole multiples of 32 come out as sharp
// blocks, smaller and in-between sizes average the pixels they cover. Colour 0, the icon's
// background, is transparent. Exit code 0 on success, 1 when a file cannot be written, 2 for a
// bad command line.
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "assets/scene_assets.h"

namespace {

constexpr int kIconSize = 32;
constexpr int kMaxSize = 1024;

// size x size RGBA pixels; each covers a (32 / size)-wide square of the icon, whose colours are
// averaged weighted by the area they cover and by their opacity.
std::vector<std::uint8_t> Resample(int size) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size) * size * 4);
  // On a grid of kIconSize * size units per side, output pixel x spans [x * 32, x * 32 + 32)
  // and icon pixel i spans [i * size, i * size + size).
  auto overlap = [size](int out, int in) {
    const int start = std::max(out * kIconSize, in * size);
    const int end = std::min(out * kIconSize + kIconSize, in * size + size);
    return std::max(0, end - start);
  };
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      std::uint64_t sum[4] = {};
      for (int j = y * kIconSize / size; j < kIconSize && j * size < (y + 1) * kIconSize; ++j) {
        for (int i = x * kIconSize / size; i < kIconSize && i * size < (x + 1) * kIconSize; ++i) {
          const std::uint64_t weight = static_cast<std::uint64_t>(overlap(x, i)) * overlap(y, j);
          const int index = kWindowIcon[j * kIconSize + i] & 15;
          if (index == 0) continue;  // transparent
          const std::uint8_t* rgb = kWindowIconPalette + index * 3;
          for (int c = 0; c < 3; ++c) sum[c] += weight * rgb[c];
          sum[3] += weight;
        }
      }
      std::uint8_t* out = &rgba[(static_cast<std::size_t>(y) * size + x) * 4];
      const std::uint64_t area = static_cast<std::uint64_t>(kIconSize) * kIconSize;
      for (int c = 0; c < 3; ++c) {
        out[c] = sum[3] == 0 ? 0 : static_cast<std::uint8_t>((sum[c] + sum[3] / 2) / sum[3]);
      }
      out[3] = static_cast<std::uint8_t>((sum[3] * 255 + area / 2) / area);
    }
  }
  return rgba;
}

bool WritePng(const std::string& path, int size, const std::vector<std::uint8_t>& rgba) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    std::fprintf(stderr, "tessaly-icon-png: cannot write %s: %s\n", path.c_str(),
                 std::strerror(errno));
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  bool ok = info != nullptr;
  if (ok && setjmp(png_jmpbuf(png)) != 0) ok = false;
  if (ok) {
    png_init_io(png, file);
    png_set_IHDR(png, info, size, size, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < size; ++y) {
      png_write_row(png, &rgba[static_cast<std::size_t>(y) * size * 4]);
    }
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(&png, &info);
  if (std::fclose(file) != 0) ok = false;
  if (!ok) std::fprintf(stderr, "tessaly-icon-png: writing %s failed\n", path.c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: tessaly-icon-png OUTDIR SIZE...\n");
    return 2;
  }
  for (int a = 2; a < argc; ++a) {
    int size = 0;
    const char* end = argv[a] + std::strlen(argv[a]);
    const auto parsed = std::from_chars(argv[a], end, size);
    if (parsed.ec != std::errc() || parsed.ptr != end || size < 1 || size > kMaxSize) {
      std::fprintf(stderr, "tessaly-icon-png: bad size \"%s\" (1 to %d)\n", argv[a], kMaxSize);
      return 2;
    }
    const std::filesystem::path folder = std::filesystem::path(argv[1]) /
                                         (std::to_string(size) + "x" + std::to_string(size)) /
                                         "apps";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
      std::fprintf(stderr, "tessaly-icon-png: cannot create %s: %s\n", folder.c_str(),
                   error.message().c_str());
      return 1;
    }
    if (!WritePng((folder / "tessaly-intro.png").string(), size, Resample(size))) return 1;
  }
  return 0;
}
