// Each resampler's signal-to-noise ratio and speed, ours beside libxmp's spline and libopenmpt's
// 8-tap windowed sinc (both set through their APIs), measured in one run and without any file:
// - SNR: a module written in memory plays a full-scale 16-bit sine (16 samples a cycle, looped)
//   on nine notes from two octaves below to two octaves above a middle note sampled at about
//   22 kHz (steps of about 0.125 to 2 samples per output frame), rendered mono 16-bit at
//   44100 Hz. On 8192 frames of each note, a sine of the best-fitting frequency, phase and level
//   is taken away; what is left (interpolation noise, aliasing, quantisation) against the tone
//   gives the SNR in dB: snr_db the mean over the notes, snr_worst_db the lowest.
// - Speed: 30 s of a 24-channel song written in memory, in thread CPU time (x_realtime), and for
//   ours its speed over libopenmpt's at 8 taps in the same iterations (speedup_vs_openmpt_sinc8).
#include <benchmark/benchmark.h>
#include <libopenmpt/libopenmpt.h>

#include <cmath>
#include <string>
#include <vector>

#include "music/module.h"
#include "sound/player.h"
#include "support/bench_songs.h"
#include "support/song_render.h"

namespace {

constexpr std::uint32_t kRate = bench::kSongRate;
constexpr int kNotes = 9;
constexpr std::uint32_t kRowFrames = 16 * kRate * 5 / (2 * 125);  // speed 16 at 125 BPM
constexpr std::uint32_t kSkipFrames = 4410;                       // past the note's attack
constexpr std::uint32_t kWindow = 8192;
constexpr int kPeriod = 16;        // sine samples per cycle
constexpr int kRelativeNote = 17;  // the middle note (C-4) plays the sample at about 22 kHz
constexpr std::uint32_t kSpeedSeconds = 30;

std::uint8_t NoteOf(int k) {
  return static_cast<std::uint8_t>(49 - 24 + 6 * k);
}

std::vector<std::uint8_t> SineModule() {
  xmw::Module m;
  m.channels = 1;
  m.speed = 16;
  m.bpm = 125;
  xmw::Sample sine;
  sine.sixteen_bit = true;
  for (int i = 0; i < 2048; ++i) {
    sine.data.push_back(
        static_cast<std::int32_t>(std::lround(32767 * std::sin(2 * M_PI * i / kPeriod))));
  }
  sine.loop_type = 1;
  sine.loop_length = 2048;
  sine.relative_note = kRelativeNote;
  m.instruments.resize(1);
  m.instruments[0].samples = {sine};
  m.patterns[0].rows = 16;
  m.patterns[0].cells.resize(16);
  for (int k = 0; k < kNotes; ++k) m.patterns[0].cells[k] = {NoteOf(k), 1, 0, 0, 0};
  m.patterns[0].cells[kNotes] = {97, 0, 0, 0, 0};  // key off
  return xmw::WriteXm(m);
}

// The energy left in `y` after the best fit of a sine at `f` cycles per frame and a constant.
double Residual(const std::vector<double>& y, double f) {
  double a[3][3] = {};
  double b[3] = {};
  const std::size_t n = y.size();
  std::vector<double> s(n), c(n);
  for (std::size_t i = 0; i < n; ++i) {
    s[i] = std::sin(2 * M_PI * f * static_cast<double>(i));
    c[i] = std::cos(2 * M_PI * f * static_cast<double>(i));
    const double v[3] = {s[i], c[i], 1.0};
    for (int r = 0; r < 3; ++r) {
      b[r] += v[r] * y[i];
      for (int k = 0; k < 3; ++k) a[r][k] += v[r] * v[k];
    }
  }
  // Gaussian elimination of the 3 x 3 normal equations.
  for (int p = 0; p < 3; ++p) {
    for (int r = p + 1; r < 3; ++r) {
      const double m = a[r][p] / a[p][p];
      for (int k = p; k < 3; ++k) a[r][k] -= m * a[p][k];
      b[r] -= m * b[p];
    }
  }
  double x[3];
  for (int r = 2; r >= 0; --r) {
    double v = b[r];
    for (int k = r + 1; k < 3; ++k) v -= a[r][k] * x[k];
    x[r] = v / a[r][r];
  }
  double e = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double d = y[i] - (x[0] * s[i] + x[1] * c[i] + x[2]);
    e += d * d;
  }
  return e;
}

