// The constant tables that turn XM effect-column and volume-column commands into the
// replayer's effect codes, and the translation of one command through them.
#pragma once

#include <cstdint>

#include "music/load_rules.h"

// Indexed by the XM effect number 0x00..0x21, or by 0x22 + x for the extended command Ex.
// Each entry is an effect code or EFFECT_DROPPED.
extern const std::uint8_t effect_table[50];
// Indexed by the volume-column command c = (v - 0x60) >> 4 of a volume byte v = 0x60..0xFF:
// the effect code (EFFECT_DROPPED: none) and the shift that turns v's low nibble into the
// parameter.
extern const std::uint8_t volume_column_codes[10];
extern const std::uint8_t volume_column_shifts[10];

// The tracker profile's tables, in the same layout, and the translation made of them (with the
// intro's volume-column shifts).
extern const std::uint8_t tracker_effect_table[50];
extern const std::uint8_t tracker_volume_column_codes[10];
extern const EffectTranslation tracker_translation;

// Translates effect-column type `type` with parameter `param`. Returns false when the command
// is dropped (type and parameter both 0, type above 0x21, or no code); otherwise sets `code`
// and `out_param` (for Ex: 0x22 + x, parameter y).
bool TranslateEffect(std::uint8_t type, std::uint8_t param, std::uint8_t* code,
                     std::uint8_t* out_param);
// The same through another set of tables.
bool TranslateEffect(const EffectTranslation& tables, std::uint8_t type, std::uint8_t param,
                     std::uint8_t* code, std::uint8_t* out_param);
// Translates volume-column byte `v` (0x60..0xFF). Returns false when the command is dropped.
bool TranslateVolumeCommand(std::uint8_t v, std::uint8_t* code, std::uint8_t* out_param);
bool TranslateVolumeCommand(const EffectTranslation& tables, std::uint8_t v, std::uint8_t* code,
                            std::uint8_t* out_param);
