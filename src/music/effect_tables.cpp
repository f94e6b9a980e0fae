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

const std::uint8_t tracker_effect_table[50] = {
    0x00,
    0x01,
    0x02,
    0x03,
    0x04,
    0x05,
    0x06,
    0x07,
    0x08,
    0x09,
    0x0A,                     // 0..A as above
    EFFECT_POSITION_JUMP,     // B position jump
    0x0C,                     // C set volume
    0x0D,                     // D pattern break
    X,                        // E (extended commands use 0x22 + x)
    0x0E,                     // F set speed or BPM
    0x0F,                     // G set global volume
    EFFECT_GLOBAL_VOLSLIDE,   // H global volume slide
    X,                        // I
    X,                        // J
    EFFECT_KEY_OFF,           // K key off
    EFFECT_SET_ENVELOPE_POS,  // L set envelope position
    X,
    X,
    X,                       // M, N, O
    EFFECT_PANNING_SLIDE,    // P panning slide
    X,                       // Q
    EFFECT_MULTI_RETRIGGER,  // R multi retrigger
    X,                       // S
    EFFECT_TREMOR,           // T tremor
    X,
    X,
    X,                              // U, V, W
    0x15,                           // X extra fine portamento
    X,                              // E0
    0x16,                           // E1 fine portamento up
    0x17,                           // E2 fine portamento down
    EFFECT_GLISSANDO,               // E3 glissando control
    EFFECT_VIBRATO_WAVEFORM,        // E4 vibrato waveform
    EFFECT_SET_FINETUNE,            // E5 set finetune
    EFFECT_PATTERN_LOOP,            // E6 pattern loop
    EFFECT_TREMOLO_WAVEFORM,        // E7 tremolo waveform
    EFFECT_SET_PANNING_COARSE,      // E8 set panning
    EFFECT_RETRIGGER,               // E9 retrigger
    EFFECT_FINE_VOLSLIDE_UP_MEM,    // EA fine volume slide up
    EFFECT_FINE_VOLSLIDE_DOWN_MEM,  // EB fine volume slide down
    EFFECT_NOTE_CUT,                // EC note cut
    0x22,                           // ED note delay
    EFFECT_PATTERN_DELAY,           // EE pattern delay
    X,                              // EF
};

// The volume column's slides keep no memory in the trackers, unlike the effect column's.
const std::uint8_t tracker_volume_column_codes[10] = {
    EFFECT_VOLCOL_SLIDE,          // 6x volume slide down
    EFFECT_VOLCOL_SLIDE,          // 7x volume slide up
    0x20,                         // 8x fine volume slide down
    0x1F,                         // 9x fine volume slide up
    EFFECT_VOLCOL_VIBRATO_SPEED,  // Ax set vibrato speed
    EFFECT_VOLCOL_VIBRATO,        // Bx vibrato depth (a vibrato of its own)
    0x08,                         // Cx set panning
    EFFECT_VOLCOL_PANNING_SLIDE,  // Dx panning slide left
    EFFECT_VOLCOL_PANNING_SLIDE,  // Ex panning slide right
    0x03,                         // Fx tone portamento
};
// The intro's parameter shifts serve here too: Dx slides left by x (low nibble), Ex right by x
// (high nibble), as Pxy does.
const EffectTranslation tracker_translation = {tracker_effect_table, tracker_volume_column_codes,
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
