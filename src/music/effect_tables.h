// The translation of one XM effect-column or volume-column command into the replayer's effect
// code through a profile's tables (EffectTranslation, load_rules.h; built in profile.cpp).
#pragma once

#include <cstdint>

#include "music/load_rules.h"

// Translates effect-column type `type` with parameter `param`. Returns false when the command
// is dropped (type and parameter both 0, type above 0x21, or no code); otherwise sets `code`
// and `out_param` (for Ex: 0x22 + x, parameter y).
bool TranslateEffect(const EffectTranslation& tables, std::uint8_t type, std::uint8_t param,
                     std::uint8_t* code, std::uint8_t* out_param);
// The same through the intro's tables.
bool TranslateEffect(std::uint8_t type, std::uint8_t param, std::uint8_t* code,
                     std::uint8_t* out_param);
// Translates volume-column byte `v` (0x60..0xFF). Returns false when the command is dropped.
bool TranslateVolumeCommand(const EffectTranslation& tables, std::uint8_t v, std::uint8_t* code,
                            std::uint8_t* out_param);
// The same through the intro's tables.
bool TranslateVolumeCommand(std::uint8_t v, std::uint8_t* code, std::uint8_t* out_param);
