#include "overlay/overlay.h"

#include <cstring>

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

// Fills `rows` rows of `width` bytes with the colour, four bytes at a time.
void FillRows(std::uint8_t* row, int rows, std::uint32_t stride, std::uint32_t width,
              std::uint8_t colour) {
  const std::uint32_t word = colour * 0x01010101u;
  const std::size_t words = width / 4;
  for (int y = 0; y < rows; ++y, row += stride) {
    for (std::size_t i = 0; i < words; ++i) std::memcpy(row + 4 * i, &word, 4);
    for (std::size_t x = 4 * words; x < width; ++x) row[x] = colour;
  }
}

std::uint32_t GlyphColumn(char c) {
  return kOverlayGlyphOf[static_cast<unsigned char>(c)] * kOverlayGlyphWidth;
}

// Copies one row of `count` whole cells: cell i takes the 8 pixels at glyphs[i] in the font row
// and lands at x = 8 * i.
void CopyCellRow(std::uint8_t* out, const std::uint8_t* font_row, const std::uint32_t* glyphs,
                 int count) {
  for (int i = 0; i < count; ++i) {
    std::uint64_t pixels;
    std::memcpy(&pixels, font_row + glyphs[i], sizeof pixels);
    std::memcpy(out + i * kOverlayGlyphWidth, &pixels, sizeof pixels);
  }
}

// Glyph rows 10 - height to 9 of the status line, up to its NUL, on rows 0 to height - 1.
void DrawStatusLine(std::uint8_t* top, std::uint32_t stride, int height) {
  std::uint32_t glyphs[kStatusLineSize];
  int count = 0;
  while (count < kStatusLineSize && g_overlay.status_line[count] != '\0') {
    glyphs[count] = GlyphColumn(g_overlay.status_line[count]);
    ++count;
  }
  const std::uint8_t* font_row =
      g_overlay.expanded_font + (kOverlayGlyphHeight - height) * kExpandedFontPitch;
  for (int r = 0; r < height; ++r, top += stride, font_row += kExpandedFontPitch) {
    CopyCellRow(top, font_row, glyphs, count);
  }
}

// Glyph rows 0 to height - 1 of the text circle from the scroll position, shifted left by the
// scroll phase, on the bar's rows: a partial first cell, 39 whole cells, and a partial last cell
// when the phase is not 0.
void DrawScroller(std::uint8_t* bottom, std::uint32_t stride, int height) {
  const char* text = g_overlay.text;
  const int phase = g_overlay.scroll_phase;
  std::uint32_t glyphs[kScrollerCells + 1];
  // A position at the NUL shows the same as position 0.
  int index = text[g_overlay.scroll_position] == '\0' ? 0 : g_overlay.scroll_position;
  for (std::uint32_t& glyph : glyphs) {
    glyph = GlyphColumn(text[index]);
    ++index;
    if (text[index] == '\0') index = 0;
  }
  const int first_width = kOverlayGlyphWidth - phase;
  const std::uint8_t* font_row = g_overlay.expanded_font;
  for (int r = 0; r < height; ++r, bottom += stride, font_row += kExpandedFontPitch) {
    std::memcpy(bottom, font_row + glyphs[0] + phase, first_width);
    CopyCellRow(bottom + first_width, font_row, glyphs + 1, kScrollerCells - 1);
    if (phase != 0) {
      std::memcpy(bottom + kBackBufferWidth - phase, font_row + glyphs[kScrollerCells], phase);
    }
  }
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
  const auto paper = static_cast<std::uint8_t>(screen.paper_colour);
  FillRows(top, height, stride, g_display.row_width, paper);
  FillRows(bottom, height, stride, g_display.row_width, paper);

  DrawStatusLine(top, stride, height);
  DrawScroller(bottom, stride, height);
  AdvanceScroll();
}
