// Playback profiles: the two ways the player can play the same XM file. A profile is data: the
// load rules (with the translation of XM commands into effect codes), the handler tables for
// those codes and a few named behaviour differences, chosen once when a module is loaded and
// read by the replayer.
#pragma once

#include <cstdint>

#include "music/effects.h"
#include "music/load_rules.h"

// Behaviour bits of PlaybackProfile::behaviour.
// A key off on an instrument without volume envelope sets the volume to 0 and releases the
// note, instead of stopping the voice (a later volume brings it back).
constexpr std::uint32_t PLAY_KEY_OFF_MUTES = 0x01;
// An instrument number in a cell that starts no note (alone, or with a tone portamento)
// restarts the playing note's envelopes and fadeout.
constexpr std::uint32_t PLAY_INSTRUMENT_RESTARTS_ENVELOPES = 0x02;
// A pattern delay lengthens its row instead of playing it again: the repeats read no notes and
// run no row commands, and their first ticks are later ticks of the row like the others (the
// ticks since the row tick go on counting, so Kxx and slides carry on through the delay).
constexpr std::uint32_t PLAY_PATTERN_DELAY_LENGTHENS_ROW = 0x04;
// A key off held back by a note delay restarts the envelopes and fadeout when it comes, so the
// note is no longer released; under a volume envelope the sample's volume and panning come
// back (without one the key off leaves it muted unless an instrument number brought it back).
constexpr std::uint32_t PLAY_DELAYED_KEY_OFF_RESTARTS_ENVELOPES = 0x08;
// A key off read from the pattern reaches the envelopes one tick later: an envelope at its
// sustain point holds it for the key off's own row tick too, and moves on from the next.
constexpr std::uint32_t PLAY_RELEASE_SEEN_NEXT_TICK = 0x10;
// A note without an instrument number starts the sample again but leaves the instrument's
// state alone: envelopes, fadeout, release, auto-vibrato and panning go on as they were, moving
// on through the note's row tick too (a note after a key off stays released). The channel's
// first note still starts them.
constexpr std::uint32_t PLAY_BARE_NOTE_KEEPS_ENVELOPES = 0x20;
// A note whose instrument does not exist or has no sample for it stops the voice and leaves
// the channel without a sample: it takes the volume and panning of the empty sample the note
// names (0 and centre without an instrument). A later instrument number brings back the
// default volume of the sample it names for the channel's note: the empty sample's own, or a
// real sample's after a missing instrument.
constexpr std::uint32_t PLAY_MISSING_INSTRUMENT_CLEARS_CHANNEL = 0x40;
// A note delay on a cell without a note plays the channel's last note again when it runs out
// (with the cell's instrument number, if any); a delayed note starts afresh even beside a tone
// portamento, and restarts the envelopes and fadeout even without an instrument number.
constexpr std::uint32_t PLAY_DELAY_REPLAYS_LAST_NOTE = 0x80;
// An instrument number without a note (or beside a tone portamento or key off) becomes the
// channel's instrument for its next note without a number.
constexpr std::uint32_t PLAY_LONE_INSTRUMENT_SELECTS = 0x100;
// Interpolating voices are mixed with 14-bit weights (MIX_INTERPOLATE_14), not with the intro's
// exact arithmetic.
constexpr std::uint32_t PLAY_INTERPOLATE_14 = 0x200;
// Every channel's mixer values are computed after all channels have read their cells, so a
// global volume command reaches the channels to its left on the same tick.
constexpr std::uint32_t PLAY_VOICES_AFTER_ALL_CHANNELS = 0x400;
// A note that the sample's relative note moves below C-0 or up to B-9 is not played: the note
// playing goes on, but under the cell's instrument (its fadeout, envelopes).
constexpr std::uint32_t PLAY_OUT_OF_RANGE_NOTE_IGNORED = 0x800;

// K00 releases the note where the note is read, as in FastTracker 2: before the cell's volume,
// so a volume-column volume or an instrument number beside it brings the volume back; beside a
// volume-column tone portamento it does nothing (the note becomes the portamento's target).
// Test case: ft2_k00_is_note_off.xm and TrackerProfile.K00BeforeTheCellsVolume.
constexpr std::uint32_t PLAY_K00_BEFORE_VOLUME = 0x1000;

struct PlaybackProfile {
  const char* name;                  // "intro" or "tracker"
  std::uint32_t behaviour;           // PLAY_* bits
  std::uint8_t envelope_loop_lead;   // 1: a loop jumps back on its end point's tick, 0: after
  std::uint8_t autovib_depth_shift;  // auto-vibrato: waveform x depth >> this
  const RowHandler* row_handlers;    // EFFECT_CODE_COUNT entries
  const TickHandler* tick_handlers;  // EFFECT_CODE_COUNT entries
  const PitchScale* linear_pitches;  // for modules whose header asks for linear frequencies
  const PitchScale* amiga_pitches;   // for the others (the Amiga period table)
  LoadRules load_rules;              // what the loader accepts; its translation yields the codes
};

// The profile the load options choose (PLAYER_TRACKER_PROFILE or not). Any thread; the
// profiles are constants.
const PlaybackProfile& ProfileFor(std::uint32_t options);

// The intro's own playback, exactly as the embedded tune was written for.
extern const PlaybackProfile kIntroProfile;
// FastTracker 2 playback: every command and the trackers' behaviours.
extern const PlaybackProfile kTrackerProfile;
