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

namespace {

// Lays a 320-pixel row over the back buffer: 0 leaves the pixel beneath.
void BlendRow(const std::uint8_t* source, std::uint8_t* row) {
  for (int x = 0; x < kBackBufferWidth; ++x) row[x] = source[x] != 0 ? source[x] : row[x];
}

// Copies 320 bytes in reverse order, eight at a time: a byte swap of each 64-bit word reverses
// its bytes whatever the machine's byte order.
void MirrorRow(const std::uint8_t* source, std::uint8_t* mirrored) {
  for (int i = 0; i < kBackBufferWidth; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, source + kBackBufferWidth - 8 - i, 8);
    word = __builtin_bswap64(word);
    std::memcpy(mirrored + i, &word, 8);
  }
}

}  // namespace

void DrawUpperScroller(std::int32_t sub_step) {
  for (int y = 0; y < kGlyphHeight; ++y) {
    BlendRow(&g_upper_strip[y * kStripWidth + sub_step],
             &g_back_buffer[(kUpperTop + y) * kBackBufferWidth]);
  }
}

void DrawLowerScroller(std::int32_t sub_step) {
  // Turned by 180 degrees: strip row 0 lands on row 228, window column 0 on column 319.
  std::uint8_t mirrored[kBackBufferWidth];
  for (int y = 0; y < kGlyphHeight; ++y) {
    MirrorRow(&g_lower_strip[y * kStripWidth + sub_step], mirrored);
    BlendRow(mirrored, &g_back_buffer[(kLowerBottom - y) * kBackBufferWidth]);
  }
}
