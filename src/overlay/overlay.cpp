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

void FillRows(std::uint8_t* row, int rows, std::uint32_t stride, std::uint32_t width,
              std::uint8_t colour) {
  const std::uint32_t word = colour * 0x01010101u;
  for (int y = 0; y < rows; ++y, row += stride) {
    std::uint32_t x = 0;
    for (; x + 4 <= width; x += 4) std::memcpy(row + x, &word, 4);
    for (; x < width; ++x) row[x] = colour;
  }
}

const std::uint8_t* GlyphPixels(char c, int glyph_row) {
  return g_overlay.expanded_font + glyph_row * kExpandedFontPitch +
         kOverlayGlyphOf[static_cast<unsigned char>(c)] * kOverlayGlyphWidth;
}

// Copies glyph rows first_row.. of c, `rows` of them, to the rows from `out` down, at pixel x.
void CopyCell(std::uint8_t* out, std::uint32_t stride, char c, int first_row, int rows) {
  for (int r = 0; r < rows; ++r, out += stride) {
    std::memcpy(out, GlyphPixels(c, first_row + r), kOverlayGlyphWidth);
  }
}

// Copies columns first_column..first_column + columns - 1 of c's glyph rows.
void CopyPartialCell(std::uint8_t* out, std::uint32_t stride, char c, int first_row, int rows,
                     int first_column, int columns) {
  for (int r = 0; r < rows; ++r, out += stride) {
    std::memcpy(out, GlyphPixels(c, first_row + r) + first_column, columns);
  }
}

void DrawStatusLine(std::uint8_t* top, std::uint32_t stride, int height) {
  const int first_row = kOverlayGlyphHeight - height;
  for (int i = 0; i < kStatusLineSize && g_overlay.status_line[i] != '\0'; ++i) {
    CopyCell(top + i * kOverlayGlyphWidth, stride, g_overlay.status_line[i], first_row, height);
  }
}

// The character after `index` on the text's circle.
int NextIndex(int index) {
  ++index;
  return g_overlay.text[index] == '\0' ? 0 : index;
}

void DrawScroller(std::uint8_t* bottom, std::uint32_t stride, int height) {
  const char* text = g_overlay.text;
  const int phase = g_overlay.scroll_phase;
  int index = text[g_overlay.scroll_position] == '\0' ? 0 : g_overlay.scroll_position;
  CopyPartialCell(bottom, stride, text[index], 0, height, phase, kOverlayGlyphWidth - phase);
  std::uint8_t* out = bottom + kOverlayGlyphWidth - phase;
  for (int cell = 1; cell < kScrollerCells; ++cell, out += kOverlayGlyphWidth) {
    index = NextIndex(index);
    CopyCell(out, stride, text[index], 0, height);
  }
  if (phase != 0) {
    index = NextIndex(index);
    CopyPartialCell(out, stride, text[index], 0, height, 0, phase);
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
