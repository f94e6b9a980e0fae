// Translating one XM command through a profile's tables.
#include "music/effect_tables.h"

#include "music/module.h"

namespace {
constexpr std::uint32_t kLastEffectType = 0x21;  // X: extra fine portamento
constexpr std::uint8_t kExtendedType = 0x0E;
constexpr std::uint8_t kExtendedBase = 0x22;
}  // namespace

bool TranslateEffect(const EffectTranslation& tables, std::uint8_t type, std::uint8_t param,
                     std::uint8_t* code, std::uint8_t* out_param) {
  if ((type == 0 && param == 0) || type > kLastEffectType) return false;
  std::uint32_t index = type;
  if (type == kExtendedType) {
    index = kExtendedBase + (param >> 4);
    param &= 0x0F;
  }
  if (tables.effect_codes[index] == EFFECT_DROPPED) return false;
  *code = tables.effect_codes[index];
  *out_param = param;
  return true;
}

bool TranslateEffect(std::uint8_t type, std::uint8_t param, std::uint8_t* code,
                     std::uint8_t* out_param) {
  return TranslateEffect(kIntroTranslation, type, param, code, out_param);
}

bool TranslateVolumeCommand(const EffectTranslation& tables, std::uint8_t v, std::uint8_t* code,
                            std::uint8_t* out_param) {
  if (v < 0x60) return false;
  const std::uint32_t command = (v - 0x60u) >> 4;
  if (tables.volume_codes[command] == EFFECT_DROPPED) return false;
  *code = tables.volume_codes[command];
  *out_param = static_cast<std::uint8_t>((v & 0x0F) << tables.volume_shifts[command]);
  return true;
}

bool TranslateVolumeCommand(std::uint8_t v, std::uint8_t* code, std::uint8_t* out_param) {
  return TranslateVolumeCommand(kIntroTranslation, v, code, out_param);
}
