// Per-tick instrument motion: volume and panning envelopes, auto-vibrato, fadeout.
#include "music/replayer.h"

namespace {

// One envelope step: hold at the sustain point until release, loop, and take the value of the
// new tick while it lies inside the envelope. Returns false when a released envelope has
// passed its end (the caller decides what that means).
bool StepEnvelope(const Envelope& env, bool released, std::uint16_t& tick, std::uint8_t& value) {
  if (released) {
    if (tick >= env.length) return false;
  } else if (tick == env.sustain) {
    return true;
  }
  std::uint16_t t = static_cast<std::uint16_t>(tick + 1);
  if (env.loop_end != ENVELOPE_NONE && t == env.loop_end) t = env.loop_start;
  tick = t;
  if (t < env.length) value = env.values[t];
  return true;
}

// Auto-vibrato: the instrument's waveform at its own rate, faded in over `vibrato_sweep`
// ticks. Deliberate: unlike the vibrato effect it is not negated, so the sine first raises.
void StepAutoVibrato(ChannelRecord& ch, const InstrumentRecord& ins) {
  ch.autovib_phase = static_cast<std::uint8_t>(ch.autovib_phase + ins.vibrato_rate);
  const std::int32_t* wave = ins.vibrato_wave != nullptr ? ins.vibrato_wave : waveforms[0];
  std::int32_t v = (wave[ch.autovib_phase] * ins.vibrato_depth) >> 6;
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

void StepEnvelopes(ChannelRecord& ch) {
  const InstrumentRecord& ins = *ch.instrument;
  const bool released = (ch.channel_flags & CHANNEL_RELEASED) != 0;

  if (ins.env_flags & ENV_VOL_ON) {
    if (!StepEnvelope(ins.vol_env, released, ch.vol_env_tick, ch.env_volume)) {
      // A released envelope that ended on 0 ends the note.
      if (ins.vol_env.values[ins.vol_env.length - 1] == 0) {
        ch.channel_flags &= ~CHANNEL_PLAYING;
        return;
      }
    }
  }
  if (ins.env_flags & ENV_PAN_ON) {
    StepEnvelope(ins.pan_env, released, ch.pan_env_tick, ch.env_panning);
  }

  StepAutoVibrato(ch, ins);

  if (released) {
    if (ch.fadeout_volume < ins.fadeout) {
      ch.fadeout_volume = 0;
      ch.channel_flags &= ~CHANNEL_PLAYING;
    } else {
      ch.fadeout_volume -= ins.fadeout;
    }
  }
}
