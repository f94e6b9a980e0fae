// Translating one XM command through a profile's tables.
#include "music/effect_tables.h"

#include "music/module.h"
#include "music/xm_format.h"

bool TranslateEffect(const EffectTranslation& tables, std::uint8_t type, std::uint8_t param,
                     std::uint8_t* code, std::uint8_t* out_param) {
  if ((type == 0 && param == 0) || type > xm::kLastCommand) return false;
  std::uint32_t index = type;
  if (type == xm::kCommandExtended) {
    index = xm::Extended(param >> 4);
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
  if (v < xm::kFirstVolumeCommand) return false;
  const std::uint32_t command = (v - std::uint32_t{xm::kFirstVolumeCommand}) >> 4;
  if (tables.volume_codes[command] == EFFECT_DROPPED) return false;
  *code = tables.volume_codes[command];
  *out_param = static_cast<std::uint8_t>((v & 0x0F) << tables.volume_shifts[command]);
  return true;
}

bool TranslateVolumeCommand(std::uint8_t v, std::uint8_t* code, std::uint8_t* out_param) {
  return TranslateVolumeCommand(kIntroTranslation, v, code, out_param);
}
