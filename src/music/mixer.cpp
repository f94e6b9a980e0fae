// The MixVoice loops, generated from one loop body by three compile-time policies (stereo,
// first voice, resampling) and gathered in a table indexed by the variant bits. Each call mixes in
// runs: the frames that cannot reach the end of the sample go through a loop without an end check,
// and only the frame that may reach it is checked. A run goes eight frames at a time with AVX2
// (where the processor has it), four with SSE2, the rest one by one; all give the same values.
// A volume ramp's frames go eight at a time with AVX2, otherwise one by one; the cubic and sinc
// filters one by one (with SSE2 summing a sinc's products eight at a time).
#include "music/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// Eight frames at a time with AVX2 where the processor has it, chosen when the program runs.
// Not on Windows: GCC there keeps 32-byte values on a stack aligned to 16 bytes only.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
#define TESSALY_MIX_AVX2 1
#include <immintrin.h>
#endif

namespace {

// A voice's position as one 32.32 number while it is mixed.
struct Cursor {
  const std::int16_t* data;
  std::uint64_t position;      // sample index << 32 | fraction
  std::uint64_t step;          // step_int << 32 | step_frac
  std::uint64_t end;           // end index << 32: positions from here on are past the data
  std::uint32_t loop_samples;  // 0: not looped
  double frames_per_unit;      // 1 / step, to estimate how many frames stay inside the data
  std::uint64_t readable;      // the last index that may be read: the guard sample's, or beyond
};

// Loads the channel's position into `c`. False when the voice has already ended: its position
// lies past the data of an unlooped sample (only a wrongly set-up channel gets there).
bool BeginCursor(const ChannelRecord& ch, Cursor* c) {
  const SampleRecord& sample = *ch.sample;
  const std::uint32_t end_index = static_cast<std::uint32_t>(sample.end - sample.start);
  std::uint32_t loop_samples = (sample.flags & SAMPLE_LOOPED) ? sample.loop_length / 2 : 0;
  if (loop_samples > end_index) loop_samples = end_index;
  c->data = sample.start;
  c->position = std::uint64_t{ch.position} << 32 | ch.position_frac;
  c->step = std::uint64_t{ch.step_int} << 32 | ch.step_frac;
  c->end = std::uint64_t{end_index} << 32;
  c->loop_samples = loop_samples;
  c->readable = end_index;
  c->frames_per_unit = c->step ? 1.0 / static_cast<double>(c->step) : 0.0;
  if (c->position < c->end) return true;
  if (loop_samples == 0) return false;
  // Never read a position outside the data; bring it into the loop.
  c->position -= std::uint64_t{loop_samples} << 32;
  if (c->position >= c->end) {
    const std::uint64_t loop_start = c->end - (std::uint64_t{loop_samples} << 32);
    c->position = loop_start + (c->position - loop_start) % (std::uint64_t{loop_samples} << 32);
  }
  return true;
}

// Brings a position at or past the end back inside the loop; false for an unlooped sample.
// One subtraction suffices whenever the step is no larger than the loop; a faster voice on a
// short loop needs the rest.
inline bool PassEnd(Cursor& c) {
  if (c.loop_samples == 0) return false;
  const std::uint64_t loop = std::uint64_t{c.loop_samples} << 32;
  c.position -= loop;
  if (c.position >= c.end) {
    const std::uint64_t loop_start = c.end - loop;
    c.position = loop_start + (c.position - loop_start) % loop;
  }
  return true;
}

// How many of the next `frames` frames (at most) certainly leave the position inside the data
// after their step: no frame advances by more than the step.
inline std::uint32_t FramesInside(const Cursor& c, std::uint32_t frames) {
  const std::uint64_t room = c.end - 1 - c.position;  // the position is below the end
  if (c.step == 0 || std::uint64_t{frames} * c.step <= room) return frames;
  // An estimate, corrected down until it is safe (the product cannot overflow: below frames).
  std::uint64_t n = static_cast<std::uint64_t>(static_cast<double>(room) * c.frames_per_unit);
  if (n >= frames) n = frames - 1;
  while (n > 0 && n * c.step > room) --n;
  return static_cast<std::uint32_t>(n);
}

// Adds (or stores) one frame's sample value at `out` with the voice's volumes.
template <bool kStereo, bool kFirstVoice>
inline void Put(std::int32_t s, std::uint32_t vol_left, std::uint32_t vol_right,
                std::uint32_t* out) {
  // Products and sums wrap in 32 bits; clipping happens only in the output conversion.
  const std::uint32_t us = static_cast<std::uint32_t>(s);
  if constexpr (kFirstVoice) {
    out[0] = us * vol_left;
    if constexpr (kStereo) out[1] = us * vol_right;
  } else {
    out[0] += us * vol_left;
    if constexpr (kStereo) out[1] += us * vol_right;
  }
}

// How a variant reads the sample (the MIX_RESAMPLING bits).
enum Resampling { kNearest, kLinear, kLinear14, kCubic, kSinc8, kSinc16 };

// --- Filters of the cubic and sinc resamplers -------------------------------------------------

// A filter reads kTaps samples from index - (kTaps / 2 - 1) on, weighted by the row of its
// table nearest to the position's fraction: kPhases + 1 rows (the last one the next index's
// first), each kTaps weights in units of 2^-14 adding up to exactly 16384.
constexpr int kPhaseBits = 11;
constexpr std::uint32_t kPhases = 1u << kPhaseBits;
constexpr int kWeightBits = 14;

template <int kTaps>
struct alignas(32) FilterTable {
  std::int16_t weights[kPhases + 1][kTaps];
};

// Rounds one row of real weights to kWeightBits, the rounding error put on the largest weight
// so that a constant signal passes unchanged.
template <int kTaps>
void QuantizeRow(const double (&w)[kTaps], std::int16_t (&row)[kTaps]) {
  double sum = 0;
  for (double x : w) sum += x;
  int total = 0;
  int largest = 0;
  for (int k = 0; k < kTaps; ++k) {
    row[k] = static_cast<std::int16_t>(std::lround(w[k] / sum * (1 << kWeightBits)));
    total += row[k];
    if (w[k] > w[largest]) largest = k;
  }
  row[largest] = static_cast<std::int16_t>(row[largest] + (1 << kWeightBits) - total);
}

// The zeroth-order modified Bessel function, for the Kaiser window.
double BesselI0(double x) {
  double sum = 1;
  double term = 1;
  for (int k = 1; k < 40; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
  }
  return sum;
}

// Catmull-Rom weights of the samples at index - 1 .. index + 2.
const FilterTable<4>& CubicTable() {
  static const FilterTable<4>* table = [] {
    static FilterTable<4> t;
    for (std::uint32_t p = 0; p <= kPhases; ++p) {
      const double x = static_cast<double>(p) / kPhases;
      const double w[4] = {(-x * x * x + 2 * x * x - x) / 2, (3 * x * x * x - 5 * x * x + 2) / 2,
                           (-3 * x * x * x + 4 * x * x + x) / 2, (x * x * x - x * x) / 2};
      QuantizeRow<4>(w, t.weights[p]);
    }
    return &t;
  }();
  return *table;
}

// A Kaiser-windowed sinc passing up to `cutoff` of the sample's Nyquist frequency.
template <int kTaps>
void FillSinc(FilterTable<kTaps>& t, double cutoff, double beta) {
  constexpr double kPi = 3.14159265358979323846;
  const double half = kTaps / 2.0;
  for (std::uint32_t p = 0; p <= kPhases; ++p) {
    const double x = static_cast<double>(p) / kPhases;
    double w[kTaps];
    for (int k = 0; k < kTaps; ++k) {
      const double d = k - (kTaps / 2 - 1) - x;  // distance from the position
      const double a = kPi * cutoff * d;
      const double sinc = d == 0 ? 1.0 : std::sin(a) / a;
      const double r = d / half;
      w[k] = r * r >= 1 ? 0.0 : sinc * BesselI0(beta * std::sqrt(1 - r * r));
    }
    QuantizeRow<kTaps>(w, t.weights[p]);
  }
}

// The sinc filters by how fast the voice moves: up to 1.1875 samples a frame, up to 1.5, and
// faster, each passing less of the sample's band so that what the output cannot hold is not
// folded back into it.
constexpr std::uint64_t kSincSteps[2] = {std::uint64_t{19} << 28, std::uint64_t{3} << 31};

template <int kTaps>
const FilterTable<kTaps>* SincTables() {
  static const FilterTable<kTaps>* tables = [] {
    static FilterTable<kTaps> t[3];
    const double beta = kTaps == 8 ? 9.0 : 12.0;
    FillSinc<kTaps>(t[0], 0.95, beta);
    FillSinc<kTaps>(t[1], 0.8, beta);
    FillSinc<kTaps>(t[2], 0.65, beta);
    return t;
  }();
  return tables;
}

template <Resampling kResampling>
constexpr int kTapsOf = kResampling == kCubic   ? 4
                        : kResampling == kSinc8 ? 8
                                                : 16;

// The filter table a voice with `step` uses.
template <Resampling kResampling>
const FilterTable<kTapsOf<kResampling>>& TableFor(std::uint64_t step) {
  if constexpr (kResampling == kCubic) {
    return CubicTable();
  } else {
    const auto* tables = SincTables<kTapsOf<kResampling>>();
    return tables[step <= kSincSteps[0] ? 0 : step <= kSincSteps[1] ? 1 : 2];
  }
}

// The sample at `index` as a filter sees it from a position inside the loop (`in_loop`): the
// loop repeated on both sides; from elsewhere the sample itself, with silence before its start
// and past the end of an unlooped sample.
inline std::int32_t Tap(const Cursor& c, std::int64_t index, bool in_loop) {
  const std::int64_t end = static_cast<std::int64_t>(c.end >> 32);
  const std::int64_t loop_start = end - c.loop_samples;
  if (index < end && index >= (in_loop ? loop_start : 0)) return c.data[index];
  if (c.loop_samples == 0 || (index < 0 && !in_loop)) return 0;
  const std::int64_t offset = (index - loop_start) % c.loop_samples;
  return c.data[loop_start + (offset < 0 ? offset + c.loop_samples : offset)];
}

// One frame of a filter at `position`.
template <int kTaps>
inline std::int32_t Filtered(const Cursor& c, const FilterTable<kTaps>& table,
                             std::uint64_t position) {
  const std::int64_t first = static_cast<std::int64_t>(position >> 32) - (kTaps / 2 - 1);
  // The nearest row: a fraction just below 1 takes the last row.
  const auto phase = static_cast<std::uint32_t>(
      ((position & 0xFFFFFFFF) + (std::uint64_t{1} << (31 - kPhaseBits))) >> (32 - kPhaseBits));
  const std::int16_t* w = table.weights[phase];
  std::int32_t sum = 0;  // at most 17 bits x 14 bits x 16 taps x the weights' sum of magnitudes
  // Deliberate: inside a loop the taps before its start read its end, on the first pass too, so
  // that a loop mixed from its repeated copy gives the same values.
  const std::uint64_t loop_start = c.end - (std::uint64_t{c.loop_samples} << 32);
  const bool in_loop = c.loop_samples != 0 && position >= loop_start;
  const std::int64_t lowest = in_loop ? static_cast<std::int64_t>(loop_start >> 32) : 0;
  if (first >= lowest && first + kTaps <= static_cast<std::int64_t>(c.end >> 32)) {
    const std::int16_t* s = c.data + first;
#if defined(__SSE2__)
    // The same sum eight products at a time (exact: no partial sum leaves 32 bits).
    if constexpr (kTaps % 8 == 0) {
      __m128i acc = _mm_setzero_si128();
      for (int k = 0; k < kTaps; k += 8) {
        acc = _mm_add_epi32(
            acc, _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k)),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + k))));
      }
      acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(1, 0, 3, 2)));
      acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(2, 3, 0, 1)));
      return (_mm_cvtsi128_si32(acc) + (1 << (kWeightBits - 1))) >> kWeightBits;
    }
