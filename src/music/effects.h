// The effect handlers, dispatched by effect code. A row handler runs on the row tick and
// returns the parameter to keep for the later ticks (a memory's value when the row gave 0);
// a tick handler runs on each later tick of the row with that parameter. Both get the song
// the replayer is playing (its settings, position and pitch scale) from the replayer.
#pragma once

#include <cstdint>

#include "music/module.h"

using RowHandler = std::uint8_t (*)(SongState& song, ChannelRecord& channel,
                                    const PatternCell& cell, std::uint8_t code, std::uint8_t param);
using TickHandler = void (*)(SongState& song, ChannelRecord& channel, std::uint8_t param);

// One profile's handler tables, indexed by effect code; an empty entry does nothing (on the row
// tick or the later ticks). A named code (below EFFECT_CODES_NAMED) has a handler or is marked
// ignored: the profile's translation never produces it. profile.cpp builds both profiles' tables.
struct EffectHandlers {
  RowHandler row[EFFECT_CODE_COUNT];
  TickHandler tick[EFFECT_CODE_COUNT];
  std::uint8_t handled[EFFECT_CODE_COUNT];  // how often the table set the code's handlers
  bool ignored[EFFECT_CODE_COUNT];
};

// effects_pitch.cpp
std::uint8_t RowArpeggio(SongState&, ChannelRecord&, const PatternCell&, std::uint8_t,
                         std::uint8_t);
void TickArpeggio(SongState&, ChannelRecord&, std::uint8_t);
std::uint8_t RowPortaUp(SongState&, ChannelRecord&, const PatternCell&, std::uint8_t, std::uint8_t);
void TickPortaUp(SongState&, ChannelRecord&, std::uint8_t);
std::uint8_t RowPortaDown(SongState&, ChannelRecord&, const PatternCell&, std::uint8_t,
                          std::uint8_t);
void TickPortaDown(SongState&, ChannelRecord&, std::uint8_t);
std::uint8_t RowTonePorta(SongState&, ChannelRecord&, const PatternCell&, std::uint8_t,
                          std::uint8_t);
void TickTonePorta(SongState&, ChannelRecord&, std::uint8_t);
std::uint8_t RowVibrato(SongState&, ChannelRecord&, const PatternCell&, std::uint8_t, std::uint8_t);
void TickVibrato(SongState&, ChannelRecord&, std::uint8_t);
void TickTonePortaVolumeSlide(SongState&, ChannelRecord&, std::uint8_t);
void TickVibratoVolumeSlide(SongState&, ChannelRecord&, std::uint8_t);
std::uint8_t RowExtraFinePorta(SongState&, ChannelRecord&, const PatternCell&, std::uint8_t,
                               std::uint8_t);
std::uint8_t RowFinePortaUp(SongState&, ChannelRecord&, const PatternCell&, std::uint8_t,
                            std::uint8_t);
std::uint8_t RowFinePortaDown(SongState&, ChannelRecord&, const PatternCell&, std::uint8_t,
                              std::uint8_t);
std::uint8_t RowSampleOffset(SongState&, ChannelRecord&, const PatternCell&, std::uint8_t,
                             std::uint8_t);

// effects_volume.cpp
std::uint8_t RowVolumeSlideMemory(SongState&, ChannelRecord&, const PatternCell&, std::uint8_t,
                                  std::uint8_t);
void TickVolumeSlide(SongState&, ChannelRecord&, std::uint8_t);
std::uint8_t RowTremolo(SongState&, ChannelRecord&, const PatternCell&, std::uint8_t, std::uint8_t);
void TickTremolo(SongState&, ChannelRecord&, std::uint8_t);
std::uint8_t RowSetPanning(SongState&, ChannelRecord&, const PatternCell&, std::uint8_t,
                           std::uint8_t);
std::uint8_t RowSetVolume(SongState&, ChannelRecord&, const PatternCell&, std::uint8_t,
                          std::uint8_t);
