// What the loader accepts and keeps, as named flags chosen once per load: the intro's rules
// (its own refusals, byte for byte) and the tracker's (what the trackers that write XM files
// read). The loader tests these flags; nothing else in it depends on who is loading.
#pragma once

#include <cstdint>

#include "music/module.h"
#include "music/xm_format.h"

// The tables that turn XM commands into the replayer's effect codes; each profile has its own
// (profile.cpp builds both). An entry is an effect code or EFFECT_DROPPED.
constexpr std::uint32_t XM_EFFECT_COMMANDS = xm::kTranslatedCommands;  // xm::Command, Extended
constexpr std::uint32_t XM_VOLUME_COMMANDS = xm::kVolumeCommands;      // xm::VolumeCommand
struct EffectTranslation {
  std::uint8_t effect_codes[XM_EFFECT_COMMANDS];
  std::uint8_t volume_codes[XM_VOLUME_COMMANDS];
  std::uint8_t volume_shifts[XM_VOLUME_COMMANDS];  // 0 or 4: turns v's low nibble into the param
};

struct LoadRules {
  // Accepts the XM 1.02 and 1.03 layouts (instrument headers before the patterns, sample data
  // behind them; 1.02 pattern headers keep the row count in one byte) besides 1.04.
  bool old_layouts;
  // Reads versions above 1.04 as 1.04.
  bool later_versions_as_104;
  // A restart position at or past the song's end restarts at the first order.
  bool restart_past_end_is_zero;
  // Accepts samples stored as 4-bit ADPCM (a 16-byte delta table, then two samples per byte).
  bool adpcm_samples;
  // Accepts envelope points at equal ticks (the later point holds from that tick on).
  bool equal_tick_envelope_points;
  // A loop of length 0 plays the sample unlooped instead of refusing it.
  bool empty_loop_is_no_loop;
  // A loop reaching past the sample's end is cut at the end instead of refusing the sample.
  bool clip_loops_to_sample;
  // Envelopes outside the player's limits are cut to what fits instead of refused: an
  // envelope without points is off, it ends before the thirteenth point and before a point
  // that falls back or lies past tick 324, values above 64 are 64, sustain and loop points
  // that do not exist are ignored.
  bool clip_envelopes;
  // Vibrato types above 3 are read modulo 4 instead of refusing the instrument.
  bool wrap_vibrato_type;
  // Instrument headers shorter than the usual fields (but holding the sample header size) are
  // read with the missing fields as zero instead of refusing them.
  bool short_instrument_headers;
  // Notes whose keymap names a missing or empty sample play nothing, instead of the module's
  // first sample.
  bool missing_sample_is_silent;
  // An instrument number without a note is kept in the cell (the replayer uses it to reset
  // the channel's volume and envelopes); otherwise only the volume goes back to the default.
  // Beside a key off the number is kept too and brings the volume back (the note stays
  // released); otherwise a key off ignores it.
  bool keep_lone_instrument;
  // K00 beside a note makes the cell a key off: the note is not played (beside a volume-column
  // tone portamento the note stays, as its target).
  bool k00_replaces_note;
  // A ping-pong loop plays its first and last samples twice at the turns (forward over the
  // loop, then backward over all of it); otherwise once.
  bool pingpong_repeats_turns;
  // A tone portamento in both columns of a cell stays in both, so it slides twice per tick at
  // the volume column's speed (the effect column's speed is dropped); otherwise the two are one
  // effect with the effect column's speed.
  bool double_tone_porta;
  // Order entries naming a pattern the module lacks (254 and 255 included: the separator and
  // end markers other trackers write) are left out of the song, as libxmp and libopenmpt play
  // them; a position jump or the restart position naming one goes on to the next entry kept.
  // Otherwise (and in an order table that runs past the end of the file) such an entry
  // refuses the module.
  bool skip_missing_patterns;
  // Packed pattern data that ends before the pattern's last cell leaves the cells it lacks
  // empty (a cell cut short included) instead of refusing the module.
  bool short_patterns_end_empty;
  // A module whose tracker name is FastTracker 2's ("FastTracker v2.00") steps its arpeggios by
  // the ticks left in the row, as FastTracker 2 counts them, instead of by the ticks since the
  // row tick (SongState::arpeggio_counts_down).
  bool fasttracker_arpeggio_order;
  // A sample's finetune keeps 16 steps a semitone, as FastTracker 2 plays it: the low three
  // bits are dropped, so -28 plays as -32 (RulesForWriter keeps the full 256 steps for modules
  // OpenMPT wrote before it played them so). Test case: 3xx-no-old-samp-noft.xm (its sample's
  // finetune of -28) and TrackerProfile.FinetuneSteps.
  bool finetune_16_steps;
  // A tone portamento moves the way its note set it, as FastTracker 2 plays it: up or down
  // from the pitch the note found, not at all when the note was that pitch; on reaching the
  // target it turns downwards, so a pitch that slid below the target since jumps back onto it
  // at the next tone portamento (SongState::porta_keeps_direction). Otherwise it always moves
  // towards the target. Test case: PortaResetDirection.xm and TrackerProfile.PortaDirection.
  bool porta_keeps_direction;
  // Linear frequencies as FastTracker 2 computes them (kFt2LinearPitches): whole periods and
  // sample steps cut to 16 fraction bits, an octave's worth of precision less each octave
  // down; otherwise exact to 1/256 Hz. OpenMPT computes them exactly. Test case:
  // Porta-LinkMem.xm and TrackerProfile.LinearFrequencies.
  bool fasttracker_frequencies;
  // The Amiga frequency table as FastTracker 2 holds it (kFt2AmigaPitches): ProTracker's periods
  // at 1/8 semitones with the 1/16 steps between them their neighbours' mean, halved an octave
  // at a time, and sample steps cut to 16 fraction bits; otherwise periods from 2^(1/12) rounded
  // and exact frequencies. OpenMPT keeps its own. Test case: roadblas.xm and
  // TrackerProfile.AmigaPeriods.
  bool fasttracker_amiga_periods;
  // Effect and volume-column translation; must not be null.
  const EffectTranslation* translation;
};

