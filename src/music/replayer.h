// The replayer: advances the song by one tick, reads rows of pattern cells, starts notes and
// effects, steps the instruments' envelopes and leaves mixer volumes and steps in the channels.
// All of it runs on the thread that renders (see render.h), one call at a time; the effects
// and behaviours come from the module's profile, chosen when it was loaded. Each function works
// on the SongState it is given and reads nothing else that changes.
#pragma once

#include "music/module.h"

// Sets the replayer to the song's beginning so that the next ReplayerTick plays row 0 of order
// position 0, and silences the song's channels (their flags and vibrato/tremolo phases and
// waveforms are cleared; every other field, memories included, is kept).
void RewindReplayer(SongState& song);

// Advances the song by one tick: a row of cells on the row tick, the effects' tick handlers
// and the envelopes on the later ticks, then new mixer values for every playing channel.
void ReplayerTick(SongState& song);

// The note part of a cell: note or key off, trigger, volume.
void ProcessNote(SongState& song, ChannelRecord& channel, const PatternCell& cell);

// Starts the cell's sample on the channel from its first sample, with the instrument given in
// the cell or the channel's last one; leaves the channel silent when the instrument or its
// key-map entry names nothing that exists.
void TriggerNote(SongState& song, ChannelRecord& channel, const PatternCell& cell);

// The effect part of a cell: clears the row's effect offsets, runs the row handlers of the
// volume-column and the effect-column effect (in that order) and notes which ones run on the
// later ticks.
void StartEffects(SongState& song, ChannelRecord& channel, const PatternCell& cell);

// Advances the volume and panning envelopes, the auto-vibrato and, after release, the fadeout
// of a playing channel by one tick. May clear CHANNEL_PLAYING.
void StepEnvelopes(SongState& song, ChannelRecord& channel);

// A key off: releases a playing channel whose instrument has a volume envelope (the envelopes
// leave their sustain, the fadeout runs); without one the profile decides: silence at once, or
// volume 0 with the note released. Also used by the key-off effect.
void ReleaseNote(SongState& song, ChannelRecord& channel);

// Starts the channel's envelopes and fadeout again and ends a release, without touching the
// sample position. Nothing happens on a channel that never had an instrument.
void RestartEnvelopes(ChannelRecord& channel);

// Starts the channel's current sample again from its first sample with fresh envelopes and
// fadeout (retrigger effects). Nothing happens on a channel that never had a sample.
void RestartInstrument(ChannelRecord& channel);

// Turns a playing channel's volumes, panning and pitch into its mixer volumes and 32.32 step.
void ComputeVoice(SongState& song, ChannelRecord& channel);
