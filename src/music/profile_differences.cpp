// What the intro's profile plays differently from the tracker's in a module, read from the
// two profiles' tables and fields (profile.cpp) and the song as the tracker profile loaded it.
#include "music/profile_differences.h"

#include "music/module.h"
#include "music/profile.h"
#include "music/xm_format.h"

namespace {

// The XM command a translation index stands for: "B", "E6", or a volume-column "Dx".
std::string CommandLabel(bool volume_column, std::uint32_t index) {
  using xm::CommandLetter;
  if (volume_column) {
    const auto digit = static_cast<std::uint8_t>(index + (xm::kFirstVolumeCommand >> 4));
    return std::string("volume column ") + CommandLetter(digit) + "x";
  }
  if (index < xm::kExtendedBase)
    return std::string(1, CommandLetter(static_cast<std::uint8_t>(index)));
  return std::string(1, xm::kExtendedLetter) +
         CommandLetter(static_cast<std::uint8_t>(index - xm::kExtendedBase));
}

// Whether a code (as the tracker profile reads it) with this parameter can play differently
// in the two profiles, where the profiles differ for some parameters only: F below 32 sets the
// speed alike (F00 does not); D with a tens digit of 0 breaks to the same row (binary or
// decimal); A slides alike unless both nibbles are set; 9 jumps alike with a note starting in
// its cell; the volume column's slides and EA, EB differ in their memory only (parameter 0).
bool ParamCanDiffer(const PatternCell& cell, std::uint8_t code, std::uint8_t param) {
  switch (code) {
    case EFFECT_SET_SPEED:
      return param == 0 || param >= 32;
    case EFFECT_PATTERN_BREAK:
      return param >= 0x10;
    case EFFECT_VOLUME_SLIDE:
      return (param >> 4) != 0 && (param & 0x0F) != 0;
    case EFFECT_SAMPLE_OFFSET:
      return !(cell.cell_flags & CELL_TRIGGER);
    case EFFECT_VOLCOL_SLIDE:
    case EFFECT_FINE_VOLSLIDE_UP_MEM:
    case EFFECT_FINE_VOLSLIDE_DOWN_MEM:
      return param == 0;
    default:
      return true;
  }
}

}  // namespace

std::vector<std::string> IntroDifferences(const Module& module) {
  bool used[EFFECT_CODE_COUNT] = {};
  bool key_off = false;
  for (std::uint32_t o = 0; o < module.song_length; ++o) {
    const std::uint32_t rows = module.order_rows[o] != 0 ? module.order_rows[o] : 256;
    const PatternCell* cells = module.order_patterns[o];
    for (std::uint32_t i = 0; i < rows * module.channel_count; ++i) {
      const PatternCell& c = cells[i];
      if ((c.cell_flags & CELL_HAS_VOL_EFFECT) && c.vol_effect < EFFECT_CODE_COUNT &&
          ParamCanDiffer(c, c.vol_effect, c.vol_param)) {
        used[c.vol_effect] = true;
      }
      if ((c.cell_flags & CELL_HAS_EFFECT) && c.effect < EFFECT_CODE_COUNT &&
          ParamCanDiffer(c, c.effect, c.param)) {
        used[c.effect] = true;
      }
      if ((c.cell_flags & CELL_HAS_NOTE) && c.note == NOTE_KEY_OFF) key_off = true;
    }
  }
  const PlaybackProfile& intro = kIntroProfile;
  const PlaybackProfile& tracker = kTrackerProfile;
  const EffectTranslation& ti = *intro.load_rules.translation;
  const EffectTranslation& tt = *tracker.load_rules.translation;
  std::vector<std::string> lines;
  // Each command the module's codes come from: ignored when the intro drops it, different
  // when the intro turns it into another code or handles the code another way.
  auto check = [&](bool volume_column, std::uint32_t index, std::uint8_t intro_code,
                   std::uint8_t code) {
    if (code == EFFECT_DROPPED || !used[code]) return;
    if (intro_code == EFFECT_DROPPED) {
      lines.push_back(CommandLabel(volume_column, index) + ": ignored by the intro's profile");
    } else if (intro_code != code || intro.row_handlers[code] != tracker.row_handlers[code] ||
               intro.tick_handlers[code] != tracker.tick_handlers[code]) {
      lines.push_back(CommandLabel(volume_column, index) + ": played differently");
    }
  };
  for (std::uint32_t i = 0; i < XM_EFFECT_COMMANDS; ++i) {
    if (i != 0x0E) check(false, i, ti.effect_codes[i], tt.effect_codes[i]);
  }
  for (std::uint32_t i = 0; i < XM_VOLUME_COMMANDS; ++i)
    check(true, i, ti.volume_codes[i], tt.volume_codes[i]);

  bool envelope_loop = false;
  bool auto_vibrato = false;
  bool no_volume_envelope = false;
  for (std::uint32_t i = 0; i < module.instrument_count; ++i) {
    const InstrumentRecord& ins = module.instruments[i];
    envelope_loop |= ((ins.env_flags & ENV_VOL_ON) && ins.vol_env.loop_end != ENVELOPE_NONE) ||
                     ((ins.env_flags & ENV_PAN_ON) && ins.pan_env.loop_end != ENVELOPE_NONE);
    auto_vibrato |= ins.vibrato_depth != 0;
    no_volume_envelope |= !(ins.env_flags & ENV_VOL_ON);
  }
  if (envelope_loop && intro.envelope_loop_lead != tracker.envelope_loop_lead) {
    lines.push_back("envelope loops: one tick longer in the intro's profile");
  }
  if (auto_vibrato && intro.autovib_depth_shift != tracker.autovib_depth_shift) {
    lines.push_back("auto-vibrato: deeper in the intro's profile");
  }
  if (key_off && no_volume_envelope &&
      (intro.behaviour & PLAY_KEY_OFF_MUTES) != (tracker.behaviour & PLAY_KEY_OFF_MUTES)) {
    lines.push_back("key off without volume envelope: ends the voice in the intro's profile");
  }
  const bool amiga = module.pitches == tracker.amiga_pitches || module.pitches == &kFt2AmigaPitches;
  if (amiga && intro.amiga_pitches != tracker.amiga_pitches) {
    lines.push_back("Amiga frequency table: played with linear frequencies by the intro's profile");
  }
  return lines;
}