#endif
    for (int k = 0; k < kTaps; ++k) sum += s[k] * w[k];
  } else {
    for (int k = 0; k < kTaps; ++k) sum += Tap(c, first + k, in_loop) * w[k];
  }
  return (sum + (1 << (kWeightBits - 1))) >> kWeightBits;
}

// The 14-bit-weight interpolation of one frame at `position`.
inline std::int32_t Linear14(const std::int16_t* data, std::uint64_t position) {
  const std::uint64_t index = position >> 32;
  const std::int32_t w = static_cast<std::int32_t>(static_cast<std::uint32_t>(position) >> 18);
  return (data[index] * (16384 - w) + data[index + 1] * w) >> 14;
}

#if defined(__SSE2__)
// The four frames' sample pairs: each lane the sample at `index[k]` in its low half and the
// one above it in its high half.
inline __m128i GatherPairs(const std::int16_t* data, const std::uint64_t (&index)[4]) {
  std::uint32_t pair[4];
  for (int k = 0; k < 4; ++k) std::memcpy(&pair[k], data + index[k], sizeof pair[k]);
  return _mm_set_epi32(static_cast<int>(pair[3]), static_cast<int>(pair[2]),
                       static_cast<int>(pair[1]), static_cast<int>(pair[0]));
}

// The intro's interpolation of four frames: a + 2 * ((b - a) * w >> 32) with a 31-bit weight,
// the 64-bit product's high half taken from unsigned 32 x 32-bit multiplies and corrected for
// a negative difference. The same values as the scalar loop.
inline __m128i LinearFour(__m128i samples, __m128i weights) {
  const __m128i a = _mm_srai_epi32(_mm_slli_epi32(samples, 16), 16);
  const __m128i d = _mm_sub_epi32(_mm_srai_epi32(samples, 16), a);
  const __m128i even = _mm_mul_epu32(d, weights);
  const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(d, 32), _mm_srli_epi64(weights, 32));
  const __m128i high =
      _mm_or_si128(_mm_srli_epi64(even, 32), _mm_and_si128(odd, _mm_set_epi32(-1, 0, -1, 0)));
  const __m128i r = _mm_sub_epi32(high, _mm_and_si128(weights, _mm_srai_epi32(d, 31)));
  return _mm_add_epi32(a, _mm_add_epi32(r, r));
}

