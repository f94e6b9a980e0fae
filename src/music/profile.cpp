// The two playback profiles side by side: how each turns XM commands into effect codes, the
// row and tick handlers each runs for those codes, and the profiles made of them. Every table is
// built in code from the EFFECT_* names, and checked when compiled.
#include "music/profile.h"

#include <initializer_list>

#include "music/effect_tables.h"
#include "music/options.h"
#include "music/xm_format.h"

namespace {

// --- Translation: XM command -> effect code ------------------------------------------------

// Commands are placed in the tables by their letters (xm_format.h).
using xm::Command;
using xm::Extended;
using xm::VolumeCommand;

// Pairs the two profiles' translations so that one builder can fill them side by side. Index i of
// each table means the same XM command in both profiles.
struct Translations {
  EffectTranslation intro;
  EffectTranslation tracker;
};

// Runs at compile time. It first marks every effect and volume slot EFFECT_DROPPED, so any command
// not named below translates to nothing. It then writes each listed command into both tables at
// once. Volume shifts of unlisted commands stay 0 from the value-initialised t{}.
constexpr Translations BuildTranslations() {
  Translations t{};
  // The list of pointers lets one loop clear both profiles' tables, so neither can start with a
  // code that was never written.
  for (EffectTranslation* one : {&t.intro, &t.tracker}) {
    for (std::uint8_t& code : one->effect_codes) code = EFFECT_DROPPED;
    for (std::uint8_t& code : one->volume_codes) code = EFFECT_DROPPED;
  }
  // X in a column means that profile drops the command. The static_asserts below rely on this: a
  // command the intro drops must land on EFFECT_DROPPED and never on a code its handlers ignore.
  constexpr std::uint8_t X = EFFECT_DROPPED;
  const auto effect = [&t](std::uint32_t index, std::uint8_t intro, std::uint8_t tracker) {
    t.intro.effect_codes[index] = intro;
    t.tracker.effect_codes[index] = tracker;
  };
  // The shift turns the low nibble of the volume byte into the parameter: Dx slides left by x
  // (low nibble), Ex right by x (high nibble), as Pxy does.
  const auto volume = [&t](std::uint32_t index, std::uint8_t intro, std::uint8_t tracker,
                           std::uint8_t shift) {
    // Only the codes differ between the profiles. The parameter is shifted the same way for both.
    t.intro.volume_codes[index] = intro;
    t.tracker.volume_codes[index] = tracker;
    // The chained assignment gives both profiles the same shift, so a volume-column byte decodes
    // to the same parameter whichever profile plays it.
    t.intro.volume_shifts[index] = t.tracker.volume_shifts[index] = shift;
  };
  // effect(command, the intro's code, the tracker's code)
  effect(Command('0'), EFFECT_ARPEGGIO, EFFECT_ARPEGGIO);
  effect(Command('1'), EFFECT_PORTA_UP, EFFECT_PORTA_UP);
  effect(Command('2'), EFFECT_PORTA_DOWN, EFFECT_PORTA_DOWN);
  effect(Command('3'), EFFECT_TONE_PORTA, EFFECT_TONE_PORTA);
  effect(Command('4'), EFFECT_VIBRATO, EFFECT_VIBRATO);
  effect(Command('5'), EFFECT_TONE_PORTA_VOLSLIDE, EFFECT_TONE_PORTA_VOLSLIDE);
  effect(Command('6'), EFFECT_VIBRATO_VOLSLIDE, EFFECT_VIBRATO_VOLSLIDE);
  effect(Command('7'), EFFECT_TREMOLO, EFFECT_TREMOLO);
  effect(Command('8'), EFFECT_SET_PANNING, EFFECT_SET_PANNING);
  effect(Command('9'), EFFECT_SAMPLE_OFFSET, EFFECT_SAMPLE_OFFSET);
  effect(Command('A'), EFFECT_VOLUME_SLIDE, EFFECT_VOLUME_SLIDE);
  effect(Command('B'), X, EFFECT_POSITION_JUMP);
  effect(Command('C'), EFFECT_SET_VOLUME, EFFECT_SET_VOLUME);
  effect(Command('D'), EFFECT_PATTERN_BREAK, EFFECT_PATTERN_BREAK);
  effect(Command('F'), EFFECT_SET_SPEED, EFFECT_SET_SPEED);  // the tracker's sets the BPM too
  effect(Command('G'), EFFECT_SET_GLOBAL_VOLUME, EFFECT_SET_GLOBAL_VOLUME);
  effect(Command('H'), X, EFFECT_GLOBAL_VOLSLIDE);
  effect(Command('K'), X, EFFECT_KEY_OFF);
  effect(Command('L'), X, EFFECT_SET_ENVELOPE_POS);
  effect(Command('P'), X, EFFECT_PANNING_SLIDE);
  effect(Command('R'), X, EFFECT_MULTI_RETRIGGER);
  effect(Command('T'), X, EFFECT_TREMOR);
  effect(Command('X'), EFFECT_XFINE_PORTA, EFFECT_XFINE_PORTA);
  effect(Extended(0x1), EFFECT_FINE_PORTA_UP, EFFECT_FINE_PORTA_UP);
  effect(Extended(0x2), EFFECT_FINE_PORTA_DOWN, EFFECT_FINE_PORTA_DOWN);
  effect(Extended(0x3), X, EFFECT_GLISSANDO);
  effect(Extended(0x4), X, EFFECT_VIBRATO_WAVEFORM);
  effect(Extended(0x5), X, EFFECT_SET_FINETUNE);
  effect(Extended(0x6), X, EFFECT_PATTERN_LOOP);
  effect(Extended(0x7), X, EFFECT_TREMOLO_WAVEFORM);
  effect(Extended(0x8), X, EFFECT_SET_PANNING_COARSE);
  effect(Extended(0x9), X, EFFECT_RETRIGGER);
  effect(Extended(0xA), EFFECT_FINE_VOLSLIDE_UP, EFFECT_FINE_VOLSLIDE_UP_MEM);
  effect(Extended(0xB), EFFECT_FINE_VOLSLIDE_DOWN, EFFECT_FINE_VOLSLIDE_DOWN_MEM);
  effect(Extended(0xC), X, EFFECT_NOTE_CUT);
  effect(Extended(0xD), EFFECT_NOTE_DELAY, EFFECT_NOTE_DELAY);
  effect(Extended(0xE), X, EFFECT_PATTERN_DELAY);
  // The volume column's slides keep no memory in the trackers, unlike the effect column's.
  // volume(command, the intro's code, the tracker's code, parameter shift)
  volume(VolumeCommand('6'), EFFECT_VOLUME_SLIDE, EFFECT_VOLCOL_SLIDE, 0);  // slide down
  // With shift 4, volume-column 73 (slide up by 3) becomes parameter 0x30 and 63 (slide down)
  // stays 0x03. The intro can then feed both to the effect column's EFFECT_VOLUME_SLIDE.
  volume(VolumeCommand('7'), EFFECT_VOLUME_SLIDE, EFFECT_VOLCOL_SLIDE, 4);  // slide up
  volume(VolumeCommand('8'), EFFECT_FINE_VOLSLIDE_DOWN, EFFECT_FINE_VOLSLIDE_DOWN, 0);
  volume(VolumeCommand('9'), EFFECT_FINE_VOLSLIDE_UP, EFFECT_FINE_VOLSLIDE_UP, 0);
  volume(VolumeCommand('A'), X, EFFECT_VOLCOL_VIBRATO_SPEED, 4);
  volume(VolumeCommand('B'), EFFECT_VIBRATO, EFFECT_VOLCOL_VIBRATO, 0);  // the tracker's: its own
  volume(VolumeCommand('C'), EFFECT_SET_PANNING, EFFECT_SET_PANNING, 4);
  volume(VolumeCommand('D'), X, EFFECT_VOLCOL_PANNING_SLIDE, 0);  // slide left
  volume(VolumeCommand('E'), X, EFFECT_VOLCOL_PANNING_SLIDE, 4);  // slide right
  // Shift 4 scales the nibble into a portamento speed: volume-column F3 reaches EFFECT_TONE_PORTA
  // with parameter 0x30.
  volume(VolumeCommand('F'), EFFECT_TONE_PORTA, EFFECT_TONE_PORTA, 4);
  return t;
}

// Being constexpr, the whole build is evaluated at compile time. An out-of-range index or a
// non-constant step would fail the build rather than misbehave when a module is loaded.
constexpr Translations kTranslations = BuildTranslations();

// --- Handlers: effect code -> row and tick handler -------------------------------------------

constexpr void Handle(EffectHandlers& h, std::uint8_t code, RowHandler row, TickHandler tick) {
  // A null row or tick handler means the code does nothing in that phase. For example, set panning
  // acts on the row tick only.
  h.row[code] = row;
  h.tick[code] = tick;
  // Counts instead of setting a flag, so EveryCodeHandledOrIgnored can catch a code registered
  // twice.
  h.handled[code] += 1;
}

// The codes a profile's translation never produces.
constexpr void Ignore(EffectHandlers& h, std::initializer_list<std::uint8_t> codes) {
  for (const std::uint8_t code : codes) h.ignored[code] = true;
}

constexpr EffectHandlers IntroHandlers() {
  EffectHandlers h{};
  Handle(h, EFFECT_ARPEGGIO, RowArpeggio, TickArpeggio);
  Handle(h, EFFECT_PORTA_UP, RowPortaUp, TickPortaUp);
  Handle(h, EFFECT_PORTA_DOWN, RowPortaDown, TickPortaDown);
  Handle(h, EFFECT_TONE_PORTA, RowTonePorta, TickTonePorta);
  Handle(h, EFFECT_VIBRATO, RowVibrato, TickVibrato);
  // Tone portamento plus volume slide takes only the slide's parameter on the row. Its tick
  // handler runs both parts.
  Handle(h, EFFECT_TONE_PORTA_VOLSLIDE, RowVolumeSlideMemory, TickTonePortaVolumeSlide);
  Handle(h, EFFECT_VIBRATO_VOLSLIDE, RowVolumeSlideMemory, TickVibratoVolumeSlide);
  Handle(h, EFFECT_TREMOLO, RowTremolo, TickTremolo);
  Handle(h, EFFECT_SET_PANNING, RowSetPanning, nullptr);
  Handle(h, EFFECT_SAMPLE_OFFSET, RowSampleOffset, nullptr);
  Handle(h, EFFECT_VOLUME_SLIDE, RowVolumeSlideMemory, TickVolumeSlide);
  Handle(h, EFFECT_SET_VOLUME, RowSetVolume, nullptr);
  Handle(h, EFFECT_PATTERN_BREAK, RowPatternBreak, nullptr);
  Handle(h, EFFECT_SET_SPEED, RowSetSpeed, nullptr);
  Handle(h, EFFECT_SET_GLOBAL_VOLUME, RowSetGlobalVolume, nullptr);
  Handle(h, EFFECT_XFINE_PORTA, RowExtraFinePorta, nullptr);
  Handle(h, EFFECT_FINE_PORTA_UP, RowFinePortaUp, nullptr);
  Handle(h, EFFECT_FINE_PORTA_DOWN, RowFinePortaDown, nullptr);
  Handle(h, EFFECT_FINE_VOLSLIDE_UP, RowFineVolumeUp, nullptr);
  Handle(h, EFFECT_FINE_VOLSLIDE_DOWN, RowFineVolumeDown, nullptr);
  Handle(h, EFFECT_NOTE_DELAY, RowNoteDelay, TickNoteDelay);
  Ignore(h, {EFFECT_POSITION_JUMP,
             EFFECT_GLOBAL_VOLSLIDE,
             EFFECT_KEY_OFF,
             EFFECT_SET_ENVELOPE_POS,
             EFFECT_PANNING_SLIDE,
             EFFECT_MULTI_RETRIGGER,
             EFFECT_TREMOR,
             EFFECT_GLISSANDO,
             EFFECT_VIBRATO_WAVEFORM,
             EFFECT_SET_FINETUNE,
             EFFECT_PATTERN_LOOP,
             EFFECT_TREMOLO_WAVEFORM,
             EFFECT_RETRIGGER,
             EFFECT_NOTE_CUT,
             EFFECT_PATTERN_DELAY,
             EFFECT_VOLCOL_SLIDE,
             EFFECT_VOLCOL_VIBRATO_SPEED,
             EFFECT_VOLCOL_PANNING_SLIDE,
             EFFECT_SET_PANNING_COARSE,
             EFFECT_FINE_VOLSLIDE_UP_MEM,
             EFFECT_FINE_VOLSLIDE_DOWN_MEM,
             EFFECT_VOLCOL_VIBRATO});
  return h;
}

constexpr EffectHandlers TrackerHandlers() {
  EffectHandlers h{};
  Handle(h, EFFECT_ARPEGGIO, RowArpeggio, TickArpeggioTracker);
  Handle(h, EFFECT_PORTA_UP, RowPortaUp, TickPortaUp);
  Handle(h, EFFECT_PORTA_DOWN, RowPortaDown, TickPortaDown);
  Handle(h, EFFECT_TONE_PORTA, RowTonePortaTracker, TickTonePortaTracker);
  Handle(h, EFFECT_VIBRATO, RowVibratoTracker, TickVibratoTracker);
  // Unlike the intro, the tracker gives the combined commands their own row handlers instead of
  // the shared slide memory.
  Handle(h, EFFECT_TONE_PORTA_VOLSLIDE, RowTonePortaVolumeSlideTracker,
         TickTonePortaVolumeSlideTracker);
  Handle(h, EFFECT_VIBRATO_VOLSLIDE, RowVibratoVolumeSlideTracker, TickVibratoVolumeSlideTracker);
  Handle(h, EFFECT_TREMOLO, RowTremoloTracker, TickTremoloTracker);
  Handle(h, EFFECT_SET_PANNING, RowSetPanning, nullptr);
  Handle(h, EFFECT_SAMPLE_OFFSET, RowSampleOffsetTracker, nullptr);
  Handle(h, EFFECT_VOLUME_SLIDE, RowVolumeSlideMemory, TickVolumeSlideTracker);
  Handle(h, EFFECT_SET_VOLUME, RowSetVolume, nullptr);
  Handle(h, EFFECT_PATTERN_BREAK, RowPatternBreakTracker, nullptr);
  Handle(h, EFFECT_SET_SPEED, RowSetSpeedTracker, nullptr);
  Handle(h, EFFECT_SET_GLOBAL_VOLUME, RowSetGlobalVolume, nullptr);
  Handle(h, EFFECT_XFINE_PORTA, RowExtraFinePorta, nullptr);
  Handle(h, EFFECT_FINE_PORTA_UP, RowFinePortaUp, nullptr);
  Handle(h, EFFECT_FINE_PORTA_DOWN, RowFinePortaDown, nullptr);
  Handle(h, EFFECT_FINE_VOLSLIDE_UP, RowFineVolumeUp, nullptr);      // volume column
  Handle(h, EFFECT_FINE_VOLSLIDE_DOWN, RowFineVolumeDown, nullptr);  // volume column
  Handle(h, EFFECT_NOTE_DELAY, RowNoteDelay, TickNoteDelay);
  Handle(h, EFFECT_POSITION_JUMP, RowPositionJump, nullptr);
  Handle(h, EFFECT_GLOBAL_VOLSLIDE, RowGlobalVolumeSlide, TickGlobalVolumeSlide);
  Handle(h, EFFECT_KEY_OFF, RowKeyOff, TickKeyOff);
  Handle(h, EFFECT_SET_ENVELOPE_POS, RowSetEnvelopePosition, nullptr);
  Handle(h, EFFECT_PANNING_SLIDE, RowPanningSlide, TickPanningSlide);
  Handle(h, EFFECT_MULTI_RETRIGGER, RowMultiRetrigger, TickMultiRetrigger);
  Handle(h, EFFECT_TREMOR, RowTremor, TickTremor);
  Handle(h, EFFECT_GLISSANDO, RowGlissando, nullptr);
  Handle(h, EFFECT_VIBRATO_WAVEFORM, RowVibratoWaveform, nullptr);
  Handle(h, EFFECT_SET_FINETUNE, RowSetFinetune, nullptr);
  Handle(h, EFFECT_PATTERN_LOOP, RowPatternLoop, nullptr);
  Handle(h, EFFECT_TREMOLO_WAVEFORM, RowTremoloWaveform, nullptr);
  Handle(h, EFFECT_RETRIGGER, RowRetrigger, TickRetrigger);
  Handle(h, EFFECT_NOTE_CUT, RowNoteCut, TickNoteCut);
  Handle(h, EFFECT_PATTERN_DELAY, RowPatternDelay, nullptr);
  // The volume column's slide keeps no memory, so it has no row work. Only the tick slides, with
  // the same tick handler as the effect column's Axy.
  Handle(h, EFFECT_VOLCOL_SLIDE, nullptr, TickVolumeSlideTracker);
  Handle(h, EFFECT_VOLCOL_VIBRATO_SPEED, RowVibratoSpeed, nullptr);
  Handle(h, EFFECT_VOLCOL_PANNING_SLIDE, nullptr, TickPanningSlide);
  Handle(h, EFFECT_SET_PANNING_COARSE, RowSetPanningCoarse, nullptr);
  Handle(h, EFFECT_FINE_VOLSLIDE_UP_MEM, RowFineVolumeUpMemory, nullptr);
  Handle(h, EFFECT_FINE_VOLSLIDE_DOWN_MEM, RowFineVolumeDownMemory, nullptr);
  Handle(h, EFFECT_VOLCOL_VIBRATO, RowVolumeColumnVibrato, TickVolumeColumnVibrato);
  return h;
}

// These constants have static storage. The profiles below keep pointers into their row and tick
// arrays, which therefore stay valid for the whole run.
constexpr EffectHandlers kIntroHandlers = IntroHandlers();
constexpr EffectHandlers kTrackerHandlers = TrackerHandlers();

// Every named code has its handlers set once or is marked ignored (never both), and no slot
// past the named codes is used. (Whether a handler is null cannot be asked at compile time
// under the sanitizers: Handle's count stands for it.)
constexpr bool EveryCodeHandledOrIgnored(const EffectHandlers& h) {
  // Worked case: a code handled once and not ignored gives marks 1, which is right for a named
  // code. Handled and ignored gives 2 and fails. Any slot from EFFECT_CODES_NAMED upward must give
  // 0.
  for (std::uint32_t code = 0; code < EFFECT_CODE_COUNT; ++code) {
    const std::uint32_t marks = h.handled[code] + (h.ignored[code] ? 1u : 0u);
    if (marks != (code < EFFECT_CODES_NAMED ? 1u : 0u)) return false;
  }
  return true;
}

// Every code the translation produces is a named code the handlers do not ignore.
constexpr bool TranslatesOnlyToHandledCodes(const EffectTranslation& t, const EffectHandlers& h) {
  // EFFECT_DROPPED is accepted explicitly whatever its value, since a dropped command reaches no
  // handler.
  const auto handled = [&h](std::uint8_t code) {
    return code == EFFECT_DROPPED || (code < EFFECT_CODES_NAMED && !h.ignored[code]);
  };
  // Both tables are scanned in full, including slots left at EFFECT_DROPPED by the builder.
  for (const std::uint8_t code : t.effect_codes) {
    if (!handled(code)) return false;
  }
  for (const std::uint8_t code : t.volume_codes) {
    if (!handled(code)) return false;
  }
  return true;
}

// Both invariants are checked for both profiles at compile time, so an edit that breaks the table
// pairing stops the build.
static_assert(EveryCodeHandledOrIgnored(kIntroHandlers),
              "intro: a code handled twice, or neither handled nor ignored");
static_assert(EveryCodeHandledOrIgnored(kTrackerHandlers),
              "tracker: a code handled twice, or neither handled nor ignored");
static_assert(TranslatesOnlyToHandledCodes(kTranslations.intro, kIntroHandlers),
              "intro: the translation produces a code the handlers ignore");
static_assert(TranslatesOnlyToHandledCodes(kTranslations.tracker, kTrackerHandlers),
              "tracker: the translation produces a code the handlers ignore");

}  // namespace

