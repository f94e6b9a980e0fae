// The two playback profiles and the tracker profile's handler tables.
#include "music/profile.h"

#include "music/effect_tables.h"

namespace {

const RowHandler kTrackerRowHandlers[EFFECT_CODE_COUNT] = {
    RowArpeggio,                     // 0x00 arpeggio
    RowPortaUp,                      // 0x01 portamento up
    RowPortaDown,                    // 0x02 portamento down
    RowTonePortaTracker,             // 0x03 tone portamento
    RowVibratoTracker,               // 0x04 vibrato
    RowTonePortaVolumeSlideTracker,  // 0x05 tone portamento + volume slide
    RowVibratoVolumeSlideTracker,    // 0x06 vibrato + volume slide
    RowTremoloTracker,               // 0x07 tremolo
    RowSetPanning,                   // 0x08 set panning
    RowSampleOffsetTracker,          // 0x09 sample offset
    RowVolumeSlideMemory,            // 0x0A volume slide
    RowPositionJump,                 // 0x0B position jump
    RowSetVolume,                    // 0x0C set volume
    RowPatternBreakTracker,          // 0x0D pattern break
    RowSetSpeedTracker,              // 0x0E set speed
    RowSetGlobalVolume,              // 0x0F set global volume
    RowGlobalVolumeSlide,            // 0x10 global volume slide
    RowKeyOff,                       // 0x11 key off
    RowSetEnvelopePosition,          // 0x12 set envelope position
    RowPanningSlide,                 // 0x13 panning slide
    RowMultiRetrigger,               // 0x14 multi retrigger
    RowExtraFinePorta,               // 0x15 extra fine portamento
    RowFinePortaUp,                  // 0x16 fine portamento up
    RowFinePortaDown,                // 0x17 fine portamento down
    RowTremor,                       // 0x18 tremor
    RowGlissando,                    // 0x19 glissando
    RowVibratoWaveform,              // 0x1A vibrato waveform
    RowSetFinetune,                  // 0x1B set finetune
    RowPatternLoop,                  // 0x1C pattern loop
    RowTremoloWaveform,              // 0x1D tremolo waveform
    RowRetrigger,                    // 0x1E retrigger
    RowFineVolumeUp,                 // 0x1F fine volume slide up (volume column)
    RowFineVolumeDown,               // 0x20 fine volume slide down (volume column)
    RowNoteCut,                      // 0x21 note cut
    RowNoteDelay,                    // 0x22 note delay
    RowPatternDelay,                 // 0x23 pattern delay
    nullptr,                         // 0x24 volume column volume slide
    RowVibratoSpeed,                 // 0x25 volume column vibrato speed
    nullptr,                         // 0x26 volume column panning slide
    RowSetPanningCoarse,             // 0x27 set panning E8x
    RowFineVolumeUpMemory,           // 0x28 fine volume slide up EAx
    RowFineVolumeDownMemory,         // 0x29 fine volume slide down EBx
    RowVolumeColumnVibrato,          // 0x2A volume column vibrato
};

const TickHandler kTrackerTickHandlers[EFFECT_CODE_COUNT] = {
    TickArpeggioTracker,              // 0x00 arpeggio
    TickPortaUp,                      // 0x01 portamento up
    TickPortaDown,                    // 0x02 portamento down
    TickTonePortaTracker,             // 0x03 tone portamento
    TickVibratoTracker,               // 0x04 vibrato
    TickTonePortaVolumeSlideTracker,  // 0x05 tone portamento + volume slide
    TickVibratoVolumeSlideTracker,    // 0x06 vibrato + volume slide
    TickTremoloTracker,               // 0x07 tremolo
    nullptr,                          // 0x08 set panning
    nullptr,                          // 0x09 sample offset
    TickVolumeSlideTracker,           // 0x0A volume slide
    nullptr,                          // 0x0B position jump
    nullptr,                          // 0x0C set volume
    nullptr,                          // 0x0D pattern break
    nullptr,                          // 0x0E set speed
    nullptr,                          // 0x0F set global volume
    TickGlobalVolumeSlide,            // 0x10 global volume slide
    TickKeyOff,                       // 0x11 key off
    nullptr,                          // 0x12 set envelope position
    TickPanningSlide,                 // 0x13 panning slide
    TickMultiRetrigger,               // 0x14 multi retrigger
    nullptr,                          // 0x15 extra fine portamento
    nullptr,                          // 0x16 fine portamento up
    nullptr,                          // 0x17 fine portamento down
    TickTremor,                       // 0x18 tremor
    nullptr,                          // 0x19 glissando
    nullptr,                          // 0x1A vibrato waveform
    nullptr,                          // 0x1B set finetune
    nullptr,                          // 0x1C pattern loop
    nullptr,                          // 0x1D tremolo waveform
    TickRetrigger,                    // 0x1E retrigger
    nullptr,                          // 0x1F fine volume slide up
    nullptr,                          // 0x20 fine volume slide down
    TickNoteCut,                      // 0x21 note cut
    TickNoteDelay,                    // 0x22 note delay
    nullptr,                          // 0x23 pattern delay
    TickVolumeSlideTracker,           // 0x24 volume column volume slide
    nullptr,                          // 0x25 volume column vibrato speed
    TickPanningSlide,                 // 0x26 volume column panning slide
    nullptr,                          // 0x27 set panning E8x
    nullptr,                          // 0x28 fine volume slide up EAx
    nullptr,                          // 0x29 fine volume slide down EBx
    TickVolumeColumnVibrato,          // 0x2A volume column vibrato
};

}  // namespace

constinit const PlaybackProfile kIntroProfile = {
    "intro",
    0,
    0,  // Deliberate: a loop jumps back on the tick after its end point
    6,  // Deliberate: twice the depth the trackers play
    row_handlers,
    tick_handlers,
    &kLinearPitches,
    &kLinearPitches,  // Deliberate: every module plays linear frequencies
    intro_load_rules,
};

constinit const PlaybackProfile kTrackerProfile = {
    "tracker",
    PLAY_KEY_OFF_MUTES | PLAY_INSTRUMENT_RESTARTS_ENVELOPES | PLAY_PATTERN_DELAY_LENGTHENS_ROW |
        PLAY_DELAYED_KEY_OFF_RESTARTS_ENVELOPES | PLAY_RELEASE_SEEN_NEXT_TICK |
        PLAY_BARE_NOTE_KEEPS_ENVELOPES | PLAY_MISSING_INSTRUMENT_CLEARS_CHANNEL |
        PLAY_DELAY_REPLAYS_LAST_NOTE | PLAY_LONE_INSTRUMENT_SELECTS | PLAY_INTERPOLATE_14 |
        PLAY_VOICES_AFTER_ALL_CHANNELS | PLAY_OUT_OF_RANGE_NOTE_IGNORED,
    1,
    7,
    kTrackerRowHandlers,
    kTrackerTickHandlers,
    &kTrackerLinearPitches,
    &kAmigaPitches,
    WithTranslation(tracker_load_rules, &tracker_translation),
};

const PlaybackProfile& ProfileFor(std::uint32_t options) {
  return (options & PLAYER_TRACKER_PROFILE) ? kTrackerProfile : kIntroProfile;
}
