#include <cmath>

#include "music/module.h"
#include "music/player.h"

std::uint32_t pitch_table[PITCH_TABLE_SIZE];
std::int32_t waveforms[4][WAVEFORM_LENGTH];

namespace {
constexpr double kBaseFrequency = 8363.0;  // C-4 without finetune, pitch index 6144
constexpr double kStepsPerOctave = 1536.0;
constexpr double kAmplitude = 255.0;
}  // namespace

void BuildPitchTables() {
  // Rounded four octaves up, then shifted down: the low entries keep the rounding of the
  // high ones, so neighbouring entries at the bottom are often equal.
  for (std::uint32_t p = 0; p < PITCH_TABLE_SIZE; ++p) {
    const double f = std::nearbyint(kBaseFrequency * std::exp2(p / kStepsPerOctave));
    pitch_table[p] = static_cast<std::uint32_t>(f) >> 4;
  }
  const double pi = std::acos(-1.0);
  for (std::int32_t k = 0; k < static_cast<std::int32_t>(WAVEFORM_LENGTH); ++k) {
    waveforms[WAVE_SINE][k] =
        static_cast<std::int32_t>(std::nearbyint(kAmplitude * std::sin(2.0 * pi * k / 256.0)));
    waveforms[WAVE_SQUARE][k] = k < 128 ? 255 : -255;
    waveforms[WAVE_RAMP_DOWN][k] = k < 128 ? -2 * k : 255 - 2 * (k - 128);
    waveforms[WAVE_RAMP_UP][k] = k < 128 ? 2 * k : -255 + 2 * (k - 128);
  }
}
