// The effect handlers, dispatched by effect code. A row handler runs on the row tick and
// returns the parameter to keep for the later ticks (a memory's value when the row gave 0);
// a tick handler runs on each later tick of the row with that parameter.
#pragma once

#include <cstdint>

#include "music/module.h"

using RowHandler = std::uint8_t (*)(ChannelRecord& channel, const PatternCell& cell,
                                    std::uint8_t code, std::uint8_t param);
using TickHandler = void (*)(ChannelRecord& channel, std::uint8_t param);

// One profile's handler tables, indexed by effect code; an empty entry does nothing (on the row
// tick or the later ticks). A named code (below EFFECT_CODES_NAMED) has a handler or is marked
// ignored: the profile's translation never produces it. profile.cpp builds both profiles' tables.
struct EffectHandlers {
  RowHandler row[EFFECT_CODE_COUNT];
  TickHandler tick[EFFECT_CODE_COUNT];
  bool ignored[EFFECT_CODE_COUNT];
};

// effects_pitch.cpp
std::uint8_t RowArpeggio(ChannelRecord&, const PatternCell&, std::uint8_t, std::uint8_t);
void TickArpeggio(ChannelRecord&, std::uint8_t);
std::uint8_t RowPortaUp(ChannelRecord&, const PatternCell&, std::uint8_t, std::uint8_t);
void TickPortaUp(ChannelRecord&, std::uint8_t);
std::uint8_t RowPortaDown(ChannelRecord&, const PatternCell&, std::uint8_t, std::uint8_t);
void TickPortaDown(ChannelRecord&, std::uint8_t);
std::uint8_t RowTonePorta(ChannelRecord&, const PatternCell&, std::uint8_t, std::uint8_t);
void TickTonePorta(ChannelRecord&, std::uint8_t);
std::uint8_t RowVibrato(ChannelRecord&, const PatternCell&, std::uint8_t, std::uint8_t);
void TickVibrato(ChannelRecord&, std::uint8_t);
void TickTonePortaVolumeSlide(ChannelRecord&, std::uint8_t);
void TickVibratoVolumeSlide(ChannelRecord&, std::uint8_t);
std::uint8_t RowExtraFinePorta(ChannelRecord&, const PatternCell&, std::uint8_t, std::uint8_t);
std::uint8_t RowFinePortaUp(ChannelRecord&, const PatternCell&, std::uint8_t, std::uint8_t);
std::uint8_t RowFinePortaDown(ChannelRecord&, const PatternCell&, std::uint8_t, std::uint8_t);
std::uint8_t RowSampleOffset(ChannelRecord&, const PatternCell&, std::uint8_t, std::uint8_t);

// effects_volume.cpp
std::uint8_t RowVolumeSlideMemory(ChannelRecord&, const PatternCell&, std::uint8_t, std::uint8_t);
void TickVolumeSlide(ChannelRecord&, std::uint8_t);
std::uint8_t RowTremolo(ChannelRecord&, const PatternCell&, std::uint8_t, std::uint8_t);
void TickTremolo(ChannelRecord&, std::uint8_t);
std::uint8_t RowSetPanning(ChannelRecord&, const PatternCell&, std::uint8_t, std::uint8_t);
std::uint8_t RowSetVolume(ChannelRecord&, const PatternCell&, std::uint8_t, std::uint8_t);
std::uint8_t RowSetGlobalVolume(ChannelRecord&, const PatternCell&, std::uint8_t, std::uint8_t);
std::uint8_t RowFineVolumeUp(ChannelRecord&, const PatternCell&, std::uint8_t, std::uint8_t);
std::uint8_t RowFineVolumeDown(ChannelRecord&, const PatternCell&, std::uint8_t, std::uint8_t);

// effects_flow.cpp
std::uint8_t RowPatternBreak(ChannelRecord&, const PatternCell&, std::uint8_t, std::uint8_t);
std::uint8_t RowSetSpeed(ChannelRecord&, const PatternCell&, std::uint8_t, std::uint8_t);
std::uint8_t RowNoteDelay(ChannelRecord&, const PatternCell&, std::uint8_t, std::uint8_t);
void TickNoteDelay(ChannelRecord&, std::uint8_t);

// Tracker profile (effects_pitch.cpp, effects_volume.cpp, effects_flow.cpp, effects_note.cpp).
void TickArpeggioTracker(ChannelRecord&, std::uint8_t);
std::uint8_t RowSampleOffsetTracker(ChannelRecord&, const PatternCell&, std::uint8_t, std::uint8_t);
std::uint8_t RowTonePortaTracker(ChannelRecord&, const PatternCell&, std::uint8_t, std::uint8_t);
void TickTonePortaTracker(ChannelRecord&, std::uint8_t);
std::uint8_t RowTonePortaVolumeSlideTracker(ChannelRecord&, const PatternCell&, std::uint8_t,
                                            std::uint8_t);
void TickTonePortaVolumeSlideTracker(ChannelRecord&, std::uint8_t);
std::uint8_t RowVibratoTracker(ChannelRecord&, const PatternCell&, std::uint8_t, std::uint8_t);
void TickVibratoTracker(ChannelRecord&, std::uint8_t);
std::uint8_t RowVibratoVolumeSlideTracker(ChannelRecord&, const PatternCell&, std::uint8_t,
                                          std::uint8_t);