// SNR in dB of one note's window: the frequency searched near `nominal`.
double Snr(const std::vector<double>& y, double nominal) {
  double lo = nominal * 0.995;
  double hi = nominal * 1.005;
  // A coarse scan, then golden-section search around the best point.
  double best = nominal;
  double best_e = Residual(y, nominal);
  for (int k = 0; k <= 40; ++k) {
    const double f = lo + (hi - lo) * k / 40;
    const double e = Residual(y, f);
    if (e < best_e) best_e = e, best = f;
  }
  lo = best - (hi - lo) / 40;
  hi = best + (hi - lo) / 40;
  const double g = (std::sqrt(5.0) - 1) / 2;
  double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo);
  double e1 = Residual(y, x1), e2 = Residual(y, x2);
  for (int it = 0; it < 40; ++it) {
    if (e1 < e2) {
      hi = x2, x2 = x1, e2 = e1, x1 = hi - g * (hi - lo), e1 = Residual(y, x1);
    } else {
      lo = x1, x1 = x2, e1 = e2, x2 = lo + g * (hi - lo), e2 = Residual(y, x2);
    }
  }
  const double e = std::min({e1, e2, best_e});
  double total = 0;
  double mean = 0;
  for (double v : y) mean += v;
  mean /= static_cast<double>(y.size());
  for (double v : y) total += (v - mean) * (v - mean);
  return 10 * std::log10((total - e) / std::max(e, 1e-9));
}

// Mean and worst SNR over the notes of a mono 16-bit render of the sine module.
void SnrOf(const std::vector<std::int16_t>& pcm, double* mean, double* worst) {
  *mean = 0;
  *worst = 1e9;
  for (int k = 0; k < kNotes; ++k) {
    std::vector<double> y(kWindow);
    for (std::uint32_t i = 0; i < kWindow; ++i) y[i] = pcm[k * kRowFrames + kSkipFrames + i];
    const double sample_rate = 8363.0 * std::pow(2.0, (NoteOf(k) - 49 + kRelativeNote) / 12.0);
    const double snr = Snr(y, sample_rate / kPeriod / kRate);
    *mean += snr / kNotes;
    *worst = std::min(*worst, snr);
  }
}

constexpr std::uint32_t kSineFrames = kNotes * kRowFrames;

// The renderers: ours with the player's options, libxmp at an interpolation, libopenmpt at a
// filter length. Each renders `frames` mono 16-bit frames of `module` into `pcm`.
std::vector<std::int16_t> RenderOurs(const std::vector<std::uint8_t>& module, std::uint32_t options,
                                     std::uint32_t frames, std::uint32_t volume_scale) {
  std::vector<std::int16_t> pcm(frames);
  const LoadResult loaded = LoadModule(module.data(), static_cast<std::uint32_t>(module.size()),
                                       nullptr, kRate, PLAYER_16BIT | options, volume_scale);
  if (loaded.code != PLAYER_OK) return {};
  StartRender(*loaded.player);
  RenderFrames(*loaded.player, pcm.data(), frames);
  return pcm;
}

std::vector<std::int16_t> RenderXmp(std::vector<std::uint8_t> module, int interpolation,
                                    std::uint32_t frames) {
  std::vector<std::int16_t> pcm(frames);
  xmp_context ctx = xmp_create_context();
  if (xmp_load_module_from_memory(ctx, module.data(), static_cast<long>(module.size())) != 0) {
    xmp_free_context(ctx);
    return {};
  }
  xmp_start_player(ctx, kRate, XMP_FORMAT_MONO);
  xmp_set_player(ctx, XMP_PLAYER_INTERP, interpolation);
  for (std::uint32_t done = 0; done < frames;) {
    const std::uint32_t n = std::min(frames - done, bench::kSongBlockFrames);
    xmp_play_buffer(ctx, pcm.data() + done, static_cast<int>(n * sizeof(std::int16_t)), 0);
    done += n;
  }
  xmp_end_player(ctx);
  xmp_release_module(ctx);
  xmp_free_context(ctx);
  return pcm;
}

