// tessaly-screencmp: reads an X screen dump (xwd's format) and compares its top-left corner with
// PNG frames, pixel by pixel in RGB.
//   tessaly-screencmp match SCREEN.xwd FRAME.png...  prints the first frame equal to the
//       screen's corner of the frame's size ("match FILE"), or the closest one ("closest FILE
//       N pixels differ"); exits 0 on a match, 1 without one, 2 on unreadable input
//   tessaly-screencmp colours SCREEN.xwd W H          prints the number of distinct colours in
//       the top-left W x H pixels
//   tessaly-screencmp png SCREEN.xwd OUT.png          writes the dump as an RGB PNG
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> rgb;  // 0xRRGGBB, rows without gaps
  std::uint32_t At(int x, int y) const { return rgb[static_cast<std::size_t>(y) * width + x]; }
};

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what);
}

std::uint32_t BigEndian32(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  return std::uint32_t{bytes[offset]} << 24 | std::uint32_t{bytes[offset + 1]} << 16 |
         std::uint32_t{bytes[offset + 2]} << 8 | bytes[offset + 3];
}

// The value of `mask`'s bits in `pixel`, scaled to 0..255.
std::uint32_t Channel(std::uint32_t pixel, std::uint32_t mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1) == 0) ++shift;
  const std::uint32_t max = mask >> shift;
  return ((pixel & mask) >> shift) * 255 / max;
}

// An xwd dump: a big-endian header of 25 32-bit fields and the window name, a colour map of
// 12-byte entries, then the pixels. Only TrueColor (class 4) and DirectColor (5) dumps of 24
// or 32 bits per pixel, as a 24-bit X screen gives, are read.
Image ReadXwd(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail(path + ": cannot open");
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  constexpr std::size_t kHeaderFields = 25;
  if (bytes.size() < kHeaderFields * 4) Fail(path + ": too short for an xwd header");
  auto field = [&](int index) { return BigEndian32(bytes, static_cast<std::size_t>(index) * 4); };
  const std::uint32_t header_size = field(0);
  const std::uint32_t version = field(1);
  const std::uint32_t width = field(4);
  const std::uint32_t height = field(5);
  const std::uint32_t byte_order = field(7);  // 0 least significant byte first
  const std::uint32_t bits_per_pixel = field(11);
  const std::uint32_t bytes_per_line = field(12);
  const std::uint32_t visual_class = field(13);
  const std::uint32_t masks[3] = {field(14), field(15), field(16)};
  const std::uint32_t colour_entries = field(19);
  if (version != 7) Fail(path + ": not an xwd dump of version 7");
  if (visual_class != 4 && visual_class != 5) Fail(path + ": not a TrueColor dump");
  if (bits_per_pixel != 24 && bits_per_pixel != 32) Fail(path + ": not 24 or 32 bits per pixel");
  if (width == 0 || height == 0 || width > 16384 || height > 16384) Fail(path + ": bad size");
  const std::uint64_t pixels_at = std::uint64_t{header_size} + std::uint64_t{colour_entries} * 12;
  const std::uint32_t pixel_bytes = bits_per_pixel / 8;
  if (bytes_per_line < std::uint64_t{width} * pixel_bytes ||
      pixels_at + std::uint64_t{bytes_per_line} * height > bytes.size()) {
    Fail(path + ": the pixels run past the end of the file");
  }
  Image image;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.rgb.resize(static_cast<std::size_t>(width) * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = bytes.data() + pixels_at + std::uint64_t{y} * bytes_per_line;
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint8_t* p = row + x * pixel_bytes;
      std::uint32_t pixel = 0;
      for (std::uint32_t i = 0; i < pixel_bytes; ++i) {
        const std::uint32_t byte = byte_order == 0 ? p[pixel_bytes - 1 - i] : p[i];
        pixel = pixel << 8 | byte;
      }
      image.rgb[static_cast<std::size_t>(y) * width + x] =
          Channel(pixel, masks[0]) << 16 | Channel(pixel, masks[1]) << 8 | Channel(pixel, masks[2]);
    }
  }
  return image;
}

Image ReadPng(const std::string& path) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) Fail(path + ": " + png.message);
  png.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr)) {
    Fail(path + ": " + png.message);
  }
  Image image;
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  image.rgb.resize(static_cast<std::size_t>(png.width) * png.height);
  for (std::size_t i = 0; i < image.rgb.size(); ++i) {
    image.rgb[i] = std::uint32_t{pixels[i * 3]} << 16 | std::uint32_t{pixels[i * 3 + 1]} << 8 |
                   pixels[i * 3 + 2];
  }
  return image;
}

void WritePng(const std::string& path, const Image& image) {
  std::vector<std::uint8_t> pixels;
  pixels.reserve(image.rgb.size() * 3);
  for (std::uint32_t value : image.rgb) {
    pixels.push_back(static_cast<std::uint8_t>(value >> 16));
    pixels.push_back(static_cast<std::uint8_t>(value >> 8));
    pixels.push_back(static_cast<std::uint8_t>(value));
  }
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGB;
  if (!png_image_write_to_file(&png, path.c_str(), 0, pixels.data(), 0, nullptr)) {
    Fail(path + ": " + png.message);
  }
}

// Pixels of `frame` that differ from the screen's corner of the same size.
std::size_t Differences(const Image& screen, const Image& frame) {
  if (frame.width > screen.width || frame.height > screen.height) return frame.rgb.size();
  std::size_t differ = 0;
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) differ += screen.At(x, y) != frame.At(x, y);
  }
  return differ;
}

int Match(const std::string& screen_path, const std::vector<std::string>& frames) {
  const Image screen = ReadXwd(screen_path);
  std::string closest;
  std::size_t closest_differ = 0;
  for (const std::string& path : frames) {
    const std::size_t differ = Differences(screen, ReadPng(path));
    if (differ == 0) {
      std::printf("match %s\n", path.c_str());
      return 0;
    }
    if (closest.empty() || differ < closest_differ) {
      closest = path;
      closest_differ = differ;
    }
  }
  std::printf("closest %s %zu pixels differ\n", closest.c_str(), closest_differ);
  return 1;
}

int Colours(const std::string& screen_path, int width, int height) {
  const Image screen = ReadXwd(screen_path);
  if (width <= 0 || height <= 0 || width > screen.width || height > screen.height) {
    Fail("the corner " + std::to_string(width) + "x" + std::to_string(height) +
         " does not fit the screen");
  }
  std::set<std::uint32_t> seen;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) seen.insert(screen.At(x, y));
  }
  std::printf("%zu\n", seen.size());
  return 0;
}

int Usage() {
  std::fputs(
      "usage: tessaly-screencmp match SCREEN.xwd FRAME.png...\n"
      "       tessaly-screencmp colours SCREEN.xwd WIDTH HEIGHT\n"
      "       tessaly-screencmp png SCREEN.xwd OUT.png\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return Usage();
  const std::string command = argv[1];
  try {
    if (command == "match") return Match(argv[2], std::vector<std::string>(argv + 3, argv + argc));
    if (command == "colours" && argc == 5) {
      return Colours(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    }
    if (command == "png" && argc == 4) {
      WritePng(argv[3], ReadXwd(argv[2]));
      return 0;
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tessaly-screencmp: %s\n", error.what());
    return 2;
  }
  return Usage();
}
