#include "overlay/overlay.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "assets/scene_assets.h"
#include "display/display.h"

namespace {

constexpr char kVersion[] = " V1.8";
constexpr char kRateSuffix[] = " FPS";
constexpr int kRateDigits = 3;
constexpr int kDebugDigits = 10;
constexpr int kScrollerCells = kBackBufferWidth / kOverlayGlyphWidth;  // 40

constexpr OverlayState MakeInitialState() {
  OverlayState state{};
  state.request = 1;
  for (char& c : state.status_line) c = ' ';
  for (int i = 0; i < static_cast<int>(sizeof kVersion) - 1; ++i)
    state.status_line[i] = kVersion[i];
  state.text = kOverlayText;
  return state;
}

// Writes the rate digits, " FPS", the debug value and the terminating NUL.
void RefreshStatusLine(int columns) {
  char* line = g_overlay.status_line;
  char* rate = line + 6 + g_overlay.mode_string_length;
  std::memcpy(rate, g_display.digit_buffer + sizeof g_display.digit_buffer - kRateDigits,
              kRateDigits);
  std::memcpy(rate + kRateDigits, kRateSuffix, sizeof kRateSuffix - 1);
  std::uint32_t value = g_overlay.debug_value;
  for (int i = columns - 2; i >= columns - 1 - kDebugDigits; --i) {
    line[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  line[columns - 1] = '\0';
}

// Fills `rows` rows from byte `from` to byte `width` with the colour, four bytes at a time.
void FillRows(std::uint8_t* row, int rows, std::uint32_t stride, std::uint32_t from,
              std::uint32_t width, std::uint8_t colour) {
  if (from >= width) return;
  const std::uint32_t word = colour * 0x01010101u;
  for (int y = 0; y < rows; ++y, row += stride) {
    std::uint32_t x = from;
    for (; x + 4 <= width; x += 4) std::memcpy(row + x, &word, 4);
    for (; x < width; ++x) row[x] = colour;
  }
}

std::uint32_t GlyphColumn(char c) {
  return kOverlayGlyphOf[static_cast<unsigned char>(c)] * kOverlayGlyphWidth;
}

// Copies all ten rows of the glyph of `c` into the picture at column x (rows `pitch` apart).
void RenderCell(std::uint8_t* picture, std::size_t pitch, std::size_t x, char c) {
  const std::uint8_t* glyph = g_overlay.expanded_font + GlyphColumn(c);
  for (int r = 0; r < kOverlayGlyphHeight; ++r) {
    std::memcpy(picture + r * pitch + x, glyph + r * kExpandedFontPitch, kOverlayGlyphWidth);
  }
}

// The status line as 40 whole glyph cells, all ten rows, blank (paper) cells behind its NUL; a
// cell is rendered again only when its character changes, so a frame mostly copies rows.
constexpr int kStatusCells = kBackBufferWidth / kOverlayGlyphWidth;  // 40
struct StatusPicture {
  bool valid = false;
  char shown[kStatusCells];
  std::uint8_t pixels[kOverlayGlyphHeight * kBackBufferWidth];
};
constexpr std::size_t kStatusPitch = kBackBufferWidth;

// Copies `rows` rows of the back buffer's width from a picture. A bar row is short, so it is
// copied as plain 32-byte moves the compiler emits in line, not through a string instruction or
// a library call, whose start-up costs more than the copy.
void CopyRows(std::uint8_t* row, std::uint32_t stride, const std::uint8_t* source,
              std::size_t source_pitch, int rows) {
  const std::uint32_t width = std::min<std::uint32_t>(kBackBufferWidth, g_display.row_width);
  for (int r = 0; r < rows; ++r, row += stride, source += source_pitch) {
    std::uint32_t x = 0;
    for (; x + 32 <= width; x += 32) {
      std::uint64_t words[4];
      std::memcpy(words, source + x, 32);
      std::memcpy(row + x, words, 32);
    }
    for (; x < width; ++x) row[x] = source[x];
  }
}

// The scroller's text circle as one picture: every character as a cell, then the first
// kScrollerCells + 1 cells again, so that any 320-pixel window is one run of bytes. Rendered
// when the text or the font changes (once, for the shipped text).
struct ScrollerStrip {
  const char* text = nullptr;  // the text it was rendered from; nullptr = not rendered
  std::size_t pitch = 0;       // bytes per row
  std::vector<std::uint8_t> pixels;
};

StatusPicture g_status_picture;
ScrollerStrip g_strip;

void InvalidatePictures() {
  g_status_picture.valid = false;
  g_strip.text = nullptr;
}

// Glyph rows 10 - height to 9 of the status line, up to its NUL, on rows 0 to height - 1; the
// rest of the bar in the paper colour.
void DrawStatusLine(std::uint8_t* top, std::uint32_t stride, int height) {
  bool ended = false;
  for (int i = 0; i < kStatusCells; ++i) {
    ended = ended || i >= kStatusLineSize || g_overlay.status_line[i] == '\0';
    const char c = ended ? ' ' : g_overlay.status_line[i];  // the blank glyph is plain paper
    if (!g_status_picture.valid || g_status_picture.shown[i] != c) {
      RenderCell(g_status_picture.pixels, kStatusPitch, i * kOverlayGlyphWidth, c);
      g_status_picture.shown[i] = c;
    }
  }
  g_status_picture.valid = true;
  CopyRows(top, stride, g_status_picture.pixels + (kOverlayGlyphHeight - height) * kStatusPitch,
           kStatusPitch, height);
  FillRows(top, height, stride, kBackBufferWidth, g_display.row_width,
           static_cast<std::uint8_t>(g_display.screen.paper_colour));
}

// Renders the text circle into the strip. An empty text shows as blanks.
void RenderStrip(const char* text) {
  const int length = static_cast<int>(std::strlen(text));
  static const char kBlank[] = " ";
  const char* circle = length == 0 ? kBlank : text;
  const int cells = length == 0 ? 1 : length;
  g_strip.pitch = static_cast<std::size_t>(cells + kScrollerCells + 1) * kOverlayGlyphWidth;
  g_strip.pixels.resize(kOverlayGlyphHeight * g_strip.pitch);
  for (int i = 0; i < cells + kScrollerCells + 1; ++i) {
    RenderCell(g_strip.pixels.data(), g_strip.pitch,
               static_cast<std::size_t>(i) * kOverlayGlyphWidth, circle[i % cells]);
  }
  g_strip.text = text;
}

// Glyph rows 0 to height - 1 of the text circle from the scroll position, shifted left by the
// scroll phase: a partial first cell, 39 whole cells, and a partial last cell when the phase is
// not 0 — one 320-byte run of the strip per row.
void DrawScroller(std::uint8_t* bottom, std::uint32_t stride, int height) {
  const char* text = g_overlay.text;
  if (g_strip.text != text) RenderStrip(text);
  // A position at the NUL shows the same as position 0.
  const int position = text[g_overlay.scroll_position] == '\0' ? 0 : g_overlay.scroll_position;
  const std::uint8_t* source =
      g_strip.pixels.data() + position * kOverlayGlyphWidth + g_overlay.scroll_phase;
  CopyRows(bottom, stride, source, g_strip.pitch, height);
  FillRows(bottom, height, stride, kBackBufferWidth, g_display.row_width,
           static_cast<std::uint8_t>(g_display.screen.paper_colour));
}

void AdvanceScroll() {
  if (g_overlay.text[g_overlay.scroll_position] == '\0') g_overlay.scroll_position = 0;
  if (++g_overlay.scroll_phase == kOverlayGlyphWidth) {
    g_overlay.scroll_phase = 0;
    ++g_overlay.scroll_position;
  }
}

}  // namespace

OverlayState g_overlay = MakeInitialState();

void ResetOverlay() {
  g_overlay = MakeInitialState();
  InvalidatePictures();
}

void SetOverlayText(const char* text) {
  g_overlay.text = text;
  g_strip.text = nullptr;
}

void OverlaySpace() {
  if (g_overlay.request != 1) {
    if (g_overlay.height == 0) g_overlay.request = 1;
  } else if (g_overlay.height == 0) {
    g_overlay.enabled ^= 1;
  } else if (g_overlay.height == kOverlayMaxHeight) {
    g_overlay.request = -1;
  }
}

void RequestOverlayClose() {
  if (g_overlay.enabled != 0) g_overlay.request = 0;
}

void ExpandOverlayFont() {
  const auto ink = static_cast<std::uint8_t>(g_display.screen.ink_colour);
  const auto paper = static_cast<std::uint8_t>(g_display.screen.paper_colour);
  std::uint8_t* out = g_overlay.expanded_font;
  for (std::uint8_t bits : kOverlayFont) {
    for (int bit = 7; bit >= 0; --bit) *out++ = (bits >> bit) & 1 ? ink : paper;
  }
  InvalidatePictures();
}

void DrawOverlay() {
  const ScreenDescription& screen = g_display.screen;
  if (g_display.bytes_per_pixel == 0 || screen.buffer == nullptr) return;

  RefreshStatusLine(static_cast<int>(screen.width / kOverlayGlyphWidth));

  if (g_overlay.request == 1) {
    if (g_overlay.height < kOverlayMaxHeight) ++g_overlay.height;
  } else if (g_overlay.height > 0) {
    --g_overlay.height;
  }
  const int height = g_overlay.height;
  if (height == 0) return;

  const std::uint32_t stride = g_display.row_stride;
  std::uint8_t* top = screen.buffer + screen.buffer_offset;
  std::uint8_t* bottom = top + (kBackBufferHeight - height) * stride;
  DrawStatusLine(top, stride, height);
  DrawScroller(bottom, stride, height);
  AdvanceScroll();
}
