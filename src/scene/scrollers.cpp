// The two text scrollers: strips rendered from the text once per character step, and a
// 320-pixel window of each strip laid over its band every frame.
#include <cstring>

#include "assets/scene_assets.h"
#include "scene/scene_layers.h"

std::uint8_t g_upper_strip[kStripSize];
std::uint8_t g_lower_strip[kStripSize];

namespace {

constexpr int kUpperTop = 12;
constexpr int kLowerBottom = 228;

}  // namespace

int GlyphNumber(char c) {
  for (int g = 0; kSceneCharset[g] != '\0'; ++g) {
    if (kSceneCharset[g] == c) return g;
  }
  return 0;
}

void RenderStrip(const char* text, std::int32_t position, std::uint8_t* strip) {
  for (int n = 0; n < kStripCells; ++n) {
    const int glyph = GlyphNumber(text[position + n]);
    for (int y = 0; y < kGlyphHeight; ++y) {
      std::memcpy(&strip[y * kStripWidth + n * kGlyphWidth],
                  &kSceneFont[y * kFontWidth + glyph * kGlyphWidth], kGlyphWidth);
    }
  }
}

void DrawUpperScroller(std::int32_t sub_step) {
  for (int y = 0; y < kGlyphHeight; ++y) {
    const std::uint8_t* source = &g_upper_strip[y * kStripWidth + sub_step];
    std::uint8_t* row = &g_back_buffer[(kUpperTop + y) * kBackBufferWidth];
    for (int x = 0; x < kBackBufferWidth; ++x) row[x] = source[x] != 0 ? source[x] : row[x];
  }
}

void DrawLowerScroller(std::int32_t sub_step) {
  // Turned by 180 degrees: strip row 0 lands on row 228, window column 0 on column 319.
  for (int y = 0; y < kGlyphHeight; ++y) {
    const std::uint8_t* source = &g_lower_strip[y * kStripWidth + sub_step];
    std::uint8_t* row = &g_back_buffer[(kLowerBottom - y) * kBackBufferWidth];
    for (int x = 0; x < kBackBufferWidth; ++x) {
      const std::uint8_t v = source[kBackBufferWidth - 1 - x];
      row[x] = v != 0 ? v : row[x];
    }
  }
}
