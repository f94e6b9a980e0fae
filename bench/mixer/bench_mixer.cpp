// MixVoice per variant and RenderFrames per number of voices, in output frames per second of
// thread CPU time. Each figure comes with a ratio against a baseline timed in the same
// iteration: for MixVoice a single generic loop that tests the variant bits on every frame,
// for RenderFrames the bare MixVoice calls it makes (so the ratio shows the cost of chunking,
// conversion and ticks).
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "music/mixer.h"
#include "music/module.h"
#include "music/playback.h"
#include "music/render.h"
#include "music/replayer.h"

namespace {

constexpr std::uint32_t kRate = 44100;
constexpr std::uint32_t kTick = 882;             // frames per tick at 125 BPM
constexpr std::uint32_t kSampleLength = 65536;   // samples of the benchmark's looped sample
constexpr std::uint32_t kSlowStep = 0x30000000;  // 0.1875: interpolated voices
constexpr std::uint32_t kFastStep = 0x60000000;  // 1.375 with step_int 1: nearest voices

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// A looped sample of pseudo-random values with its guard sample.
struct BenchSample {
  BenchSample() : data(kSampleLength + 1) {
    std::uint32_t x = 12345;
    for (std::uint32_t i = 0; i < kSampleLength; ++i) {
      x = x * 1103515245u + 12345u;
      data[i] = static_cast<std::int16_t>(x >> 16);
    }
    data[kSampleLength] = data[0];
    record.flags = SAMPLE_LOOPED;
    record.loop_length = kSampleLength * 2;
    record.start = data.data();
    record.end = data.data() + kSampleLength;
  }
  std::vector<std::int16_t> data;
  SampleRecord record{};
};

void StartVoice(ChannelRecord& ch, const SampleRecord& sample, bool interpolate) {
  ch = ChannelRecord{};
  ch.sample = &sample;
  ch.channel_flags = CHANNEL_PLAYING;
  ch.mix_volume_left = 40 * 7;
  ch.mix_volume_right = 24 * 7;
  ch.step_int = interpolate ? 0 : 1;
  ch.step_frac = interpolate ? kSlowStep : kFastStep;
}

// The same arithmetic as MixVoice in one loop that decides everything per frame.
void GenericMix(std::uint32_t variant, ChannelRecord& ch, std::uint32_t frames, std::int32_t* out) {
  const SampleRecord& s = *ch.sample;
  const std::uint32_t end = static_cast<std::uint32_t>(s.end - s.start);
  const std::uint32_t loop = s.loop_length / 2;
  std::uint32_t pos = ch.position;
  std::uint32_t frac = ch.position_frac;
  for (std::uint32_t i = 0; i < frames; ++i) {
    std::int32_t v = s.start[pos];
    if (variant & MIX_INTERPOLATE) {
      const std::int64_t d = s.start[pos + 1] - v;
      v += 2 * static_cast<std::int32_t>((d * (frac >> 1)) >> 32);
      frac &= ~1u;
    }
    const std::uint32_t width = (variant & MIX_STEREO) ? 2 : 1;
    for (std::uint32_t k = 0; k < width; ++k) {
      const std::uint32_t vol = k == 0 ? ch.mix_volume_left : ch.mix_volume_right;
      const std::uint32_t product = static_cast<std::uint32_t>(v) * vol;
      std::uint32_t& o = reinterpret_cast<std::uint32_t*>(out)[i * width + k];
      o = (variant & MIX_FIRST_VOICE) ? product : o + product;
    }
    const std::uint32_t before = frac;
    frac += ch.step_frac;
    pos += ch.step_int + (frac < before ? 1 : 0);
    while (pos >= end) pos -= loop;
  }
  ch.position = pos;
  ch.position_frac = frac;
}

void BM_MixVoice(benchmark::State& state) {
  const std::uint32_t variant = static_cast<std::uint32_t>(state.range(0));
  BenchSample sample;
  ChannelRecord ours{};
  ChannelRecord generic{};
  StartVoice(ours, sample.record, variant & MIX_INTERPOLATE);
  StartVoice(generic, sample.record, variant & MIX_INTERPOLATE);
  std::vector<std::int32_t> out(2 * kTick);
  constexpr int kCallsPerIteration = 200;
  double ours_seconds = 0;
  double generic_seconds = 0;
  for (auto _ : state) {
    double t = ThreadSeconds();
    for (int k = 0; k < kCallsPerIteration; ++k) {
      MixVoice(variant, ours, kTick, out.data());
      benchmark::DoNotOptimize(out.data());
    }
    const double mid = ThreadSeconds();
    for (int k = 0; k < kCallsPerIteration; ++k) {
      GenericMix(variant, generic, kTick, out.data());
      benchmark::DoNotOptimize(out.data());
    }
    const double end = ThreadSeconds();
    ours_seconds += mid - t;
    generic_seconds += end - mid;
    state.SetIterationTime(mid - t);
  }
  const double frames = static_cast<double>(state.iterations()) * kCallsPerIteration * kTick;
  state.counters["frames_per_s"] = frames / ours_seconds;
  state.counters["x_generic_loop"] = generic_seconds / ours_seconds;
}

// Channels 0..voices-1 play the benchmark sample at once, alternately interpolated and not;
// the song is one empty row played at speed 31, so ticks only recompute the mixer values.
void PrepareSong(const BenchSample& sample, std::uint32_t voices, bool stereo,
                 std::vector<PatternCell>& pattern, Module& module, Player& player) {
  module.song_length = 1;
  module.default_speed = 31;
  module.channel_count = voices;
  pattern.assign(voices, PatternCell{});
  module.order_patterns[0] = pattern.data();
  module.order_rows[0] = 1;
  SongState& song = player.song;
  song = SongState{};
  song.module = &module;
  song.mixing_rate = kRate;
  song.stereo = stereo;
  song.speed = 31;
  song.global_volume = 64;
  song.samples_per_tick = kTick;
  song.volume_scale = 7;
  RewindReplayer(song);
  song.tick_countdown = 31;  // the first tick is a later tick: the voices go on
  song.rows_left = 2;
  song.row_pointer = pattern.data();
  for (std::uint32_t c = 0; c < voices; ++c) {
    ChannelRecord& ch = song.channels[c];
    StartVoice(ch, sample.record, c & 1);
    // What ComputeVoice turns into the same kind of step each tick: C-4 (0.19) or ~1.08.
    ch.pitch = (c & 1) ? 6144 : 10000;
    ch.volume = 40;
    ch.env_volume = 64;
    ch.env_panning = 32;
    ch.panning = static_cast<std::uint8_t>(c * 8);
    ch.fadeout_volume = 32768;
  }
  player.mix_buffer.assign(2 * kTick, 0);
  player.mix_frames = kTick;
  player.interpolate_below = 1;  // the intro's mixing: voices below one sample per frame
  player.samples_left_in_tick = kTick;
  player.sixteen_bit = true;
}

void BM_RenderFrames(benchmark::State& state) {
  const std::uint32_t voices = static_cast<std::uint32_t>(state.range(0));
  const bool stereo = state.range(1) != 0;
  BenchSample sample;
  std::vector<PatternCell> pattern;
  std::vector<std::int32_t> mix(2 * kTick, 0);
  static InstrumentRecord instrument{};  // no envelopes, no auto-vibrato
  instrument.vibrato_wave = Tables().waveforms[0];
  Module module;
  auto player = std::make_unique<Player>();
  PrepareSong(sample, voices, stereo, pattern, module, *player);
  SongState& song = player->song;
  for (std::uint32_t c = 0; c < voices; ++c) song.channels[c].instrument = &instrument;
  std::vector<std::int16_t> out(2 * kRate);
  double render_seconds = 0;
  double mix_seconds = 0;
  for (auto _ : state) {
    const double t = ThreadSeconds();
    RenderFrames(*player, out.data(), kRate);
    benchmark::DoNotOptimize(out.data());
    const double mid = ThreadSeconds();
    for (std::uint32_t tick = 0; tick < kRate / kTick; ++tick) {
      for (std::uint32_t c = 0; c < voices; ++c) {
        const std::uint32_t bits = (stereo ? MIX_STEREO : 0) | (c == 0 ? MIX_FIRST_VOICE : 0) |
                                   (song.channels[c].step_int == 0 ? MIX_INTERPOLATE : 0);
        MixVoice(bits, song.channels[c], kTick, mix.data());
      }
      benchmark::DoNotOptimize(mix.data());
    }
    const double end = ThreadSeconds();
    render_seconds += mid - t;
    mix_seconds += end - mid;
    state.SetIterationTime(mid - t);
  }
  const double seconds_of_sound = static_cast<double>(state.iterations());
  state.counters["frames_per_s"] = seconds_of_sound * kRate / render_seconds;
  state.counters["x_realtime"] = seconds_of_sound / render_seconds;
  state.counters["x_bare_mixing"] = mix_seconds / render_seconds;
}

}  // namespace

BENCHMARK(BM_MixVoice)
    ->DenseRange(0, 7)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->ArgName("variant");
BENCHMARK(BM_RenderFrames)
    ->ArgsProduct({{1, 4, 32}, {0, 1}})
    ->ArgNames({"voices", "stereo"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
