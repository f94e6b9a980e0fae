#include <algorithm>
#include <cmath>

#include "music/module.h"

namespace {
constexpr double kBaseFrequency = 8363.0;  // C-4 without finetune, pitch index 6144
constexpr double kStepsPerOctave = 1536.0;
constexpr double kAmplitude = 255.0;
constexpr std::int64_t kStepsPerOctaveInt = 1536;
constexpr std::uint32_t kFt2OctaveSteps = 768;  // periods per octave
constexpr std::int32_t kFt2AmigaEntries = 121 * 16;

// The scales' own tables (Scales): built once, read-only afterwards.
struct ScaleTables {
  // One octave of 8363 Hz x 2^(i / 1536) in units of 2^-14 Hz.
  std::uint32_t octave_table[kStepsPerOctaveInt];
  std::uint64_t ft2_octave_table[kFt2OctaveSteps];  // 2^24 x 2^(i / 768)
  // FastTracker 2's Amiga periods in 1/16 semitones (Ft2AmigaPeriod).
  std::uint16_t ft2_amiga_periods[kFt2AmigaEntries];
};
const ScaleTables& Scales();

// Linear frequencies: a pitch is an index into pitch_table.
std::int32_t LinearNotePitch(std::int32_t note, std::int32_t finetune) {
  return note * 128 + finetune;
}

std::int32_t LinearNoteBelow(std::int32_t pitch, std::int32_t finetune) {
  return (pitch - finetune) >> 7;  // arithmetic shift: rounds down below C-0 too
}

std::uint64_t LinearFrequency(std::int64_t pitch, std::uint32_t /*mixing_rate*/) {
  return std::uint64_t{
             Tables().pitch_table[std::clamp<std::int64_t>(pitch, 0, PITCH_TABLE_SIZE - 1)]}
         << kFrequencyFractionBits;
}

constexpr std::uint32_t kOctaveFractionBits = 14;

// Pitch 6144 (C-4) plays 8363 Hz, octave 4 of the table; below C-0 the trackers go on down to
// period 32000, each octave lower halving the frequency.
std::uint64_t TrackerLinearFrequency(std::int64_t pitch, std::uint32_t /*mixing_rate*/) {
  constexpr std::int64_t kLowestPitch = 6144 - 2 * (32000 - 4608);  // period 32000
  pitch = std::clamp<std::int64_t>(pitch, kLowestPitch, PITCH_TABLE_SIZE - 1);
  const std::int64_t octave =
      (pitch >= 0 ? pitch : pitch - (kStepsPerOctaveInt - 1)) / kStepsPerOctaveInt;
  const std::uint64_t f = Scales().octave_table[pitch - octave * kStepsPerOctaveInt];
  // f x 2^(octave - 4) Hz, in 1/256 Hz.
  const std::int64_t shift = octave - 4 - kOctaveFractionBits + kFrequencyFractionBits;
  return shift >= 0 ? f << shift : f >> -shift;
}

// FastTracker 2's linear frequencies: the pitch as a whole period (7680 - pitch / 2, so C-4
// is period 4608), turned into a 16.16 sample step at the mixing rate (at most 48000 Hz) that
// drops the bits below the step's fraction, one octave table entry shifted right for each
// octave down: the lower the note, the more of its frequency is cut off.
constexpr std::int64_t kLinearC4Period = 4608;

std::uint64_t Ft2LinearFrequency(std::int64_t pitch, std::uint32_t mixing_rate) {
  const std::int64_t period =
      std::clamp<std::int64_t>(kLinearC4Period + 3072 - (pitch >> 1), 1, 31999);
  const std::uint64_t rate = std::min<std::uint32_t>(mixing_rate, 48000);
  if (rate == 0) return 0;
  const std::uint64_t c4_factor = (std::uint64_t{8363} * 256 * 65536 * 2 + rate) / (2 * rate);
  const auto up = static_cast<std::uint64_t>(12 * 16 * 4 * 12 - period) & 0xFFFF;
  const std::uint64_t octave = up / kFt2OctaveSteps;
  const std::uint64_t step =
      ((Scales().ft2_octave_table[up % kFt2OctaveSteps] * c4_factor) >> 24) >> ((14 - octave) & 31);
  // The 16.16 step at `rate` in 1/256 Hz.
  return step * rate >> (16 - kFrequencyFractionBits);
}

// Amiga periods: C-4 without finetune is period 1712 and plays at 8363 Hz; a pitch is
// 2 x (kPeriodCeiling - period), so half periods stay apart and every period in use is
// positive.
constexpr std::int32_t kPeriodCeiling = 32000;
constexpr double kAmigaC4Period = 1712.0;
constexpr std::int64_t kAmigaClock = 8363 * 1712;  // Hz x period

std::int32_t AmigaPeriod(std::int32_t note, std::int32_t finetune) {
  return static_cast<std::int32_t>(
      std::nearbyint(kAmigaC4Period * std::exp2((48 - note - finetune / 128.0) / 12.0)));
}

std::int32_t AmigaNotePitch(std::int32_t note, std::int32_t finetune) {
  return 2 * (kPeriodCeiling - AmigaPeriod(note, finetune));
}

std::int32_t AmigaNoteBelow(std::int32_t pitch, std::int32_t finetune) {
  // Notes far outside the table stand for every pitch beyond them (periods under 1 round to 0).
  constexpr std::int32_t kLowestNote = -96;
  constexpr std::int32_t kHighestNote = 192;
  const double period = std::max(1.0, kPeriodCeiling - pitch / 2.0);
  const double estimate = 48 + 12 * std::log2(kAmigaC4Period / period) - finetune / 128.0;
  auto note = static_cast<std::int32_t>(
      std::clamp(std::floor(estimate), double{kLowestNote}, double{kHighestNote}));
  // The rounded periods may put the estimate one note off either way.
  while (note > kLowestNote && AmigaNotePitch(note, finetune) > pitch) note -= 1;
  while (note < kHighestNote && AmigaNotePitch(note + 1, finetune) <= pitch) note += 1;
  return note;
}

std::uint64_t AmigaFrequency(std::int64_t pitch, std::uint32_t /*mixing_rate*/) {
  const std::int64_t double_period = std::max<std::int64_t>(2 * kPeriodCeiling - pitch, 1);
  const std::int64_t f = (2 * kAmigaClock << kFrequencyFractionBits) / double_period;
  return static_cast<std::uint64_t>(std::min<std::int64_t>(
      f, std::int64_t{Tables().pitch_table[PITCH_TABLE_SIZE - 1]} << kFrequencyFractionBits));
}

// FastTracker 2's Amiga periods: ProTracker's periods at 1/8 semitones, an octave of them
// scaled to each octave and every 1/16 semitone between two of them the mean of its neighbours.
// Entry i is note (i - 16) / 16 above C-0 in 1/16 semitones; C-4 is 1712.
constexpr std::int32_t kEighthsPerOctave = 96;

// The period `eighth` 1/8 semitones above C-0 (0 <= eighth < 96; C-0 is 27392, 1712 x 16).
// C to A# hold ProTracker's periods (x 32): the note periods of its finetune 0 as Amiga trackers
// publish them, the other finetunes 856 x 2^(-eighth / 96) rounded, except F +1/8, which
// FastTracker 2 keeps at 636. B is rounded at twice that precision (1712 x 2^(-eighth / 96)).
std::int32_t Ft2AmigaOctaveZero(std::int32_t eighth) {
  constexpr std::int32_t kNotePeriods[12] = {856, 808, 762, 720, 678, 640,
                                             604, 570, 538, 508, 480, 453};
  constexpr std::int32_t kEighthsBeforeB = 88;
  std::int32_t doubled;
  if (eighth >= kEighthsBeforeB) {
    doubled = static_cast<std::int32_t>(std::nearbyint(1712.0 * std::exp2(-eighth / 96.0)));
  } else if (eighth % 8 == 0) {
    doubled = 2 * kNotePeriods[eighth / 8];
  } else if (eighth == 41) {
    doubled = 2 * 636;
  } else {
    doubled = 2 * static_cast<std::int32_t>(std::nearbyint(856.0 * std::exp2(-eighth / 96.0)));
  }
  return doubled * 16;
}

// The period `eighth` 1/8 semitones above C-0 (from -8 on): octave zero's period halved once
// an octave, rounded to the nearer whole period (down when halfway).
std::int32_t Ft2AmigaEighth(std::int32_t eighth) {
  const std::int32_t octave =
      (eighth >= 0 ? eighth : eighth - (kEighthsPerOctave - 1)) / kEighthsPerOctave;
  const std::int32_t base = Ft2AmigaOctaveZero(eighth - octave * kEighthsPerOctave);
  if (octave <= 0) return base << -octave;
  return (base + (1 << (octave - 1)) - 1) >> octave;
}

void BuildFt2AmigaPeriods(std::uint16_t* ft2_amiga_periods) {
  for (std::int32_t i = 0; i < kFt2AmigaEntries; ++i) {
    const std::int32_t sixteenth = i - 16;
    const std::int32_t below = sixteenth >= 0 ? sixteenth / 2 : (sixteenth - 1) / 2;
    const std::int32_t period = sixteenth % 2 == 0
                                    ? Ft2AmigaEighth(below)
                                    : (Ft2AmigaEighth(below) + Ft2AmigaEighth(below + 1)) / 2;
    ft2_amiga_periods[i] = static_cast<std::uint16_t>(period);
  }
}

// Notes and finetunes index the table in 1/16 semitones (finetune >> 3), held to its ends.
std::int32_t Ft2AmigaPeriod(std::int32_t note, std::int32_t finetune) {
  const std::int32_t index = std::clamp(note * 16 + (finetune >> 3) + 16, 0, kFt2AmigaEntries - 1);
  return Scales().ft2_amiga_periods[index];
}

std::int32_t Ft2AmigaNotePitch(std::int32_t note, std::int32_t finetune) {
  return 2 * (kPeriodCeiling - Ft2AmigaPeriod(note, finetune));
}

std::int32_t Ft2AmigaNoteBelow(std::int32_t pitch, std::int32_t finetune) {
  // Periods fall as notes rise: the highest note whose period is at least the pitch's.
  constexpr std::int32_t kLowestNote = -1;
  constexpr std::int32_t kHighestNote = 120;
  std::int32_t low = kLowestNote;
  std::int32_t high = kHighestNote;
  if (Ft2AmigaNotePitch(low, finetune) > pitch) return low;
  while (high - low > 1) {
    const std::int32_t mid = (low + high) / 2;
    if (Ft2AmigaNotePitch(mid, finetune) <= pitch) {
      low = mid;
    } else {
      high = mid;
    }
  }
  return Ft2AmigaNotePitch(high, finetune) <= pitch ? high : low;
}

// The whole period turned into a 16.16 sample step at the mixing rate (at most 48000 Hz), its
// fraction cut, as FastTracker 2 divides its Amiga clock by the period. A half period (an odd
// pitch, which vibrato and auto-vibrato leave) plays as the shorter one, as measured against
// FastTracker 2 (Off-Porta.xm).
std::uint64_t Ft2AmigaFrequency(std::int64_t pitch, std::uint32_t mixing_rate) {
  const std::int64_t period =
      std::clamp<std::int64_t>(kPeriodCeiling - ((pitch + 1) >> 1), 1, kPeriodCeiling - 1);
  const std::uint64_t rate = std::min<std::uint32_t>(mixing_rate, 48000);
  if (rate == 0) return 0;
  const std::uint64_t clock_factor = (std::uint64_t{8363} * 1712 * 65536 * 2 + rate) / (2 * rate);
  const std::uint64_t step = clock_factor / static_cast<std::uint64_t>(period);
  return step * rate >> (16 - kFrequencyFractionBits);
}

const ScaleTables& Scales() {
  static const ScaleTables tables = [] {
    ScaleTables t{};
    for (std::int64_t i = 0; i < kStepsPerOctaveInt; ++i) {
      t.octave_table[i] = static_cast<std::uint32_t>(
          std::nearbyint(kBaseFrequency * std::exp2(static_cast<double>(i) / kStepsPerOctave) *
                         (1 << kOctaveFractionBits)));
    }
    for (std::uint32_t i = 0; i < kFt2OctaveSteps; ++i) {
      t.ft2_octave_table[i] = static_cast<std::uint64_t>(
          std::nearbyint(16777216.0 * std::exp2(static_cast<double>(i) / kFt2OctaveSteps)));
    }
    BuildFt2AmigaPeriods(t.ft2_amiga_periods);
    return t;
  }();
  return tables;
}

}  // namespace