constexpr EffectTranslation kIntroTranslation = kTranslations.intro;
constexpr EffectTranslation kTrackerTranslation = kTranslations.tracker;

// constinit demands constant initialisation, so the profile is ready before any dynamic
// initialiser runs. ProfileFor can hand it out from any thread without ordering concerns.
constinit const PlaybackProfile kIntroProfile = {
    .name = "intro",
    .behaviour = 0,
    // Deliberate: a loop jumps back on the tick after its end point
    // (test: Envelopes/VolumeEnvelope.Trace/Loop).
    .envelope_loop_lead = 0,
    // Deliberate: twice the depth the trackers play
    // (test: Envelopes/AutoVibratoSweep.FactorsAndOffsets/Sweep0).
    .autovib_depth_shift = 6,
    .row_handlers = kIntroHandlers.row,
    .tick_handlers = kIntroHandlers.tick,
    .linear_pitches = &kLinearPitches,
    // Deliberate: every module plays linear frequencies
    // (test: TrackerEffects.AmigaTableSlidesPeriods).
    .amiga_pitches = &kLinearPitches,
    .load_rules = intro_load_rules,
};

// Sets all thirteen PLAY_* bits the header defines. autovib_depth_shift 7 halves the intro's
// depth: waveform 64 with depth 8 gives 512 >> 7 = 4 here, against 512 >> 6 = 8 in the intro.
constinit const PlaybackProfile kTrackerProfile = {
    .name = "tracker",
    .behaviour = PLAY_KEY_OFF_MUTES | PLAY_INSTRUMENT_RESTARTS_ENVELOPES |
                 PLAY_PATTERN_DELAY_LENGTHENS_ROW | PLAY_K00_BEFORE_VOLUME |
                 PLAY_DELAYED_KEY_OFF_RESTARTS_ENVELOPES | PLAY_RELEASE_SEEN_NEXT_TICK |
                 PLAY_BARE_NOTE_KEEPS_ENVELOPES | PLAY_MISSING_INSTRUMENT_CLEARS_CHANNEL |
                 PLAY_DELAY_REPLAYS_LAST_NOTE | PLAY_LONE_INSTRUMENT_SELECTS | PLAY_INTERPOLATE_14 |
                 PLAY_VOICES_AFTER_ALL_CHANNELS | PLAY_OUT_OF_RANGE_NOTE_IGNORED,
    .envelope_loop_lead = 1,
    .autovib_depth_shift = 7,
    .row_handlers = kTrackerHandlers.row,
    .tick_handlers = kTrackerHandlers.tick,
    .linear_pitches = &kTrackerLinearPitches,
    .amiga_pitches = &kAmigaPitches,
    .load_rules = WithTranslation(tracker_load_rules, &kTrackerTranslation),
};

// Only PLAYER_TRACKER_PROFILE is looked at, and every other option bit is ignored here. The
// reference is to a static constant, so callers may keep it.
const PlaybackProfile& ProfileFor(std::uint32_t options) {
  return (options & PLAYER_TRACKER_PROFILE) ? kTrackerProfile : kIntroProfile;
}
