// Per-tick instrument motion: volume and panning envelopes, auto-vibrato, fadeout.
#include "music/profile.h"
#include "music/replayer.h"

namespace {

// One envelope step: hold at the sustain point until release, loop, and take the value of the
// new tick while it lies inside the envelope. Returns false when a released envelope has
// passed its end (the caller decides what that means).
// `lead` 1 jumps back on the loop end point's own tick (unless the note holds there).
bool StepEnvelope(const Envelope& env, bool released, std::uint32_t lead, std::uint16_t& tick,
                  std::uint8_t& value) {
  if (released) {
    if (tick >= env.length) return false;
  } else if (tick == env.sustain) {
    return true;
  }
  std::uint16_t t = static_cast<std::uint16_t>(tick + 1);
  if (env.loop_end != ENVELOPE_NONE && t + lead == env.loop_end &&
      (released || t != env.sustain || lead == 0)) {
    t = env.loop_start;
  }
  tick = t;
  if (t < env.length) value = env.values[t];
  return true;
}

// Auto-vibrato: the instrument's waveform at its own rate, faded in over `vibrato_sweep`
// ticks. Deliberate: unlike the vibrato effect it is not negated, so the sine first raises
// (test: Envelopes/AutoVibratoSweep.FactorsAndOffsets/Sweep0).
void StepAutoVibrato(ChannelRecord& ch, const InstrumentRecord& ins, std::uint32_t depth_shift) {
  ch.autovib_phase = static_cast<std::uint8_t>(ch.autovib_phase + ins.vibrato_rate);
  const std::int32_t* wave = ins.vibrato_wave != nullptr ? ins.vibrato_wave : Tables().waveforms[0];
  std::int32_t v = (wave[ch.autovib_phase] * ins.vibrato_depth) >> depth_shift;
  // A trigger that found no sample leaves the sweep of the channel's previous instrument
  // running under this one; without a sweep of its own the depth is whole at once.
  if (ins.vibrato_sweep == 0) ch.autovib_sweep_ticks = 0;
  if (ch.autovib_sweep_ticks != 0) {
    ch.autovib_sweep_ticks -= 1;
    if (ch.autovib_sweep_ticks != 0) {
      // Each step adds 255 / sweep to the factor, carrying the remainder to the next step.
      std::int32_t rest = ch.autovib_sweep_rest + 255;
      std::int32_t n = 0;
      do {
        n += 1;
        rest -= ins.vibrato_sweep;
      } while (rest >= 256);
      ch.autovib_sweep_factor = static_cast<std::uint8_t>(ch.autovib_sweep_factor + n);
      ch.autovib_sweep_rest = static_cast<std::uint8_t>(rest);
      v = (v * ch.autovib_sweep_factor) >> 8;
    }
  }
  ch.autovib_pitch_offset = v;
}

}  // namespace

void StepEnvelopes(SongState& s, ChannelRecord& ch) {
  const InstrumentRecord& ins = *ch.instrument;
  const PlaybackProfile& profile = *s.module->profile;
  const bool released = (ch.channel_flags & CHANNEL_RELEASED) != 0;
  const bool envelopes_released = released && !(ch.channel_flags & CHANNEL_JUST_RELEASED);
  ch.channel_flags &= ~CHANNEL_JUST_RELEASED;
  const std::uint32_t lead = profile.envelope_loop_lead;

  if (ins.env_flags & ENV_VOL_ON) {
    if (!StepEnvelope(ins.vol_env, envelopes_released, lead, ch.vol_env_tick, ch.env_volume)) {
      // A released envelope that ended on 0 ends the note.
      if (ins.vol_env.values[ins.vol_env.length - 1] == 0) {
        ch.channel_flags &= ~CHANNEL_PLAYING;
        return;
      }
    }
  }
  if (ins.env_flags & ENV_PAN_ON) {
    StepEnvelope(ins.pan_env, envelopes_released, lead, ch.pan_env_tick, ch.env_panning);
  }

  StepAutoVibrato(ch, ins, profile.autovib_depth_shift);

  if (released) {
    if (ch.fadeout_volume < ins.fadeout) {
      ch.fadeout_volume = 0;
      ch.channel_flags &= ~CHANNEL_PLAYING;
    } else {
      ch.fadeout_volume -= ins.fadeout;
    }
  }
}

void ReleaseNote(SongState& s, ChannelRecord& ch) {
  if (!(ch.channel_flags & CHANNEL_PLAYING)) return;
  if (ch.instrument != nullptr && (ch.instrument->env_flags & ENV_VOL_ON)) {
    ch.channel_flags |= CHANNEL_RELEASED;
  } else if (s.module->profile->behaviour & PLAY_KEY_OFF_MUTES) {
    ch.volume = 0;
    ch.channel_flags |= CHANNEL_RELEASED;
  } else {
    ch.channel_flags = CHANNEL_KEY_OFF;  // silent at once
  }
}

void RestartEnvelopes(ChannelRecord& ch) {
  if (ch.instrument == nullptr) return;
  const InstrumentRecord& ins = *ch.instrument;
  ch.channel_flags &= ~CHANNEL_RELEASED;
  ch.vol_env_tick = 0;
  ch.pan_env_tick = 0;
  ch.env_volume = (ins.env_flags & ENV_VOL_ON) ? ins.vol_env.values[0] : 64;
  ch.env_panning = (ins.env_flags & ENV_PAN_ON) ? ins.pan_env.values[0] : 32;
  ch.fadeout_volume = 32768;
}

void RestartInstrument(ChannelRecord& ch) {
  if (ch.sample == nullptr || ch.instrument == nullptr) return;
  ch.position = 0;
  ch.position_frac = 0;
  ch.channel_flags |= CHANNEL_PLAYING;
  RestartEnvelopes(ch);
}
