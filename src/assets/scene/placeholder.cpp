/*
 * Defines each scene asset at its declared size, with every byte zero and every text empty, except
 * the charset, which holds its 48 glyph characters.
 */
#include "assets/scene_assets.h"

const std::uint8_t kScenePalette[768] = {};
const char kSceneCharset[49] = " ABCDEFGHIJKLMNOPQRSTUVWXYZ123456789?!.,`][/-+:*";
const std::uint8_t kSceneFont[5040] = {};
const char kUpperScrollText[] = "";
// A size of 1 covers only the empty string's NUL.
const std::uint32_t kUpperScrollTextSize = 1;
const char kLowerScrollText[] = "";
const std::uint32_t kLowerScrollTextSize = 1;
const std::uint8_t kWheelFrames[73960] = {};
const std::uint8_t kEdgeProfile[12800] = {};
const std::uint8_t kLogo[26880] = {};
const std::uint8_t kEmblem[621] = {};
const std::uint8_t kStarFrames[26112] = {};
const std::uint8_t kCaptionTag[559] = {};
const std::int32_t kTagPath[64] = {};
const char kOverlayText[531] = {};
const std::uint8_t kWindowIcon[32 * 32] = {};
const std::uint8_t kWindowIconPalette[16 * 3] = {};