std::uint8_t RowSetGlobalVolume(SongState&, ChannelRecord&, const PatternCell&, std::uint8_t,
                                std::uint8_t);
std::uint8_t RowFineVolumeUp(SongState&, ChannelRecord&, const PatternCell&, std::uint8_t,
                             std::uint8_t);
std::uint8_t RowFineVolumeDown(SongState&, ChannelRecord&, const PatternCell&, std::uint8_t,
                               std::uint8_t);

// effects_flow.cpp
std::uint8_t RowPatternBreak(SongState&, ChannelRecord&, const PatternCell&, std::uint8_t,
                             std::uint8_t);
std::uint8_t RowSetSpeed(SongState&, ChannelRecord&, const PatternCell&, std::uint8_t,
                         std::uint8_t);
std::uint8_t RowNoteDelay(SongState&, ChannelRecord&, const PatternCell&, std::uint8_t,
                          std::uint8_t);
void TickNoteDelay(SongState&, ChannelRecord&, std::uint8_t);

// Tracker profile (effects_pitch.cpp, effects_volume.cpp, effects_flow.cpp, effects_note.cpp).
void TickArpeggioTracker(SongState&, ChannelRecord&, std::uint8_t);
std::uint8_t RowSampleOffsetTracker(SongState&, ChannelRecord&, const PatternCell&, std::uint8_t,
                                    std::uint8_t);
std::uint8_t RowTonePortaTracker(SongState&, ChannelRecord&, const PatternCell&, std::uint8_t,
                                 std::uint8_t);
void TickTonePortaTracker(SongState&, ChannelRecord&, std::uint8_t);
std::uint8_t RowTonePortaVolumeSlideTracker(SongState&, ChannelRecord&, const PatternCell&,
                                            std::uint8_t, std::uint8_t);
void TickTonePortaVolumeSlideTracker(SongState&, ChannelRecord&, std::uint8_t);
std::uint8_t RowVibratoTracker(SongState&, ChannelRecord&, const PatternCell&, std::uint8_t,
                               std::uint8_t);
void TickVibratoTracker(SongState&, ChannelRecord&, std::uint8_t);
std::uint8_t RowVibratoVolumeSlideTracker(SongState&, ChannelRecord&, const PatternCell&,
                                          std::uint8_t, std::uint8_t);
void TickVibratoVolumeSlideTracker(SongState&, ChannelRecord&, std::uint8_t);
std::uint8_t RowGlissando(SongState&, ChannelRecord&, const PatternCell&, std::uint8_t,
                          std::uint8_t);
std::uint8_t RowSetFinetune(SongState&, ChannelRecord&, const PatternCell&, std::uint8_t,
                            std::uint8_t);
std::uint8_t RowVibratoWaveform(SongState&, ChannelRecord&, const PatternCell&, std::uint8_t,
                                std::uint8_t);
std::uint8_t RowVibratoSpeed(SongState&, ChannelRecord&, const PatternCell&, std::uint8_t,
                             std::uint8_t);
std::uint8_t RowVolumeColumnVibrato(SongState&, ChannelRecord&, const PatternCell&, std::uint8_t,
                                    std::uint8_t);
void TickVolumeColumnVibrato(SongState&, ChannelRecord&, std::uint8_t);
void TickVolumeSlideTracker(SongState&, ChannelRecord&, std::uint8_t);
std::uint8_t RowGlobalVolumeSlide(SongState&, ChannelRecord&, const PatternCell&, std::uint8_t,
                                  std::uint8_t);
void TickGlobalVolumeSlide(SongState&, ChannelRecord&, std::uint8_t);
std::uint8_t RowPanningSlide(SongState&, ChannelRecord&, const PatternCell&, std::uint8_t,
                             std::uint8_t);
void TickPanningSlide(SongState&, ChannelRecord&, std::uint8_t);
std::uint8_t RowSetPanningCoarse(SongState&, ChannelRecord&, const PatternCell&, std::uint8_t,
                                 std::uint8_t);