// The intro's and the tracker's tables (profile.cpp).
extern const EffectTranslation kIntroTranslation;
extern const EffectTranslation kTrackerTranslation;

// The intro's rules: today's behaviour and refusals.
inline constexpr LoadRules intro_load_rules = {
    .old_layouts = false,
    .later_versions_as_104 = false,
    .restart_past_end_is_zero = false,
    .adpcm_samples = false,
    .equal_tick_envelope_points = false,
    .empty_loop_is_no_loop = false,
    .clip_loops_to_sample = false,
    .clip_envelopes = false,
    .wrap_vibrato_type = false,
    .short_instrument_headers = false,
    .missing_sample_is_silent = false,
    .keep_lone_instrument = false,
    .k00_replaces_note = false,
    .pingpong_repeats_turns = false,
    .double_tone_porta = false,
    .skip_missing_patterns = false,
    .short_patterns_end_empty = false,
    .fasttracker_arpeggio_order = false,
    .finetune_16_steps = false,
    .porta_keeps_direction = false,
    .fasttracker_frequencies = false,
    .fasttracker_amiga_periods = false,
    .translation = &kIntroTranslation,
};

// The tracker's rules: what the trackers accept and can be read safely. A playback profile
// with its own effect codes swaps the translation with WithTranslation.
inline constexpr LoadRules tracker_load_rules = {
    .old_layouts = true,
    .later_versions_as_104 = true,
    .restart_past_end_is_zero = true,
    .adpcm_samples = true,
    .equal_tick_envelope_points = true,
    .empty_loop_is_no_loop = true,
    .clip_loops_to_sample = true,
    .clip_envelopes = true,
    .wrap_vibrato_type = true,
    .short_instrument_headers = true,
    .missing_sample_is_silent = true,
    .keep_lone_instrument = true,
    .k00_replaces_note = true,
    .pingpong_repeats_turns = true,
    .double_tone_porta = true,
    .skip_missing_patterns = true,
    .short_patterns_end_empty = true,
    .fasttracker_arpeggio_order = true,
    .finetune_16_steps = true,
    .porta_keeps_direction = true,
    .fasttracker_frequencies = true,
    .fasttracker_amiga_periods = true,
    .translation = &kIntroTranslation,
};

constexpr LoadRules WithTranslation(LoadRules rules, const EffectTranslation* translation) {
  rules.translation = translation;
  return rules;
}