const PitchScale kLinearPitches = {LinearNotePitch, LinearNoteBelow, LinearFrequency};
const PitchScale kTrackerLinearPitches = {LinearNotePitch, LinearNoteBelow, TrackerLinearFrequency};
const PitchScale kAmigaPitches = {AmigaNotePitch, AmigaNoteBelow, AmigaFrequency};
const PitchScale kFt2LinearPitches = {LinearNotePitch, LinearNoteBelow, Ft2LinearFrequency};
const PitchScale kFt2AmigaPitches = {Ft2AmigaNotePitch, Ft2AmigaNoteBelow, Ft2AmigaFrequency};

const WaveTables& Tables() {
  static const WaveTables tables = [] {
    WaveTables t{};
    // Rounded four octaves up, then shifted down: the low entries keep the rounding of the
    // high ones, so neighbouring entries at the bottom are often equal.
    for (std::uint32_t p = 0; p < PITCH_TABLE_SIZE; ++p) {
      const double f = std::nearbyint(kBaseFrequency * std::exp2(p / kStepsPerOctave));
      t.pitch_table[p] = static_cast<std::uint32_t>(f) >> 4;
    }
    const double pi = std::acos(-1.0);
    for (std::int32_t i = 0; i < 32; ++i) {
      t.vibrato_half_sine[i] =
          static_cast<std::int32_t>(std::floor(kAmplitude * std::sin(pi * i / 32.0)));
    }
    for (std::int32_t k = 0; k < static_cast<std::int32_t>(WAVEFORM_LENGTH); ++k) {
      t.waveforms[WAVE_SINE][k] =
          static_cast<std::int32_t>(std::nearbyint(kAmplitude * std::sin(2.0 * pi * k / 256.0)));
      t.waveforms[WAVE_SQUARE][k] = k < 128 ? 255 : -255;
      t.waveforms[WAVE_RAMP_DOWN][k] = k < 128 ? -2 * k : 255 - 2 * (k - 128);
      t.waveforms[WAVE_RAMP_UP][k] = k < 128 ? 2 * k : -255 + 2 * (k - 128);
    }
    return t;
  }();
  return tables;
}

void BuildPitchTables() {
  Tables();
}