// Four 32-bit values times a volume below 32768, exactly, for values of up to 17 bits (the
// intro's interpolation may step one or two below -32768): each value split into two halves
// that fit 16 bits, whose products one multiply-add sums.
inline __m128i TimesVolume17(__m128i value, __m128i volume_pairs) {
  const __m128i half = _mm_srai_epi32(value, 1);
  const __m128i rest = _mm_sub_epi32(value, half);
  const __m128i halves =
      _mm_or_si128(_mm_slli_epi32(rest, 16), _mm_and_si128(half, _mm_set1_epi32(0xFFFF)));
  return _mm_madd_epi16(halves, volume_pairs);
}

// Stores four mixed values at `o`, added to what the voices before put there unless this is
// the first voice.
template <bool kFirstVoice>
inline void StoreMixed(__m128i* o, __m128i mixed) {
  if constexpr (!kFirstVoice) mixed = _mm_add_epi32(mixed, _mm_loadu_si128(o));
  _mm_storeu_si128(o, mixed);
}

// Mixes frames in fours: `frames` a multiple of 4, both volumes below 32768 (each product then
// fits the 16 x 16-bit multiplies exactly). Gives what the scalar loop gives.
template <bool kStereo, bool kFirstVoice, Resampling kResampling>
void MixFoursSse2(Cursor& c, std::uint32_t frames, std::uint32_t vol_left, std::uint32_t vol_right,
                  std::uint32_t* out) {
  const std::int16_t* data = c.data;
  // The intro's interpolation steps in halves of the position's units (see MixRun).
  constexpr bool kHalves = kResampling == kLinear;
  constexpr int kIndexShift = kHalves ? 31 : 32;
  const std::uint64_t step = kHalves ? c.step >> 1 : c.step;
  std::uint64_t p = kHalves ? c.position >> 1 : c.position;
  const std::uint32_t f = static_cast<std::uint32_t>(p);
  const std::uint32_t s = static_cast<std::uint32_t>(step);
  // The fractions of the four frames, each moving on by four steps (modulo 2^32, as in p).
  __m128i fractions = _mm_set_epi32(static_cast<int>(f + 3 * s), static_cast<int>(f + 2 * s),
                                    static_cast<int>(f + s), static_cast<int>(f));
  const __m128i four_steps = _mm_set1_epi32(static_cast<int>(4 * s));
  const __m128i full = _mm_set1_epi32(16384);
  const __m128i volumes = kStereo ? _mm_set1_epi32(static_cast<int>(vol_right << 16 | vol_left))
                                  : _mm_set1_epi16(static_cast<short>(vol_left));
  const __m128i left_pairs = _mm_set1_epi16(static_cast<short>(vol_left));
  const __m128i right_pairs = _mm_set1_epi16(static_cast<short>(vol_right));
  for (std::uint32_t i = 0; i < frames; i += 4) {
    const std::uint64_t index[4] = {p >> kIndexShift, (p + step) >> kIndexShift,
                                    (p + 2 * step) >> kIndexShift, (p + 3 * step) >> kIndexShift};
    p += 4 * step;
    const __m128i samples = GatherPairs(data, index);
    __m128i* o = reinterpret_cast<__m128i*>(out + (kStereo ? 2 : 1) * i);
    if constexpr (kResampling == kLinear) {
      const __m128i value =
          LinearFour(samples, _mm_and_si128(fractions, _mm_set1_epi32(0x7FFFFFFF)));
      fractions = _mm_add_epi32(fractions, four_steps);
      const __m128i left = TimesVolume17(value, left_pairs);
      if constexpr (kStereo) {
        const __m128i right = TimesVolume17(value, right_pairs);
        StoreMixed<kFirstVoice>(o, _mm_unpacklo_epi32(left, right));
        StoreMixed<kFirstVoice>(o + 1, _mm_unpackhi_epi32(left, right));
      } else {
        StoreMixed<kFirstVoice>(o, left);
      }
      continue;
    }
    __m128i value;
    if constexpr (kResampling == kLinear14) {
      const __m128i w = _mm_srli_epi32(fractions, 18);
      fractions = _mm_add_epi32(fractions, four_steps);
      const __m128i weights = _mm_or_si128(_mm_slli_epi32(w, 16), _mm_sub_epi32(full, w));
      value = _mm_srai_epi32(_mm_madd_epi16(samples, weights), 14);
    } else {
      value = _mm_srai_epi32(_mm_slli_epi32(samples, 16), 16);  // the sample below
    }
    const __m128i value16 = _mm_packs_epi32(value, value);  // exact: -32768..32767
    if constexpr (kStereo) {
      const __m128i twice = _mm_unpacklo_epi16(value16, value16);
      const __m128i low = _mm_mullo_epi16(twice, volumes);
      const __m128i high = _mm_mulhi_epi16(twice, volumes);
      StoreMixed<kFirstVoice>(o, _mm_unpacklo_epi16(low, high));
      StoreMixed<kFirstVoice>(o + 1, _mm_unpackhi_epi16(low, high));
    } else {
      const __m128i low = _mm_mullo_epi16(value16, volumes);
      const __m128i high = _mm_mulhi_epi16(value16, volumes);
      StoreMixed<kFirstVoice>(o, _mm_unpacklo_epi16(low, high));
    }
  }
  c.position = kHalves ? p << 1 | (c.step & 1) : p;
}
#endif

