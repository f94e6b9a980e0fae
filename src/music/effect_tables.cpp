#include "music/effect_tables.h"

#include "music/module.h"

namespace {
constexpr std::uint8_t X = EFFECT_DROPPED;
constexpr std::uint32_t kLastEffectType = 0x21;  // X: extra fine portamento
constexpr std::uint8_t kExtendedType = 0x0E;
constexpr std::uint8_t kExtendedBase = 0x22;
}  // namespace

const std::uint8_t effect_table[50] = {
    // 0..A: arpeggio, porta up/down, tone porta, vibrato, tone porta + vol slide,
    // vibrato + vol slide, tremolo, set panning, sample offset, volume slide.
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
    X,     // B position jump
    0x0C,  // C set volume
    0x0D,  // D pattern break
    X,     // E (extended commands use 0x22 + x)
    0x0E,  // F set speed
    0x0F,  // G set global volume
    X,    X,    X,    X,    X,    X,    X,    X,    X,    X,    X,    X, X, X, X, X,  // H..W
    0x15,                                   // X extra fine portamento
    X,                                      // E0
    0x16,                                   // E1 fine portamento up
    0x17,                                   // E2 fine portamento down
    X,    X,    X,    X,    X,    X,    X,  // E3..E9
    0x1F,                                   // EA fine volume slide up
    0x20,                                   // EB fine volume slide down
    X,                                      // EC
    0x22,                                   // ED note delay
    X,    X,                                // EE, EF
};

const std::uint8_t volume_column_codes[10] = {
    0x0A,  // 6x volume slide down
    0x0A,  // 7x volume slide up
    0x20,  // 8x fine volume slide down
    0x1F,  // 9x fine volume slide up
    X,     // Ax set vibrato speed
    0x04,  // Bx vibrato depth
    0x08,  // Cx set panning
    X,     // Dx panning slide left
    X,     // Ex panning slide right
    0x03,  // Fx tone portamento
};
const std::uint8_t volume_column_shifts[10] = {0, 4, 0, 0, 4, 0, 4, 0, 4, 4};

const EffectTranslation intro_translation = {effect_table, volume_column_codes,
                                             volume_column_shifts};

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
  return TranslateEffect(intro_translation, type, param, code, out_param);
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
  return TranslateVolumeCommand(intro_translation, v, code, out_param);
}