std::vector<std::int16_t> RenderOpenmpt(const std::vector<std::uint8_t>& module, int taps,
                                        std::uint32_t frames) {
  std::vector<std::int16_t> pcm(frames);
  openmpt_module* mod = openmpt_module_create_from_memory2(
      module.data(), module.size(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (!mod) return {};
  openmpt_module_set_repeat_count(mod, -1);
  openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, taps);
  for (std::uint32_t done = 0; done < frames;) {
    const std::uint32_t n = std::min(frames - done, bench::kSongBlockFrames);
    openmpt_module_read_mono(mod, kRate, n, pcm.data() + done);
    done += n;
  }
  openmpt_module_destroy(mod);
  return pcm;
}

enum class Who { kOurs, kXmp, kOpenmpt };

struct Mode {
  const char* name;
  Who who;
  std::uint32_t option;  // ours: PlayerInit interpolation option; libxmp: XMP_INTERP_*; taps
};

double Timed(const auto& render) {
  const double start = bench::ThreadSeconds();
  benchmark::DoNotOptimize(render().data());
  return bench::ThreadSeconds() - start;
}

void BM_Resampler(benchmark::State& state, Mode mode) {
  BuildPitchTables();
  const std::vector<std::uint8_t> sine = SineModule();
  const std::vector<std::uint8_t> song = bench::generated::Song(24, 2);
  constexpr std::uint32_t kTracker = PLAYER_TRACKER_PROFILE | PLAYER_VOLUME_RAMPING;
  const auto render = [&](const std::vector<std::uint8_t>& module, std::uint32_t frames,
                          std::uint32_t scale) {
    switch (mode.who) {
      case Who::kOurs:
        return RenderOurs(module, kTracker | mode.option, frames, scale);
      case Who::kXmp:
        return RenderXmp(module, static_cast<int>(mode.option), frames);
      case Who::kOpenmpt:
        break;
    }
    return RenderOpenmpt(module, static_cast<int>(mode.option), frames);
  };
  // Ours at 15/16 of full scale: the 16-bit output keeps nearly all of the sine's level.
  const std::vector<std::int16_t> pcm = render(sine, kSineFrames, 15);
  if (pcm.size() != kSineFrames) {
    state.SkipWithError("the sine module was refused");
    return;
  }
  double mean = 0;
  double worst = 0;
  SnrOf(pcm, &mean, &worst);
  const std::uint32_t frames = kSpeedSeconds * kRate;
  double ours_total = 0;
  double openmpt_total = 0;
  for (auto _ : state) {
    const double t = Timed([&] { return render(song, frames, 7); });
    state.SetIterationTime(t);
    ours_total += t;
    if (mode.who == Who::kOurs) {
      openmpt_total += Timed([&] { return RenderOpenmpt(song, 8, frames); });
    }
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["snr_db"] = mean;
  state.counters["snr_worst_db"] = worst;
  state.counters["x_realtime"] = kSpeedSeconds * n / ours_total;
  if (mode.who == Who::kOurs)
    state.counters["speedup_vs_openmpt_sinc8"] = openmpt_total / ours_total;
}

const bool kRegistered = [] {
  const Mode modes[] = {
      {"nearest", Who::kOurs, PLAYER_NEAREST_INTERPOLATION},
      {"linear", Who::kOurs, PLAYER_LINEAR_INTERPOLATION},
      {"cubic", Who::kOurs, PLAYER_CUBIC_INTERPOLATION},
      {"sinc8", Who::kOurs, PLAYER_SINC8_INTERPOLATION},
      {"sinc16", Who::kOurs, PLAYER_SINC16_INTERPOLATION},
      {"libxmp_spline", Who::kXmp, XMP_INTERP_SPLINE},
      {"libopenmpt_sinc8", Who::kOpenmpt, 8},
  };
  for (const Mode& mode : modes) {
    benchmark::RegisterBenchmark((std::string("Resampler/") + mode.name).c_str(), BM_Resampler,
                                 mode)
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
