#include "instruments.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>

namespace tunegen {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kC4Rate = 8363.0;  // sample rate that note C-4 plays with relative note 0

// Deterministic white noise in [-1, 1): xorshift32 from a fixed seed.
class Noise {
 public:
  double Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<double>(state_) / 2147483648.0 - 1.0;
  }

 private:
  std::uint32_t state_ = 0x7E55A1u;
};

// Scales the signal so that its largest magnitude becomes `peak` and rounds it to 8 bits.
std::vector<std::int8_t> Quantise(const std::vector<double>& signal, double peak) {
  double largest = 0;
  for (double v : signal) largest = std::max(largest, std::fabs(v));
  std::vector<std::int8_t> out;
  out.reserve(signal.size());
  for (double v : signal) {
    out.push_back(static_cast<std::int8_t>(std::lround(v / largest * peak)));
  }
  return out;
}

// A decaying one-shot of `seconds` at `rate`; the last quarter is faded to silence so the sample
// ends without a click.
std::vector<double> OneShot(double rate, double seconds,
                            const std::function<double(double t)>& voice) {
  std::size_t n = static_cast<std::size_t>(rate * seconds);
  std::vector<double> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    double fade = std::min(1.0, 4.0 * (1.0 - static_cast<double>(i) / n));
    out[i] = voice(i / rate) * fade;
  }
  return out;
}

struct Harmonic {
  double amplitude;
  double phase;  // radians added to the sine
};

// One cycle of `length` samples from its harmonics (harmonic k = index + 1), with Lanczos
// smoothing so that the band-limited edges do not ring.
std::vector<double> Cycle(std::size_t length, const std::vector<Harmonic>& harmonics) {
  std::vector<double> out(length, 0.0);
  double top = harmonics.size() + 1.0;
  for (std::size_t k = 1; k <= harmonics.size(); ++k) {
    double sigma = std::sin(kPi * k / top) / (kPi * k / top);
    for (std::size_t i = 0; i < length; ++i) {
      out[i] += harmonics[k - 1].amplitude * sigma *
                std::sin(2 * kPi * k * i / length + harmonics[k - 1].phase);
    }
  }
  return out;
}

// Harmonics of a pulse `duty` of the cycle wide (0.5 is a square), up to `count`, without its
// DC part; the cycle starts on the pulse's rising edge, so a note starts near zero.
std::vector<Harmonic> Pulse(double duty, std::size_t count) {
  std::vector<Harmonic> h(count);
  for (std::size_t k = 1; k <= count; ++k) {
    h[k - 1] = {std::sin(kPi * k * duty) / k, kPi / 2 - kPi * k * duty};
  }
  return h;
}

// Harmonics of a sawtooth up to `count`, each further one softened by `tilt` per harmonic.
std::vector<Harmonic> Saw(std::size_t count, double tilt) {
  std::vector<Harmonic> h(count);
  for (std::size_t k = 1; k <= count; ++k) h[k - 1] = {std::pow(tilt, k - 1.0) / k, 0.0};
  return h;
}

// A single-cycle waveform played in a loop, or a one-shot drum.
Instrument MakeInstrument(const std::string& name, std::vector<double> signal, double peak,
                          std::uint8_t volume, std::int8_t relative_note, bool looped) {
  Instrument ins;
  ins.name = name;
  ins.data = Quantise(signal, peak);
  ins.looped = looped;
  ins.volume = volume;
  ins.relative_note = relative_note;
  return ins;
}

Instrument Looped(const std::string& name, std::vector<double> cycle, double peak,
                  std::uint8_t volume, std::int8_t relative_note) {
  return MakeInstrument(name, std::move(cycle), peak, volume, relative_note, true);
}

Instrument Drum(const std::string& name, std::vector<double> signal, double peak,
                std::uint8_t volume, std::int8_t relative_note) {
  return MakeInstrument(name, std::move(signal), peak, volume, relative_note, false);
}

double RateOf(int relative_note) {
  return kC4Rate * std::pow(2.0, relative_note / 12.0);
}

// Kick: a sine swept from about 160 Hz down to 48 Hz, a 2 ms noise click on top.
Instrument Kick() {
  Noise noise;
  const double rate = RateOf(0);
  double phase = 0;
  auto voice = [&](double t) {
    double f = 48 + 112 * std::exp(-t / 0.03);
    phase += 2 * kPi * f / rate;
    double click = t < 0.002 ? 0.35 * noise.Next() * (1 - t / 0.002) : 0.0;
    return std::sin(phase) * std::exp(-t / 0.09) + click;
  };
  return Drum("kick", OneShot(rate, 0.14, voice), 120, 64, 0);
}

// Snare: a short 185 Hz body under high-passed noise that decays a little slower.
Instrument Snare() {
  Noise noise;
  const int relative_note = 7;
  const double rate = RateOf(relative_note);
  double last = 0;
  auto voice = [&](double t) {
    double white = noise.Next();
    double bright = white - 0.5 * last;
    last = white;
    double body = std::sin(2 * kPi * 185 * t) * std::exp(-t / 0.025);
    return 0.55 * body + 0.8 * bright * std::exp(-t / 0.04);
  };
  return Drum("snare", OneShot(rate, 0.12, voice), 120, 48, relative_note);
}

// Closed hi-hat: the first difference of white noise (all highs), gone within 40 ms.
Instrument HiHat() {
  Noise noise;
  const int relative_note = 12;
  const double rate = RateOf(relative_note);
  double last = 0;
  auto voice = [&](double t) {
    double white = noise.Next();
    double high = white - last;
    last = white;
    return high * std::exp(-t / 0.01);
  };
  return Drum("hihat", OneShot(rate, 0.04, voice), 110, 40, relative_note);
}

}  // namespace

std::vector<std::string> InstrumentNames() {
  return {"kick", "snare", "hihat", "bass", "lead", "chord", "soft"};
}

Instrument Synthesise(const std::string& name) {
  if (name == "kick") return Kick();
  if (name == "snare") return Snare();
  if (name == "hihat") return HiHat();
  // Pitched voices: a cycle of 32 samples played at 8363 Hz is C-4 (261 Hz); a cycle of 64
  // samples needs the relative note +12 for the same.
  if (name == "bass") return Looped(name, Cycle(64, Saw(24, 0.93)), 120, 48, 12);
  if (name == "lead") return Looped(name, Cycle(32, Pulse(0.25, 15)), 120, 32, 0);
  if (name == "chord") return Looped(name, Cycle(32, Pulse(0.5, 15)), 120, 36, 0);
  if (name == "soft") {
    std::vector<double> triangle(32);
    for (std::size_t i = 0; i < 32; ++i) {
      double x = i / 32.0;
      triangle[i] = x < 0.25 ? 4 * x : (x < 0.75 ? 2 - 4 * x : 4 * x - 4);
    }
    return Looped(name, triangle, 120, 26, 0);
  }
  throw std::invalid_argument("no instrument named " + name);
}

}  // namespace tunegen
