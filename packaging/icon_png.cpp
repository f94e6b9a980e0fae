// tessaly-icon-png: writes the window icon as RGBA PNGs in the hicolor theme's layout, one per
// size, for the desktop entry: OUTDIR/NxN/apps/tessaly-intro.png.
//
//   tessaly-icon-png OUTDIR SIZE...
//
// The 32x32 16-colour icon is resampled by area: whole multiples of 32 come out as sharp
// blocks, smaller and in-between sizes average the pixels they cover. Colour 0, the icon's
// background, is transparent. Exit code 0 on success, 1 when a file cannot be written, 2 for a
// bad command line.
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "assets/scene_assets.h"
#include "window_icon_png.h"

namespace {

constexpr int kMaxSize = 1024;

bool WritePng(const std::string& path, const std::vector<std::uint8_t>& png) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    std::fprintf(stderr, "tessaly-icon-png: cannot write %s: %s\n", path.c_str(),
                 std::strerror(errno));
    return false;
  }
  bool ok = !png.empty() && std::fwrite(png.data(), 1, png.size(), file) == png.size();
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
    const std::vector<std::uint8_t> png = ResampledIconPng(kWindowIcon, kWindowIconPalette, size);
    if (!WritePng((folder / "tessaly-intro.png").string(), png)) return 1;
  }
  return 0;
}
