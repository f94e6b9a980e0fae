// tessaly-assetgen SOURCE_DIR OUTPUT_CPP
// tessaly-assetgen --ico SOURCE_DIR OUTPUT_ICO
// tessaly-assetgen --png SOURCE_DIR SIDE OUTPUT_PNG
//
// Turns the editable scene sources (ASCII art, plain texts, the palette and tag path tables)
// and the geometry of the wheel, star and band edges into one C++ file that defines every
// constant of assets/scene_assets.h in its exact binary form. Any source that does not fit its
// form stops the build with a message naming the file and line. With --ico it writes only the
// window icon, as the Windows icon file that the Windows build's resource script embeds; with
// --png the window icon as a PNG of SIDE pixels (a multiple of 32), for the page's manifest.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "shapes.h"
#include "window_icon_png.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::string_view kSceneCharset = " ABCDEFGHIJKLMNOPQRSTUVWXYZ123456789?!.,`][/-+:*";
constexpr std::string_view kOverlayCharset = " 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ@.:/-";

constexpr int kGlyphCount = 48;
constexpr int kGlyphInk = 5;  // columns of a glyph that may hold ink
constexpr int kGlyphWidth = 7;
constexpr int kGlyphHeight = 15;
constexpr int kFontWidth = kGlyphCount * kGlyphWidth;
constexpr std::uint8_t kInk = 32;

constexpr int kScrollLeadingBlanks = 47;
constexpr int kScrollTrailingBlanks = 47;
constexpr int kUpperNulIndex = 635;
constexpr int kLowerNulIndex = 708;
constexpr int kOverlayTextSize = 530;
constexpr int kOverlayLeadingBlanks = 16;
constexpr int kOverlayTrailingBlanks = 8;

constexpr int kLogoWidth = 320;
constexpr int kLogoHeight = 84;
constexpr int kEmblemWidth = 27;
constexpr int kEmblemHeight = 23;
constexpr int kTagWidth = 43;
constexpr int kTagHeight = 13;
constexpr int kTagPathEntries = 64;

std::string g_source_dir;

[[noreturn]] void Fail(const std::string& file, int line, const std::string& what) {
  std::fprintf(stderr, "tessaly-assetgen: %s/%s", g_source_dir.c_str(), file.c_str());
  if (line > 0) std::fprintf(stderr, ":%d", line);
  std::fprintf(stderr, ": %s\n", what.c_str());
  std::exit(1);
}

struct Line {
  int number;  // 1-based line number in the file
  std::string text;
};

// The lines of a source file without a trailing '\r' and without comment lines, which start
// with "# " (a hash and a blank; no picture row holds a blank), and without empty lines.
std::vector<Line> ReadLines(const std::string& file) {
  std::ifstream in(g_source_dir + "/" + file);
  if (!in) Fail(file, 0, "cannot be read");
  std::vector<Line> lines;
  std::string text;
  for (int number = 1; std::getline(in, text); ++number) {
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.rfind("# ", 0) == 0 || text == "#") continue;
    if (text.empty()) continue;
    lines.push_back({number, text});
  }
  return lines;
}

// A picture drawn one character per pixel; `legend` maps each allowed character to a byte.
Bytes ReadPicture(const std::string& file, int width, int height,
                  const std::map<char, std::uint8_t>& legend) {
  const std::vector<Line> lines = ReadLines(file);
  if (static_cast<int>(lines.size()) != height) {
    Fail(file, 0,
         "has " + std::to_string(lines.size()) + " picture rows, needs " + std::to_string(height));
  }
  Bytes pixels;
  pixels.reserve(static_cast<std::size_t>(width) * height);
  for (const Line& line : lines) {
    if (static_cast<int>(line.text.size()) != width) {
      Fail(file, line.number,
           "row is " + std::to_string(line.text.size()) + " characters wide, needs " +
               std::to_string(width));
    }
    for (char c : line.text) {
      auto found = legend.find(c);
      if (found == legend.end()) Fail(file, line.number, std::string("unknown pixel '") + c + "'");
      pixels.push_back(found->second);
    }
  }
  return pixels;
}

