// The top layers in the lower-left corner: the star's shadow, the star and the caption tag
// wobbling along its path.
#include "assets/scene_assets.h"
#include "overlay/overlay.h"
#include "scene/scene.h"
#include "scene/scene_layers.h"

namespace {

constexpr int kStarLeft = 0;
constexpr int kStarTop = 166;
constexpr int kShadowLeft = 10;
constexpr int kShadowTop = 176;
constexpr std::uint8_t kStarColour = 54;
constexpr std::uint8_t kBottomBand = 35;
constexpr std::uint8_t kShadowBase = 33;  // the bottom band darkens as if it were the wheel
constexpr std::uint8_t kShadowShift = 30;
constexpr int kTagWidth = 43;
constexpr int kTagHeight = 13;
constexpr int kTagBase = 193 * kBackBufferWidth + 8;  // pixel (8, 193) before the path offset

}  // namespace

void DrawStarAndTag(std::int32_t star_frame) {
  const std::uint8_t* star = g_star_pixels[star_frame];

  // The shadow shifts whatever lies beneath to its darker shade (8-bit wrap-around).
  for (int y = 0; y < kStarSize; ++y) {
    std::uint8_t* row = &g_back_buffer[(kShadowTop + y) * kBackBufferWidth + kShadowLeft];
    const std::uint8_t* mask = &star[y * kStarSize];
    for (int x = 0; x < kStarSize; ++x) {
      const std::uint8_t d = row[x] == kBottomBand ? kShadowBase : row[x];
      row[x] = mask[x] != 0 ? static_cast<std::uint8_t>(d + kShadowShift) : row[x];
    }
  }
  for (int y = 0; y < kStarSize; ++y) {
    std::uint8_t* row = &g_back_buffer[(kStarTop + y) * kBackBufferWidth + kStarLeft];
    const std::uint8_t* mask = &star[y * kStarSize];
    for (int x = 0; x < kStarSize; ++x) row[x] = mask[x] != 0 ? kStarColour : row[x];
  }

  const std::int32_t offset = kTagPath[g_scene.tag_path_index];
  g_overlay.debug_value = static_cast<std::uint32_t>(4 * g_scene.tag_path_index);
  g_scene.tag_path_index = (g_scene.tag_path_index + 1) % kTagPathLength;
  std::uint8_t* origin = &g_back_buffer[kTagBase + offset];
  for (int y = 0; y < kTagHeight; ++y) {
    for (int x = 0; x < kTagWidth; ++x) {
      const std::uint8_t v = kCaptionTag[y * kTagWidth + x];
      if (v != 0) origin[y * kBackBufferWidth + x] = v;
    }
  }
}
