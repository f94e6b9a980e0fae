// Pitch effects: arpeggio, portamentos, tone portamento, vibrato, sample offset.
#include "music/effects.h"

std::uint8_t RowArpeggio(ChannelRecord& ch, const PatternCell&, std::uint8_t, std::uint8_t p) {
  ch.arpeggio_step = 3;
  return p;
}

// Offsets 0, x, y semitones on ticks 0, 1, 2 of every three.
void TickArpeggio(ChannelRecord& ch, std::uint8_t p) {
  ch.arpeggio_step -= 1;
  if (ch.arpeggio_step == 0) {
    ch.arpeggio_step = 3;
    ch.effect_pitch_offset = 0;
  } else if (ch.arpeggio_step == 2) {
    ch.effect_pitch_offset = (p >> 4) * 128;
  } else if (ch.arpeggio_step == 1) {
    ch.effect_pitch_offset = (p & 0x0F) * 128;
  }
}

std::uint8_t RowPortaUp(ChannelRecord& ch, const PatternCell&, std::uint8_t, std::uint8_t p) {
  return Remember(ch.porta_memory[0], p);
}

void TickPortaUp(ChannelRecord& ch, std::uint8_t p) {
  MovePitch(ch, 8 * p);
}

std::uint8_t RowPortaDown(ChannelRecord& ch, const PatternCell&, std::uint8_t, std::uint8_t p) {
  return Remember(ch.porta_memory[1], p);
}

void TickPortaDown(ChannelRecord& ch, std::uint8_t p) {
  MovePitch(ch, -8 * p);
}

std::uint8_t RowTonePorta(ChannelRecord& ch, const PatternCell&, std::uint8_t, std::uint8_t p) {
  return Remember(ch.porta_memory[2], p);
}

// Slides pitch towards the channel's note by 8 x speed units, stopping on the target.
// Deliberate: the direction is chosen by an unsigned comparison, so a pitch that has slid
// below 0 counts as above any target and is pulled down onto it at once.
void TonePortaStep(ChannelRecord& ch, std::uint8_t speed) {
  if (!(ch.channel_flags & CHANNEL_PLAYING)) return;
  const std::int32_t target = ch.note * 128 + ch.sample->pitch_offset;
  if (ch.pitch == target) return;
  if (static_cast<std::uint32_t>(target) < static_cast<std::uint32_t>(ch.pitch)) {
    MovePitch(ch, -8 * speed);
    if (ch.pitch < target) ch.pitch = target;
  } else {
    MovePitch(ch, 8 * speed);
    if (ch.pitch > target) ch.pitch = target;
  }
}

void TickTonePorta(ChannelRecord& ch, std::uint8_t p) {
  TonePortaStep(ch, p);
}

std::uint8_t RowVibrato(ChannelRecord& ch, const PatternCell&, std::uint8_t, std::uint8_t p) {
  return RememberNibbles(ch.vibrato_memory, p);
}

// Advances the phase by 4 x speed, then offsets the pitch by the negated sine x depth / 16.
void VibratoStep(ChannelRecord& ch, std::uint8_t speed_depth) {
  ch.effect_pitch_offset =
      -(OscillatorStep(ch.vibrato_phase, ch.vibrato_waveform, speed_depth) >> 4);
}

void TickVibrato(ChannelRecord& ch, std::uint8_t p) {
  VibratoStep(ch, p);
}

void TickTonePortaVolumeSlide(ChannelRecord& ch, std::uint8_t p) {
  TonePortaStep(ch, ch.porta_memory[2]);
  VolumeSlideStep(ch, p);
}

void TickVibratoVolumeSlide(ChannelRecord& ch, std::uint8_t p) {
  VibratoStep(ch, ch.vibrato_memory);
  VolumeSlideStep(ch, p);
}

// X1y slides up by 2 x y units, X2y down; each direction has its own memory.
std::uint8_t RowExtraFinePorta(ChannelRecord& ch, const PatternCell&, std::uint8_t,
                               std::uint8_t p) {
  const std::uint8_t x = p >> 4;
  std::uint8_t y = p & 0x0F;
  if (x == 1) {
    y = Remember(ch.xfine_porta_up_memory, y);
    MovePitch(ch, 2 * y);
  } else if (x == 2) {
    y = Remember(ch.xfine_porta_down_memory, y);
    MovePitch(ch, -2 * y);
  }
  return static_cast<std::uint8_t>((x << 4) | y);
}

std::uint8_t RowFinePortaUp(ChannelRecord& ch, const PatternCell&, std::uint8_t, std::uint8_t p) {
  p = Remember(ch.fine_porta_up_memory, p);
  MovePitch(ch, 8 * p);
  return p;
}

std::uint8_t RowFinePortaDown(ChannelRecord& ch, const PatternCell&, std::uint8_t, std::uint8_t p) {
  p = Remember(ch.fine_porta_down_memory, p);
  MovePitch(ch, -8 * p);
  return p;
}

// Jumps to sample p x 256; an offset at or past the playable end silences the channel.
std::uint8_t RowSampleOffset(ChannelRecord& ch, const PatternCell&, std::uint8_t, std::uint8_t p) {
  p = Remember(ch.offset_memory, p);
  if (ch.channel_flags & CHANNEL_PLAYING) {
    const std::uint32_t offset = std::uint32_t{p} * 256;
    const std::uint32_t end_index = static_cast<std::uint32_t>(ch.sample->end - ch.sample->start);
    if (offset >= end_index) {
      ch.channel_flags &= ~CHANNEL_PLAYING;
    } else {
      ch.position = offset;
    }
  }
  return p;
}