#if defined(TESSALY_MIX_AVX2)
// True when the processor (and the system) can run AVX2 code.
bool HaveAvx2() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}

// The sample pairs at data[first + j] for j = 0..7: the sample in the low half, the one above
// in the high half.
__attribute__((target("avx2"))) inline __m256i PairsFrom(const std::int16_t* first) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first));
  const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + 1));
  return _mm256_set_m128i(_mm_unpackhi_epi16(x, y), _mm_unpacklo_epi16(x, y));
}

// Mixes frames in eights: `frames` a multiple of 8. The lanes hold each frame's index and fraction
// (its top bit flipped, so that a signed compare finds the carry). A voice slower than `kReach` / 8
// samples a frame (kReach 8 or 16) takes its eight frames' samples from the kReach + 1 samples at
// the first frame's index, picked by a permute, except where those would pass the readable data;
// a faster one (kReach 0) loads each frame's pair. The intro's interpolation steps by the step less
// its lowest bit from the position less its lowest bit, which is its half-unit stepping (see
// MixRun). Gives what the scalar loop gives.
template <bool kStereo, bool kFirstVoice, Resampling kResampling, int kReach, bool kRamp>
__attribute__((target("avx2"))) void MixEightsAvx2(Cursor& c, std::uint32_t frames,
                                                   std::uint32_t vol_left, std::uint32_t vol_right,
                                                   std::uint32_t* out, VolumeRamp* ramp) {
  constexpr bool kEven = kResampling == kLinear;
  const std::uint64_t step = kEven ? c.step & ~std::uint64_t{1} : c.step;
  const std::uint64_t p = kEven ? c.position & ~std::uint64_t{1} : c.position;
  alignas(32) std::int32_t index[8];
  alignas(32) std::int32_t fraction[8];
  for (int k = 0; k < 8; ++k) {
    const std::uint64_t q = p + k * step;
    index[k] = static_cast<std::int32_t>(q >> 32);
    fraction[k] = static_cast<std::int32_t>(static_cast<std::uint32_t>(q) ^ 0x80000000u);
  }
  __m256i indexes = _mm256_load_si256(reinterpret_cast<const __m256i*>(index));
  __m256i fractions = _mm256_load_si256(reinterpret_cast<const __m256i*>(fraction));
  const std::uint64_t eight = 8 * step;
  const __m256i eight_whole = _mm256_set1_epi32(static_cast<int>(eight >> 32));
  const __m256i eight_fraction =
      _mm256_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(eight)));
  const __m256i top = _mm256_set1_epi32(static_cast<int>(0x80000000u));
  __m256i left = _mm256_set1_epi32(static_cast<int>(vol_left));
  __m256i right = _mm256_set1_epi32(static_cast<int>(vol_right));
  // A ramp's volumes for the eight frames (kRampFractionBits fraction bits), and their move
  // over eight frames: the same integers as the scalar loop's one step at a time.
  [[maybe_unused]] __m256i ramp_left{};
  [[maybe_unused]] __m256i ramp_right{};
  [[maybe_unused]] __m256i ramp_eight_left{};
  [[maybe_unused]] __m256i ramp_eight_right{};
  if constexpr (kRamp) {
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    ramp_left = _mm256_add_epi32(_mm256_set1_epi32(ramp->left),
                                 _mm256_mullo_epi32(lanes, _mm256_set1_epi32(ramp->step_left)));
    ramp_right = _mm256_add_epi32(_mm256_set1_epi32(ramp->right),
                                  _mm256_mullo_epi32(lanes, _mm256_set1_epi32(ramp->step_right)));
    ramp_eight_left = _mm256_set1_epi32(8 * ramp->step_left);
    ramp_eight_right = _mm256_set1_epi32(8 * ramp->step_right);
  }
  // Local copies: the output stores could otherwise alias the cursor.
  const std::int16_t* const data = c.data;
  const std::uint64_t readable = c.readable;
  std::uint64_t q = p;
  for (std::uint32_t i = 0; i < frames; i += 8, q += eight) {
    // Each frame's sample `a`, for the intro's interpolation the difference `d` to the one above,
    // and for the 14-bit weights both as a pair (a in the low half, the one above in the high).
    __m256i a;
    __m256i d = _mm256_setzero_si256();
    __m256i samples = _mm256_setzero_si256();
    const std::uint64_t first = q >> 32;
    const bool near = kReach > 0 && first + kReach <= readable;
    if (kReach == 16 && kResampling == kNearest && near) {
      const __m256i offsets = _mm256_sub_epi32(indexes, _mm256_set1_epi32(static_cast<int>(first)));
      const __m128i* from = reinterpret_cast<const __m128i*>(data + first);
      const __m256i lower =
          _mm256_permutevar8x32_epi32(_mm256_cvtepi16_epi32(_mm_loadu_si128(from)), offsets);
      const __m256i upper =
          _mm256_permutevar8x32_epi32(_mm256_cvtepi16_epi32(_mm_loadu_si128(from + 1)), offsets);
      a = _mm256_blendv_epi8(lower, upper, _mm256_cmpgt_epi32(offsets, _mm256_set1_epi32(7)));
    } else if (kReach == 8 && kResampling != kLinear14 && near) {
      const __m256i offsets = _mm256_sub_epi32(indexes, _mm256_set1_epi32(static_cast<int>(first)));
      const __m256i below =
          _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + first)));
      a = _mm256_permutevar8x32_epi32(below, offsets);
      if constexpr (kResampling == kLinear) {
        const __m256i above = _mm256_cvtepi16_epi32(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + first + 1)));
        d = _mm256_permutevar8x32_epi32(_mm256_sub_epi32(above, below), offsets);
      }
    } else {
      if (near) {
        const __m256i offsets =
            _mm256_sub_epi32(indexes, _mm256_set1_epi32(static_cast<int>(first)));
        samples = _mm256_permutevar8x32_epi32(PairsFrom(data + first), offsets);
        if constexpr (kReach == 16) {
          const __m256i upper = _mm256_permutevar8x32_epi32(PairsFrom(data + first + 8), offsets);
          samples =
              _mm256_blendv_epi8(samples, upper, _mm256_cmpgt_epi32(offsets, _mm256_set1_epi32(7)));
        }
      } else {
        alignas(32) std::int32_t at[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(at), indexes);
        std::uint32_t pair[8];
        for (int k = 0; k < 8; ++k) std::memcpy(&pair[k], data + at[k], sizeof pair[k]);
        samples = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pair));
      }
      a = _mm256_srai_epi32(_mm256_slli_epi32(samples, 16), 16);
      if constexpr (kResampling == kLinear) d = _mm256_sub_epi32(_mm256_srai_epi32(samples, 16), a);
    }
    const __m256i f = _mm256_xor_si256(fractions, top);
    const __m256i moved = _mm256_add_epi32(fractions, eight_fraction);
    const __m256i carry = _mm256_cmpgt_epi32(fractions, moved);  // -1 where it wrapped
    indexes = _mm256_sub_epi32(_mm256_add_epi32(indexes, eight_whole), carry);
    fractions = moved;
    __m256i value;
    if constexpr (kResampling == kLinear) {
      // a + 2 * ((b - a) * w >> 32), w the fraction's top 31 bits.
      const __m256i w = _mm256_srli_epi32(f, 1);
      const __m256i even = _mm256_mul_epi32(d, w);
      const __m256i odd = _mm256_mul_epi32(_mm256_srli_epi64(d, 32), _mm256_srli_epi64(w, 32));
      const __m256i r = _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
      value = _mm256_add_epi32(a, _mm256_add_epi32(r, r));
    } else if constexpr (kResampling == kLinear14) {
      const __m256i w = _mm256_srli_epi32(f, 18);
      const __m256i weights =
          _mm256_or_si256(_mm256_slli_epi32(w, 16), _mm256_sub_epi32(_mm256_set1_epi32(16384), w));
      value = _mm256_srai_epi32(_mm256_madd_epi16(samples, weights), 14);
    } else {
      value = a;
    }
    __m256i* o = reinterpret_cast<__m256i*>(out + (kStereo ? 2 : 1) * i);
    if constexpr (kRamp) {
      left = _mm256_srai_epi32(ramp_left, kRampFractionBits);
      right = _mm256_srai_epi32(ramp_right, kRampFractionBits);
      ramp_left = _mm256_add_epi32(ramp_left, ramp_eight_left);
      ramp_right = _mm256_add_epi32(ramp_right, ramp_eight_right);
    }
    const __m256i l = _mm256_mullo_epi32(value, left);
    if constexpr (kStereo) {
      const __m256i r = _mm256_mullo_epi32(value, right);
      const __m256i low = _mm256_unpacklo_epi32(l, r);   // frames 0, 1 | 4, 5
      const __m256i high = _mm256_unpackhi_epi32(l, r);  // frames 2, 3 | 6, 7
      __m256i first = _mm256_permute2x128_si256(low, high, 0x20);
      __m256i second = _mm256_permute2x128_si256(low, high, 0x31);
      if constexpr (!kFirstVoice) {
        first = _mm256_add_epi32(first, _mm256_loadu_si256(o));
        second = _mm256_add_epi32(second, _mm256_loadu_si256(o + 1));
      }
      _mm256_storeu_si256(o, first);
      _mm256_storeu_si256(o + 1, second);
    } else {
      _mm256_storeu_si256(o, kFirstVoice ? l : _mm256_add_epi32(l, _mm256_loadu_si256(o)));
    }
  }
  c.position = (p + std::uint64_t{frames} * step) | (kEven ? c.step & 1 : 0);
  if constexpr (kRamp) {
    ramp->left += static_cast<std::int32_t>(frames) * ramp->step_left;
    ramp->right += static_cast<std::int32_t>(frames) * ramp->step_right;
    ramp->frames -= frames;
  }
}
#endif