// font.txt: for each glyph in charset order a "[c]" line and 15 rows of 5 pixels.
Bytes ReadFont() {
  const std::string file = "font.txt";
  const std::vector<Line> lines = ReadLines(file);
  Bytes font(static_cast<std::size_t>(kFontWidth) * kGlyphHeight, 0);
  std::size_t at = 0;
  for (int g = 0; g < kGlyphCount; ++g) {
    const std::string header = std::string("[") + kSceneCharset[g] + "]";
    if (at >= lines.size() || lines[at].text != header) {
      Fail(file, at < lines.size() ? lines[at].number : 0, "expected glyph header " + header);
    }
    ++at;
    for (int y = 0; y < kGlyphHeight; ++y, ++at) {
      if (at >= lines.size()) Fail(file, 0, "glyph " + header + " is cut short");
      const Line& row = lines[at];
      if (row.text.size() != kGlyphInk) {
        Fail(file, row.number, "glyph rows are 5 pixels wide (columns 5 and 6 stay blank)");
      }
      for (int x = 0; x < kGlyphInk; ++x) {
        const char c = row.text[x];
        if (c != '#' && c != '.') Fail(file, row.number, "glyph pixels are '#' or '.'");
        if (c == '#') {
          if (g == 0) Fail(file, row.number, "the blank glyph has no ink");
          font[static_cast<std::size_t>(y) * kFontWidth + g * kGlyphWidth + x] = kInk;
        }
      }
    }
  }
  if (at != lines.size()) Fail(file, lines[at].number, "text after the last glyph");
  return font;
}

// A plain text: lines trimmed and joined with one blank; empty and comment lines are skipped.
std::string ReadMessage(const std::string& file, std::string_view charset,
                        std::size_t wanted_size) {
  std::string message;
  for (const Line& line : ReadLines(file)) {
    const std::size_t first = line.text.find_first_not_of(" \t");
    if (first == std::string::npos) continue;
    const std::size_t last = line.text.find_last_not_of(" \t");
    const std::string part = line.text.substr(first, last - first + 1);
    for (char c : part) {
      if (charset.find(c) == std::string_view::npos) {
        Fail(file, line.number, std::string("'") + c + "' has no glyph");
      }
    }
    if (!message.empty()) message += ' ';
    message += part;
  }
  if (message.size() != wanted_size) {
    Fail(file, 0,
         "message is " + std::to_string(message.size()) + " characters, needs " +
             std::to_string(wanted_size));
  }
  return message;
}

// 47 blanks, the message, a NUL at `nul_index`, 47 blanks.
std::string MakeScrollText(const std::string& file, int nul_index) {
  const std::string message =
      ReadMessage(file, kSceneCharset, static_cast<std::size_t>(nul_index - kScrollLeadingBlanks));
  std::string text(kScrollLeadingBlanks, ' ');
  text += message;
  text += '\0';
  text.append(kScrollTrailingBlanks, ' ');
  return text;
}

// palette.txt: "first last R G B" or "index R G B" lines, together covering 0..255 once.
Bytes ReadPalette() {
  const std::string file = "palette.txt";
  Bytes palette(768, 0);
  std::vector<bool> seen(256, false);
  for (const Line& line : ReadLines(file)) {
    std::istringstream in(line.text);
    std::vector<int> values;
    for (int v; in >> v;) values.push_back(v);
    if (values.size() == 4) values.insert(values.begin() + 1, values[0]);
    if (values.size() != 5) Fail(file, line.number, "expected 'first [last] R G B'");
    const int first = values[0], last = values[1];
    if (first < 0 || last > 255 || first > last) Fail(file, line.number, "bad index range");
    for (int c = 2; c < 5; ++c) {
      if (values[c] < 0 || values[c] > 63) Fail(file, line.number, "components are 0..63");
    }
    for (int i = first; i <= last; ++i) {
      if (seen[i]) Fail(file, line.number, "index " + std::to_string(i) + " given twice");
      seen[i] = true;
      for (int c = 0; c < 3; ++c) palette[i * 3 + c] = static_cast<std::uint8_t>(values[2 + c]);
    }
  }
  for (int i = 0; i < 256; ++i) {
    if (!seen[i]) Fail(file, 0, "index " + std::to_string(i) + " is missing");
  }
  return palette;
}

