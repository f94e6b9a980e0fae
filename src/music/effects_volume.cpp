// Volume and panning effects: volume slides, tremolo, set volume, global volume, panning.
#include <algorithm>

#include "music/effects.h"

// Codes 0x05, 0x06 and 0x0A, from either column, share one memory.
std::uint8_t RowVolumeSlideMemory(ChannelRecord& ch, const PatternCell&, std::uint8_t,
                                  std::uint8_t p) {
  return Remember(ch.volslide_memory, p);
}

// x up or y down by one step; both nibbles set is no slide at all.
void VolumeSlideStep(ChannelRecord& ch, std::uint8_t p) {
  const int up = p >> 4;
  const int down = p & 0x0F;
  if (up != 0 && down != 0) return;
  if (up != 0) {
    ch.volume = static_cast<std::uint8_t>(std::min(64, ch.volume + up));
  } else {
    ch.volume = static_cast<std::uint8_t>(std::max(0, ch.volume - down));
  }
}

void TickVolumeSlide(ChannelRecord& ch, std::uint8_t p) {
  VolumeSlideStep(ch, p);
}

std::uint8_t RowTremolo(ChannelRecord& ch, const PatternCell&, std::uint8_t, std::uint8_t p) {
  return RememberNibbles(ch.tremolo_memory, p);
}

// Advances the phase by 4 x speed; the negated sine x depth / 64 goes to the final volume.
void TickTremolo(ChannelRecord& ch, std::uint8_t p) {
  ch.tremolo_delta =
      static_cast<std::int8_t>(-(OscillatorStep(ch.tremolo_phase, ch.tremolo_waveform, p) >> 6));
}

std::uint8_t RowSetPanning(ChannelRecord& ch, const PatternCell&, std::uint8_t, std::uint8_t p) {
  ch.panning = p;
  return p;
}

std::uint8_t RowSetVolume(ChannelRecord& ch, const PatternCell&, std::uint8_t, std::uint8_t p) {
  ch.volume = std::min<std::uint8_t>(p, 64);
  return p;
}

std::uint8_t RowSetGlobalVolume(ChannelRecord&, const PatternCell&, std::uint8_t, std::uint8_t p) {
  g_song.global_volume = std::min<std::uint8_t>(p, 64);
  return p;
}

std::uint8_t RowFineVolumeUp(ChannelRecord& ch, const PatternCell&, std::uint8_t, std::uint8_t p) {
  ch.volume = static_cast<std::uint8_t>(std::min(64, ch.volume + p));
  return p;
}

std::uint8_t RowFineVolumeDown(ChannelRecord& ch, const PatternCell&, std::uint8_t,
                               std::uint8_t p) {
  ch.volume = static_cast<std::uint8_t>(std::max(0, ch.volume - p));
  return p;
}