// The volumes a run is mixed with: the mixer volumes, or a ramp's moving on each frame.
struct Gain {
  std::uint32_t left;
  std::uint32_t right;
  VolumeRamp* ramp;  // with kRamp: the volumes, moved on by the frames mixed
};

// Mixes `frames` frames one at a time: every resampler, at constant or ramping volumes.
template <bool kStereo, bool kFirstVoice, Resampling kResampling, bool kRamp>
void ScalarRun(Cursor& c, std::uint32_t frames, const Gain& gain, std::uint32_t* out) {
  constexpr std::uint32_t kWidth = kStereo ? 2 : 1;
  const std::int16_t* data = c.data;
  // The intro's interpolation steps in halves of the position's units (see MixRun).
  constexpr bool kHalves = kResampling == kLinear;
  const std::uint64_t step = kHalves ? c.step >> 1 : c.step;
  std::uint64_t p = kHalves ? c.position >> 1 : c.position;
  const FilterTable<kTapsOf<kResampling>>* table = nullptr;
  if constexpr (kResampling >= kCubic) table = &TableFor<kResampling>(c.step);
  std::int32_t left = kRamp ? gain.ramp->left : 0;
  std::int32_t right = kRamp ? gain.ramp->right : 0;
  // The sinc filters take four frames at a time with SSE2 where every tap lies in the data and
  // on the loop's side of its start: the same sums, added in another order.
  [[maybe_unused]] std::int32_t batch[4];
  [[maybe_unused]] std::uint32_t batched = 0;
  for (std::uint32_t i = 0; i < frames; ++i) {
    std::int32_t s;
#if defined(__SSE2__)
    if constexpr (kResampling == kSinc8 || kResampling == kSinc16) {
      constexpr int kTaps = kTapsOf<kResampling>;
      if (batched == 0 && i + 4 <= frames) {
        const std::int64_t lowest =
            static_cast<std::int64_t>(c.end >> 32) - static_cast<std::int64_t>(c.loop_samples);
        const std::int64_t first = static_cast<std::int64_t>(p >> 32) - (kTaps / 2 - 1);
        const std::int64_t last = static_cast<std::int64_t>((p + 3 * step) >> 32) + kTaps / 2 + 1;
        // Every frame on the same side of the loop's start, and its taps in the data there.
        const std::uint64_t loop_start = static_cast<std::uint64_t>(lowest) << 32;
        const bool in_loop = c.loop_samples != 0 && p >= loop_start;
        const bool before_loop = c.loop_samples == 0 || p + 3 * step < loop_start;
        if ((in_loop ? first >= lowest : before_loop && first >= 0) &&
            last <= static_cast<std::int64_t>(c.end >> 32)) {
          __m128i sums[4];
          for (int k = 0; k < 4; ++k) {
            const std::uint64_t q = p + k * step;
            const std::int16_t* from = data + (q >> 32) - (kTaps / 2 - 1);
            const std::int16_t* w =
                table->weights[((q & 0xFFFFFFFF) + (std::uint64_t{1} << (31 - kPhaseBits))) >>
                               (32 - kPhaseBits)];
            sums[k] = _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(w)));
            if constexpr (kTaps == 16) {
              sums[k] = _mm_add_epi32(
                  sums[k],
                  _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 8)),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + 8))));
            }
          }
          const __m128i t0 = _mm_add_epi32(_mm_unpacklo_epi32(sums[0], sums[1]),
                                           _mm_unpackhi_epi32(sums[0], sums[1]));
          const __m128i t1 = _mm_add_epi32(_mm_unpacklo_epi32(sums[2], sums[3]),
                                           _mm_unpackhi_epi32(sums[2], sums[3]));
          const __m128i total =
              _mm_add_epi32(_mm_unpacklo_epi64(t0, t1), _mm_unpackhi_epi64(t0, t1));
          const __m128i value = _mm_srai_epi32(
              _mm_add_epi32(total, _mm_set1_epi32(1 << (kWeightBits - 1))), kWeightBits);
          // The four frames' volumes, each twice in its lane for TimesVolume17, which needs them
          // below 32768 (otherwise the frames go through Put below).
          std::uint32_t vl[4];
          std::uint32_t vr[4];
          for (int k = 0; k < 4; ++k) {
            vl[k] = kRamp ? static_cast<std::uint32_t>((left + k * gain.ramp->step_left) >>
                                                       kRampFractionBits)
                          : gain.left;
            vr[k] = kRamp ? static_cast<std::uint32_t>((right + k * gain.ramp->step_right) >>
                                                       kRampFractionBits)
                          : gain.right;
          }
          if (std::max({vl[0], vl[1], vl[2], vl[3], vr[0], vr[1], vr[2], vr[3]}) < 32768) {
            const auto pairs = [](const std::uint32_t(&v)[4]) {
              return _mm_set_epi32(
                  static_cast<int>(v[3] * 0x10001u), static_cast<int>(v[2] * 0x10001u),
                  static_cast<int>(v[1] * 0x10001u), static_cast<int>(v[0] * 0x10001u));
            };
            const __m128i l = TimesVolume17(value, pairs(vl));
            __m128i* o = reinterpret_cast<__m128i*>(out + kWidth * i);
            if constexpr (kStereo) {
              const __m128i r = TimesVolume17(value, pairs(vr));
              StoreMixed<kFirstVoice>(o, _mm_unpacklo_epi32(l, r));
              StoreMixed<kFirstVoice>(o + 1, _mm_unpackhi_epi32(l, r));
            } else {
              StoreMixed<kFirstVoice>(o, l);
            }
            p += 4 * step;
            if constexpr (kRamp) {
              left += 4 * gain.ramp->step_left;
              right += 4 * gain.ramp->step_right;
            }
            i += 3;
            continue;
          }
          _mm_storeu_si128(reinterpret_cast<__m128i*>(batch), value);
          batched = 4;
        }
      }
    }