// tag_path.txt: 64 pairs "(dx,dy)", stored as dy * 320 + dx.
std::vector<std::int32_t> ReadTagPath() {
  const std::string file = "tag_path.txt";
  std::vector<std::int32_t> path;
  for (const Line& line : ReadLines(file)) {
    std::size_t at = 0;
    while ((at = line.text.find('(', at)) != std::string::npos) {
      int dx = 0, dy = 0;
      if (std::sscanf(line.text.c_str() + at, "(%d,%d)", &dx, &dy) != 2) {
        Fail(file, line.number, "expected (dx,dy)");
      }
      path.push_back(dy * 320 + dx);
      ++at;
    }
  }
  if (path.size() != kTagPathEntries) {
    Fail(file, 0, "has " + std::to_string(path.size()) + " entries, needs 64");
  }
  return path;
}

// icon.txt: 16 "colour N R G B" lines, then 32 rows of 32 hex digits.
void ReadIcon(Bytes& pixels, Bytes& colours) {
  const std::string file = "icon.txt";
  colours.assign(kIconColourCount * 3, 0);
  std::vector<bool> seen(kIconColourCount, false);
  std::vector<Line> rows;
  for (const Line& line : ReadLines(file)) {
    if (line.text.rfind("colour", 0) != 0) {
      rows.push_back(line);
      continue;
    }
    int n = 0, r = 0, g = 0, b = 0;
    if (std::sscanf(line.text.c_str(), "colour %d %d %d %d", &n, &r, &g, &b) != 4 || n < 0 ||
        n >= kIconColourCount || r < 0 || r > 255 || g < 0 || g > 255 || b < 0 || b > 255) {
      Fail(file, line.number, "expected 'colour N R G B' with N 0..15 and components 0..255");
    }
    seen[n] = true;
    colours[n * 3] = static_cast<std::uint8_t>(r);
    colours[n * 3 + 1] = static_cast<std::uint8_t>(g);
    colours[n * 3 + 2] = static_cast<std::uint8_t>(b);
  }
  for (int n = 0; n < kIconColourCount; ++n) {
    if (!seen[n]) Fail(file, 0, "colour " + std::to_string(n) + " is missing");
  }
  if (rows.size() != kIconSide) Fail(file, 0, "needs 32 picture rows");
  pixels.clear();
  for (const Line& row : rows) {
    if (row.text.size() != kIconSide) Fail(file, row.number, "rows are 32 hex digits");
    for (char c : row.text) {
      const std::size_t v = std::string_view("0123456789abcdef").find(c);
      if (v == std::string_view::npos) Fail(file, row.number, "pixels are hex digits 0..f");
      pixels.push_back(static_cast<std::uint8_t>(v));
    }
  }
}

Bytes ReadLogo() {
  Bytes logo = ReadPicture("logo.txt", kLogoWidth, kLogoHeight,
                           {{'.', 0}, {'1', 6}, {'2', 12}, {'#', 18}, {'+', 24}});
  // Laid down shifted right by 2, the last two columns would wrap into the next screen row.
  for (int y = 0; y < kLogoHeight; ++y) {
    if (logo[y * kLogoWidth + 318] != 0 || logo[y * kLogoWidth + 319] != 0) {
      Fail("logo.txt", 0, "columns 318 and 319 must stay '.' (row " + std::to_string(y) + ")");
    }
  }
  return logo;
}