void TickVibratoVolumeSlideTracker(ChannelRecord&, std::uint8_t);
std::uint8_t RowGlissando(ChannelRecord&, const PatternCell&, std::uint8_t, std::uint8_t);
std::uint8_t RowSetFinetune(ChannelRecord&, const PatternCell&, std::uint8_t, std::uint8_t);
std::uint8_t RowVibratoWaveform(ChannelRecord&, const PatternCell&, std::uint8_t, std::uint8_t);
std::uint8_t RowVibratoSpeed(ChannelRecord&, const PatternCell&, std::uint8_t, std::uint8_t);
std::uint8_t RowVolumeColumnVibrato(ChannelRecord&, const PatternCell&, std::uint8_t, std::uint8_t);
void TickVolumeColumnVibrato(ChannelRecord&, std::uint8_t);
void TickVolumeSlideTracker(ChannelRecord&, std::uint8_t);
std::uint8_t RowGlobalVolumeSlide(ChannelRecord&, const PatternCell&, std::uint8_t, std::uint8_t);
void TickGlobalVolumeSlide(ChannelRecord&, std::uint8_t);
std::uint8_t RowPanningSlide(ChannelRecord&, const PatternCell&, std::uint8_t, std::uint8_t);
void TickPanningSlide(ChannelRecord&, std::uint8_t);
std::uint8_t RowSetPanningCoarse(ChannelRecord&, const PatternCell&, std::uint8_t, std::uint8_t);
std::uint8_t RowFineVolumeUpMemory(ChannelRecord&, const PatternCell&, std::uint8_t, std::uint8_t);
std::uint8_t RowFineVolumeDownMemory(ChannelRecord&, const PatternCell&, std::uint8_t,
                                     std::uint8_t);
std::uint8_t RowTremor(ChannelRecord&, const PatternCell&, std::uint8_t, std::uint8_t);
void TickTremor(ChannelRecord&, std::uint8_t);
std::uint8_t RowTremoloWaveform(ChannelRecord&, const PatternCell&, std::uint8_t, std::uint8_t);
std::uint8_t RowTremoloTracker(ChannelRecord&, const PatternCell&, std::uint8_t, std::uint8_t);
void TickTremoloTracker(ChannelRecord&, std::uint8_t);
std::uint8_t RowPositionJump(ChannelRecord&, const PatternCell&, std::uint8_t, std::uint8_t);
std::uint8_t RowPatternBreakTracker(ChannelRecord&, const PatternCell&, std::uint8_t, std::uint8_t);
std::uint8_t RowPatternLoop(ChannelRecord&, const PatternCell&, std::uint8_t, std::uint8_t);
std::uint8_t RowPatternDelay(ChannelRecord&, const PatternCell&, std::uint8_t, std::uint8_t);
std::uint8_t RowSetSpeedTracker(ChannelRecord&, const PatternCell&, std::uint8_t, std::uint8_t);
std::uint8_t RowKeyOff(ChannelRecord&, const PatternCell&, std::uint8_t, std::uint8_t);
void TickKeyOff(ChannelRecord&, std::uint8_t);
std::uint8_t RowSetEnvelopePosition(ChannelRecord&, const PatternCell&, std::uint8_t, std::uint8_t);
std::uint8_t RowNoteCut(ChannelRecord&, const PatternCell&, std::uint8_t, std::uint8_t);
void TickNoteCut(ChannelRecord&, std::uint8_t);
std::uint8_t RowRetrigger(ChannelRecord&, const PatternCell&, std::uint8_t, std::uint8_t);
void TickRetrigger(ChannelRecord&, std::uint8_t);
std::uint8_t RowMultiRetrigger(ChannelRecord&, const PatternCell&, std::uint8_t, std::uint8_t);
void TickMultiRetrigger(ChannelRecord&, std::uint8_t);

// An XM waveform number (E4x, E7x) as a waveforms index with WAVE_KEEP_PHASE.
std::uint8_t WaveformFromXm(std::uint8_t x);

// The pitch of the channel's note with its finetune: where a tone portamento stops.
std::int32_t TargetPitch(const ChannelRecord& channel);

// Shared steps of the combined effects.
void TonePortaStep(ChannelRecord& channel, std::uint8_t speed);  // towards TargetPitch
void TonePortaTo(ChannelRecord& channel, std::uint8_t speed, std::int32_t target);
void VibratoStep(ChannelRecord& channel, std::uint8_t speed_depth);
void VolumeSlideStep(ChannelRecord& channel, std::uint8_t param);
void VolumeSlideStepTracker(ChannelRecord& channel, std::uint8_t param);  // x before y

// Effect memory: a parameter of 0 takes the memory's value; any parameter becomes the memory.
inline std::uint8_t Remember(std::uint8_t& memory, std::uint8_t param) {
  if (param == 0) param = memory;
  memory = param;
  return param;
}

// The same for speed/depth pairs, each nibble on its own.
inline std::uint8_t RememberNibbles(std::uint8_t& memory, std::uint8_t param) {
  if ((param & 0x0F) == 0) param |= memory & 0x0F;
  if ((param & 0xF0) == 0) param |= memory & 0xF0;
  memory = param;
  return param;
}

// Advances an oscillator's phase by 4 x the speed nibble and returns the waveform's value there
// times the depth nibble (vibrato and tremolo scale it down each their own way).
inline std::int32_t OscillatorStep(std::uint8_t& phase, std::uint8_t waveform,
                                   std::uint8_t speed_depth) {
  phase = static_cast<std::uint8_t>(phase + 4 * (speed_depth >> 4));
  return waveforms[waveform & 3][phase] * (speed_depth & 0x0F);
}

// Moves a pitch by `delta` units; pitch is never clamped and wraps rather than overflows.
inline void MovePitch(ChannelRecord& channel, std::int32_t delta) {
  channel.pitch = static_cast<std::int32_t>(static_cast<std::uint32_t>(channel.pitch) +
                                            static_cast<std::uint32_t>(delta));
}

// Moves the order position on by one, wrapping to restart_position after the last one.
void AdvanceOrderPosition();