#endif
    if (batched != 0) {
      s = batch[4 - batched];
      --batched;
    } else if constexpr (kResampling == kLinear) {
      const std::uint64_t index = p >> 31;
      const std::int64_t w = static_cast<std::int64_t>(p & 0x7FFFFFFF);
      s = data[index] +
          2 * static_cast<std::int32_t>(
                  (static_cast<std::int64_t>(data[index + 1] - data[index]) * w) >> 32);
    } else if constexpr (kResampling == kLinear14) {
      s = Linear14(data, p);
    } else if constexpr (kResampling == kNearest) {
      s = data[p >> 32];
    } else {
      s = Filtered(c, *table, p);
    }
    p += step;
    if constexpr (kRamp) {
      Put<kStereo, kFirstVoice>(s, static_cast<std::uint32_t>(left >> kRampFractionBits),
                                static_cast<std::uint32_t>(right >> kRampFractionBits),
                                out + kWidth * i);
      left += gain.ramp->step_left;
      right += gain.ramp->step_right;
    } else {
      Put<kStereo, kFirstVoice>(s, gain.left, gain.right, out + kWidth * i);
    }
  }
  c.position = kHalves ? p << 1 | (c.step & 1) : p;
  if constexpr (kRamp) {
    gain.ramp->left = left;
    gain.ramp->right = right;
    gain.ramp->frames -= frames;
  }
}