std::uint8_t RowFineVolumeUpMemory(SongState&, ChannelRecord&, const PatternCell&, std::uint8_t,
                                   std::uint8_t);
std::uint8_t RowFineVolumeDownMemory(SongState&, ChannelRecord&, const PatternCell&, std::uint8_t,
                                     std::uint8_t);
std::uint8_t RowTremor(SongState&, ChannelRecord&, const PatternCell&, std::uint8_t, std::uint8_t);
void TickTremor(SongState&, ChannelRecord&, std::uint8_t);
std::uint8_t RowTremoloWaveform(SongState&, ChannelRecord&, const PatternCell&, std::uint8_t,
                                std::uint8_t);
std::uint8_t RowTremoloTracker(SongState&, ChannelRecord&, const PatternCell&, std::uint8_t,
                               std::uint8_t);
void TickTremoloTracker(SongState&, ChannelRecord&, std::uint8_t);
std::uint8_t RowPositionJump(SongState&, ChannelRecord&, const PatternCell&, std::uint8_t,
                             std::uint8_t);
std::uint8_t RowPatternBreakTracker(SongState&, ChannelRecord&, const PatternCell&, std::uint8_t,
                                    std::uint8_t);
std::uint8_t RowPatternLoop(SongState&, ChannelRecord&, const PatternCell&, std::uint8_t,
                            std::uint8_t);
std::uint8_t RowPatternDelay(SongState&, ChannelRecord&, const PatternCell&, std::uint8_t,
                             std::uint8_t);
std::uint8_t RowSetSpeedTracker(SongState&, ChannelRecord&, const PatternCell&, std::uint8_t,
                                std::uint8_t);
std::uint8_t RowKeyOff(SongState&, ChannelRecord&, const PatternCell&, std::uint8_t, std::uint8_t);
void TickKeyOff(SongState&, ChannelRecord&, std::uint8_t);
std::uint8_t RowSetEnvelopePosition(SongState&, ChannelRecord&, const PatternCell&, std::uint8_t,
                                    std::uint8_t);
std::uint8_t RowNoteCut(SongState&, ChannelRecord&, const PatternCell&, std::uint8_t, std::uint8_t);
void TickNoteCut(SongState&, ChannelRecord&, std::uint8_t);
std::uint8_t RowRetrigger(SongState&, ChannelRecord&, const PatternCell&, std::uint8_t,
                          std::uint8_t);
void TickRetrigger(SongState&, ChannelRecord&, std::uint8_t);
std::uint8_t RowMultiRetrigger(SongState&, ChannelRecord&, const PatternCell&, std::uint8_t,
                               std::uint8_t);
void TickMultiRetrigger(SongState&, ChannelRecord&, std::uint8_t);

// An XM waveform number (E4x, E7x) as a waveforms index with WAVE_KEEP_PHASE.
std::uint8_t WaveformFromXm(std::uint8_t x);

// The pitch of the channel's note with its finetune: where a tone portamento stops.
std::int32_t TargetPitch(const PitchScale& scale, const ChannelRecord& channel);

// Shared steps of the combined effects.
void TonePortaStep(const PitchScale& scale, ChannelRecord& channel,
                   std::uint8_t speed);  // towards TargetPitch
void TonePortaTo(const PitchScale& scale, ChannelRecord& channel, std::uint8_t speed,
                 std::int32_t target);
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
  return Tables().waveforms[waveform & 3][phase] * (speed_depth & 0x0F);
}

// Moves a pitch by `delta` units; pitch is never clamped and wraps rather than overflows.
inline void MovePitch(ChannelRecord& channel, std::int32_t delta) {
  channel.pitch = static_cast<std::int32_t>(static_cast<std::uint32_t>(channel.pitch) +
                                            static_cast<std::uint32_t>(delta));
}

// Moves the order position on by one, wrapping to restart_position after the last one.
void AdvanceOrderPosition(SongState& song);