class Writer {
 public:
  void U8(const char* declaration, const std::vector<std::uint8_t>& data) {
    out_ << declaration << " = {";
    for (std::size_t i = 0; i < data.size(); ++i) {
      out_ << (i % 24 == 0 ? "\n    " : " ") << static_cast<int>(data[i]) << ',';
    }
    out_ << "\n};\n\n";
  }
  void Chars(const char* declaration, std::string_view text) {
    out_ << declaration << " = {";
    for (std::size_t i = 0; i < text.size(); ++i) {
      out_ << (i % 24 == 0 ? "\n    " : " ") << static_cast<int>(text[i]) << ',';
    }
    out_ << "\n};\n\n";
  }
  void Ints(const char* declaration, const std::vector<std::int32_t>& data) {
    out_ << declaration << " = {";
    for (std::size_t i = 0; i < data.size(); ++i) {
      out_ << (i % 8 == 0 ? "\n    " : " ") << data[i] << ',';
    }
    out_ << "\n};\n\n";
  }
  void Raw(const std::string& text) { out_ << text; }
  std::string Text() const { return out_.str(); }

 private:
  std::ostringstream out_;
};

// The icon as a Windows .ico file: one 32x32 image of 4 bits per pixel (a bitmap of twice the
// height: the colour rows bottom-up, then an all-opaque 1-bit mask), little-endian throughout.
Bytes IconFile(const Bytes& pixels, const Bytes& colours) {
  constexpr std::uint32_t kHeaderBytes = 6 + 16;
  constexpr std::uint32_t kInfoBytes = 40;
  constexpr std::uint32_t kColourRowBytes = kIconSide / 2;
  constexpr std::uint32_t kMaskRowBytes = 4;  // 32 bits, already a multiple of 4 bytes
  constexpr std::uint32_t kImageBytes =
      kInfoBytes + kIconColourCount * 4 + kIconSide * (kColourRowBytes + kMaskRowBytes);
  Bytes out;
  auto u16 = [&out](std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  auto u32 = [&](std::uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  u16(0);  // icon directory: reserved, type 1 (icon), one image
  u16(1);
  u16(1);
  out.push_back(kIconSide);  // directory entry: width, height, colours, reserved
  out.push_back(kIconSide);
  out.push_back(kIconColourCount);
  out.push_back(0);
  u16(1);  // planes
  u16(4);  // bits per pixel
  u32(kImageBytes);
  u32(kHeaderBytes);
  u32(kInfoBytes);  // BITMAPINFOHEADER
  u32(kIconSide);
  u32(kIconSide * 2);
  u16(1);
  u16(4);
  u32(0);  // no compression
  u32(kIconSide * (kColourRowBytes + kMaskRowBytes));
  u32(0);
  u32(0);
  u32(kIconColourCount);
  u32(0);
  for (int n = 0; n < kIconColourCount; ++n) {  // blue, green, red, 0
    out.push_back(colours[n * 3 + 2]);
    out.push_back(colours[n * 3 + 1]);
    out.push_back(colours[n * 3]);
    out.push_back(0);
  }
  for (int y = kIconSide - 1; y >= 0; --y) {
    for (int x = 0; x < kIconSide; x += 2) {
      out.push_back(static_cast<std::uint8_t>(pixels[y * kIconSide + x] << 4 |
                                              pixels[y * kIconSide + x + 1]));
    }
  }
  out.insert(out.end(), kIconSide * kMaskRowBytes, 0);
  return out;
}

// Writes only when the content changed, so an unchanged source rebuilds nothing.
int WriteIfChanged(const char* path, const std::string& text) {
  {
    std::ifstream old(path, std::ios::binary);
    std::ostringstream have;
    have << old.rdbuf();
    if (old && have.str() == text) return 0;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) {
    std::fprintf(stderr, "tessaly-assetgen: cannot write %s\n", path);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "--ico") {
    g_source_dir = argv[2];
    Bytes icon, icon_colours;
    ReadIcon(icon, icon_colours);
    const Bytes file = IconFile(icon, icon_colours);
    return WriteIfChanged(argv[3], std::string(file.begin(), file.end()));
  }
  if (argc == 5 && std::string_view(argv[1]) == "--png") {
    const int side = std::atoi(argv[3]);
    if (side < kIconSide || side > 32 * kIconSide || side % kIconSide != 0) {
      std::fprintf(stderr,
                   "tessaly-assetgen: --png: the side must be a multiple of %d up to %d, "
                   "not '%s'\n",
                   kIconSide, 32 * kIconSide, argv[3]);
      return 2;
    }
    g_source_dir = argv[2];
    Bytes icon, icon_colours;
    ReadIcon(icon, icon_colours);
    const Bytes file = SharpIconPng(icon.data(), icon_colours.data(), side / kIconSide);
    if (file.empty()) {
      std::fprintf(stderr, "tessaly-assetgen: --png: libpng could not write the icon\n");
      return 1;
    }
    return WriteIfChanged(argv[4], std::string(file.begin(), file.end()));
  }
  if (argc != 3) {
    std::fprintf(stderr,
                 "usage: tessaly-assetgen SOURCE_DIR OUTPUT_CPP\n"
                 "       tessaly-assetgen --ico SOURCE_DIR OUTPUT_ICO\n"
                 "       tessaly-assetgen --png SOURCE_DIR SIDE OUTPUT_PNG\n");
    return 2;
  }
  g_source_dir = argv[1];

  const std::string upper = MakeScrollText("upper_text.txt", kUpperNulIndex);
  const std::string lower = MakeScrollText("lower_text.txt", kLowerNulIndex);
  std::string overlay(kOverlayLeadingBlanks, ' ');
  overlay += ReadMessage("overlay_text.txt", kOverlayCharset,
                         kOverlayTextSize - kOverlayLeadingBlanks - kOverlayTrailingBlanks);
  overlay.append(kOverlayTrailingBlanks, ' ');
  overlay += '\0';
  std::string charset(kSceneCharset);
  charset += '\0';
  std::vector<std::uint8_t> icon, icon_colours;
  ReadIcon(icon, icon_colours);

  Writer w;
  w.Raw("// Generated by tessaly-assetgen from src/assets/scene/. Do not edit.\n");
  w.Raw("#include \"assets/scene_assets.h\"\n\n");
  w.U8("const std::uint8_t kScenePalette[768]", ReadPalette());
  w.Chars("const char kSceneCharset[49]", charset);
  w.U8("const std::uint8_t kSceneFont[5040]", ReadFont());
  w.Chars("const char kUpperScrollText[]", upper);
  w.Raw("const std::uint32_t kUpperScrollTextSize = " + std::to_string(upper.size()) + ";\n\n");
  w.Chars("const char kLowerScrollText[]", lower);
  w.Raw("const std::uint32_t kLowerScrollTextSize = " + std::to_string(lower.size()) + ";\n\n");
  w.U8("const std::uint8_t kWheelFrames[73960]", assetgen::MakeWheelFrames());
  w.U8("const std::uint8_t kEdgeProfile[12800]", assetgen::MakeEdgeProfile());
  w.U8("const std::uint8_t kLogo[26880]", ReadLogo());
  w.U8("const std::uint8_t kEmblem[621]",
       ReadPicture("emblem.txt", kEmblemWidth, kEmblemHeight, {{'.', 36}, {'#', 37}}));
  w.U8("const std::uint8_t kStarFrames[26112]", assetgen::MakeStarFrames());
  w.U8("const std::uint8_t kCaptionTag[559]",
       ReadPicture("tag.txt", kTagWidth, kTagHeight, {{'.', 0}, {'+', 32}, {'#', 64}}));
  w.Ints("const std::int32_t kTagPath[64]", ReadTagPath());
  w.Chars("const char kOverlayText[531]", overlay);
  w.U8("const std::uint8_t kWindowIcon[32 * 32]", icon);
  w.U8("const std::uint8_t kWindowIconPalette[16 * 3]", icon_colours);

  return WriteIfChanged(argv[2], w.Text());
}