// Mixes the whole eights of `frames` with AVX2 where the processor has it, choosing the loop by
// how far a frame steps; returns how many frames it mixed (0 without AVX2).
template <bool kStereo, bool kFirstVoice, Resampling kResampling, bool kRamp>
inline std::uint32_t MixEights([[maybe_unused]] Cursor& c, [[maybe_unused]] std::uint32_t frames,
                               [[maybe_unused]] const Gain& gain,
                               [[maybe_unused]] std::uint32_t* out) {
#if defined(TESSALY_MIX_AVX2)
  if (frames >= 8 && HaveAvx2()) {
    const std::uint32_t eights = frames & ~7u;
    const std::uint32_t left = kRamp ? 0 : gain.left;
    const std::uint32_t right = kRamp ? 0 : gain.right;
    VolumeRamp* ramp = kRamp ? gain.ramp : nullptr;
    const std::uint64_t whole = c.step >> 32;
    if (whole == 0) {
      MixEightsAvx2<kStereo, kFirstVoice, kResampling, 8, kRamp>(c, eights, left, right, out, ramp);
    } else if (whole == 1) {
      MixEightsAvx2<kStereo, kFirstVoice, kResampling, 16, kRamp>(c, eights, left, right, out,
                                                                  ramp);
    } else {
      MixEightsAvx2<kStereo, kFirstVoice, kResampling, 0, kRamp>(c, eights, left, right, out, ramp);
    }
    return eights;
  }
#endif
  return 0;
}

// Mixes `frames` frames from the cursor without looking at the end of the data.
template <bool kStereo, bool kFirstVoice, Resampling kResampling, bool kRamp>
inline void MixRun(Cursor& c, std::uint32_t frames, const Gain& gain, std::uint32_t* out) {
  if constexpr (kResampling >= kCubic) {
    return ScalarRun<kStereo, kFirstVoice, kResampling, kRamp>(c, frames, gain, out);
  } else if constexpr (kRamp) {
    // Ramps go eight frames at a time with AVX2, the rest one by one.
    const std::uint32_t i =
        MixEights<kStereo, kFirstVoice, kResampling, true>(c, frames, gain, out);
    constexpr std::uint32_t kWidth = kStereo ? 2 : 1;
    if (i < frames) {
      ScalarRun<kStereo, kFirstVoice, kResampling, true>(c, frames - i, gain, out + kWidth * i);
    }
    return;
  }
  constexpr std::uint32_t kWidth = kStereo ? 2 : 1;
  const std::uint32_t vol_left = gain.left;
  const std::uint32_t vol_right = gain.right;
  const std::int16_t* data = c.data;
  std::uint32_t i = MixEights<kStereo, kFirstVoice, kResampling, false>(c, frames, gain, out);
#if defined(__SSE2__)
  if (frames - i >= 4 && vol_left < 32768 && vol_right < 32768) {
    const std::uint32_t fours = (frames - i) & ~3u;
    MixFoursSse2<kStereo, kFirstVoice, kResampling>(c, fours, vol_left, vol_right,
                                                    out + kWidth * i);
    i += fours;
  }
#endif
  if (i == frames) return;
  if constexpr (kResampling == kLinear) {
    // Interpolating voices advance from the even fraction they were mixed with. In halves of
    // the position's units that is exactly half the step per frame, the dropped bit being the
    // step's lowest.
    std::uint64_t half = c.position >> 1;
    const std::uint64_t half_step = c.step >> 1;
    for (; i < frames; ++i) {
      const std::uint64_t index = half >> 31;
      const std::int32_t a = data[index];
      const std::int32_t b = data[index + 1];  // the guard sample when at the end
      const std::int64_t w = static_cast<std::int64_t>(half & 0x7FFFFFFF);
      const std::int32_t s =
          a + 2 * static_cast<std::int32_t>((static_cast<std::int64_t>(b - a) * w) >> 32);
      half += half_step;
      Put<kStereo, kFirstVoice>(s, vol_left, vol_right, out + kWidth * i);
    }
    c.position = half << 1 | (c.step & 1);
  } else {
    const std::uint64_t step = c.step;
    std::uint64_t position = c.position;
    for (; i < frames; ++i) {
      const std::int32_t s =
          kResampling == kLinear14 ? Linear14(data, position) : data[position >> 32];
      Put<kStereo, kFirstVoice>(s, vol_left, vol_right, out + kWidth * i);
      position += step;
    }
    c.position = position;
  }
}

// Mixes `frames` frames from the cursor in runs; returns how many were mixed before an
// unlooped sample ended (all of them otherwise).
template <bool kStereo, bool kFirstVoice, Resampling kResampling, bool kRamp>
std::uint32_t MixRuns(Cursor& c, std::uint32_t frames, const Gain& gain, std::uint32_t* out) {
  constexpr std::uint32_t kWidth = kStereo ? 2 : 1;
  std::uint32_t done = 0;
  for (;;) {
    const std::uint32_t run = FramesInside(c, frames - done);
    MixRun<kStereo, kFirstVoice, kResampling, kRamp>(c, run, gain, out + done * kWidth);
    done += run;
    if (done == frames) return done;
    // The frame that may reach the end.
    MixRun<kStereo, kFirstVoice, kResampling, kRamp>(c, 1, gain, out + done * kWidth);
    ++done;
    if (c.position >= c.end && !PassEnd(c)) return done;
    if (done == frames) return done;
  }
}

// A loop of at most half this many samples that one call passes more than once is mixed from a
// copy of it repeated up to this length: fewer, longer runs, and the same values, since the
// copy repeats the loop exactly and its position is the voice's within the loop.
constexpr std::uint32_t kCopySamples = 2048;
// How far past the guard sample the copy goes, for the eight-frame loop's loads.
constexpr std::uint32_t kReadAhead = 16;

// About how many samples `frames` frames pass (the step's lowest 16 fraction bits left out).
inline std::uint64_t PassedSamples(const Cursor& c, std::uint32_t frames) {
  return std::uint64_t{frames} * (c.step >> 16) >> 16;
}

// True when the cursor stands in a short loop that `frames` frames pass more than once.
inline bool PassesShortLoop(const Cursor& c, std::uint32_t frames) {
  if (c.loop_samples == 0 || c.loop_samples > kCopySamples / 2) return false;
  const std::uint64_t loop = std::uint64_t{c.loop_samples} << 32;
  return c.position >= c.end - loop && PassedSamples(c, frames) > c.loop_samples;
}

template <bool kStereo, bool kFirstVoice, Resampling kResampling, bool kRamp>
void MixFromCopy(Cursor& c, std::uint32_t frames, const Gain& gain, std::uint32_t* out) {
  const std::uint32_t length = c.loop_samples;
  const std::uint64_t loop = std::uint64_t{length} << 32;
  const std::uint64_t loop_start = c.end - loop;
  // As many whole loops as the frames pass, and one more; at most kCopySamples.
  const std::uint64_t passed = PassedSamples(c, frames) / length + 2;
  const std::uint32_t repeats =
      static_cast<std::uint32_t>(passed < kCopySamples / length ? passed : kCopySamples / length);
  const std::uint32_t copy_length = repeats * length;
  std::int16_t copy[kCopySamples + kReadAhead + 1];
  const std::int16_t* source = c.data + (loop_start >> 32);
  for (std::uint32_t k = 0; k <= copy_length + kReadAhead; k += length) {
    const std::uint32_t n = copy_length + kReadAhead + 1 - k;
    std::memcpy(copy + k, source, sizeof(std::int16_t) * (n < length ? n : length));
  }
  Cursor repeated = c;
  repeated.data = copy;
  repeated.position = c.position - loop_start;
  repeated.end = std::uint64_t{copy_length} << 32;
  repeated.loop_samples = copy_length;
  repeated.readable = copy_length + kReadAhead;
  MixRuns<kStereo, kFirstVoice, kResampling, kRamp>(repeated, frames, gain, out);
  c.position = loop_start + repeated.position % loop;
}

template <bool kStereo, bool kFirstVoice, Resampling kResampling>
void MixLoop(ChannelRecord& ch, std::uint32_t frames, std::int32_t* output, VolumeRamp* ramp) {
  constexpr std::uint32_t kWidth = kStereo ? 2 : 1;
  std::uint32_t* out = reinterpret_cast<std::uint32_t*>(output);
  const Gain gain{ch.mix_volume_left, ch.mix_volume_right, ramp};
  Cursor c;
  std::uint32_t done = 0;
  if (BeginCursor(ch, &c)) {
    if (ramp != nullptr && ramp->frames > 0) {
      const std::uint32_t n = frames < ramp->frames ? frames : ramp->frames;
      if (PassesShortLoop(c, n)) {
        MixFromCopy<kStereo, kFirstVoice, kResampling, true>(c, n, gain, out);
        done = n;
      } else {
        done = MixRuns<kStereo, kFirstVoice, kResampling, true>(c, n, gain, out);
      }
      if (done < n) ramp->frames = 0;  // the sample ended
      if (ramp->frames == 0) {
        ramp->left = static_cast<std::int32_t>(ch.mix_volume_left << kRampFractionBits);
        ramp->right = static_cast<std::int32_t>(ch.mix_volume_right << kRampFractionBits);
      }
    }
    if (done < frames && c.position < c.end) {
      std::uint32_t* rest = out + done * kWidth;
      if (PassesShortLoop(c, frames - done)) {
        MixFromCopy<kStereo, kFirstVoice, kResampling, false>(c, frames - done, gain, rest);
        done = frames;
      } else {
        done += MixRuns<kStereo, kFirstVoice, kResampling, false>(c, frames - done, gain, rest);
      }
    }
    if (c.position < c.end) {
      ch.position = static_cast<std::uint32_t>(c.position >> 32);
      ch.position_frac = static_cast<std::uint32_t>(c.position);
      return;
    }
  }
  ch.channel_flags &= ~CHANNEL_PLAYING;
  if constexpr (kFirstVoice) {
    std::memset(out + done * kWidth, 0, sizeof(std::int32_t) * (frames - done) * kWidth);
  }
}

using MixFunction = void (*)(ChannelRecord&, std::uint32_t, std::int32_t*, VolumeRamp*);

// Indexed by the variant bits: stereo (1), first voice (2), then the resampling bits
// (MIX_RESAMPLING
// >> 2): nearest, the intro's linear, 14-bit linear (also where both linear bits are set), cubic,
// sinc8, sinc16.
template <Resampling kResampling>
constexpr MixFunction kFour[4] = {
    MixLoop<false, false, kResampling>, MixLoop<true, false, kResampling>,
    MixLoop<false, true, kResampling>, MixLoop<true, true, kResampling>};
constexpr const MixFunction* kMixVariants[8] = {kFour<kNearest>,  kFour<kLinear>, kFour<kLinear14>,
                                                kFour<kLinear14>, kFour<kCubic>,  kFour<kSinc8>,
                                                kFour<kSinc16>,   kFour<kSinc16>};

// Moves the cursor on by `frames` frames without reading the data. An interpolating voice
// drops the lowest fraction bit before each step, so after its first step it advances by the
// step less that bit.
template <bool kInterpolate>
void AdvanceRun(Cursor& c, std::uint32_t frames) {
  if (frames == 0) return;
  if constexpr (kInterpolate) {
    c.position = (c.position & ~std::uint64_t{1}) + c.step +
                 std::uint64_t{frames - 1} * (c.step & ~std::uint64_t{1});
  } else {
    c.position += std::uint64_t{frames} * c.step;
  }
}

template <bool kInterpolate>
void SkipLoop(ChannelRecord& ch, std::uint32_t frames) {
  Cursor c;
  std::uint32_t done = 0;
  if (BeginCursor(ch, &c)) {
    while (done < frames) {
      const std::uint32_t run = FramesInside(c, frames - done);
      AdvanceRun<kInterpolate>(c, run);
      done += run;
      if (done == frames) break;
      AdvanceRun<kInterpolate>(c, 1);
      ++done;
      if (c.position >= c.end && !PassEnd(c)) break;
    }
    if (c.position < c.end) {
      ch.position = static_cast<std::uint32_t>(c.position >> 32);
      ch.position_frac = static_cast<std::uint32_t>(c.position);
      return;
    }
  }
  ch.channel_flags &= ~CHANNEL_PLAYING;
}

}  // namespace

void MixVoice(std::uint32_t variant, ChannelRecord& channel, std::uint32_t frames,
              std::int32_t* output, VolumeRamp* ramp) {
  kMixVariants[(variant & MIX_RESAMPLING) >> 2][variant & 3](channel, frames, output, ramp);
}

void SkipVoice(std::uint32_t variant, ChannelRecord& channel, std::uint32_t frames) {
  // Only the intro's interpolation moves differently from a plain step.
  (variant & MIX_RESAMPLING) == MIX_INTERPOLATE ? SkipLoop<true>(channel, frames)
                                                : SkipLoop<false>(channel, frames);
}
