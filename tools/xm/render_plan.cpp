// Working out a render's span, start and length.
#include "render_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// "ORDER" or "ORDER:ROW", each 0..255.
bool ParseStart(const std::string& text, int* order, int* row) {
  char* end = nullptr;
  const long o = std::strtol(text.c_str(), &end, 10);
  long r = 0;
  // end equal to the start of the text means no digits were read. An order below 0 or above 255 is
  // refused here: "12:8" gives order 12, row 8, and "12" alone leaves row 0.
  if (end == text.c_str() || o < 0 || o > 255) return false;
  if (*end == ':') {
    const char* row_text = end + 1;
    r = std::strtol(row_text, &end, 10);
    // A bare "12:" fails because no row digits follow the colon.
    if (end == row_text || r < 0 || r > 255) return false;
  }
  // Trailing text such as "12x" or "3:4 " is refused, so the whole string has to be consumed.
  if (*end != '\0') return false;
  *order = static_cast<int>(o);
  *row = static_cast<int>(r);
  return true;
}

// Multiplies by a gain in 1/65536.
std::int32_t Scale(std::int32_t value, std::uint64_t gain) {
  // The value is widened to 64 bits before the multiply so value times 65536 cannot overflow 32
  // bits. For example, 1000 with gain 32768 gives 500, and the division truncates toward zero.
  return static_cast<std::int32_t>(value * static_cast<std::int64_t>(gain) / 65536);
}

std::uint64_t FadeGain(const RenderPlan& plan, std::uint64_t frame) {
  // PrepareRender caps fade_frames at frames, so this subtraction never wraps.
  const std::uint64_t fade_start = plan.frames - plan.fade_frames;
  if (plan.fade_frames == 0 || frame < fade_start) return 65536;
  // The frame is counted from the output's first frame. With 1000 frames and a 100-frame fade,
  // frame 900 gets 65536, frame 950 gets 32768 and frame 999 gets 655, so the last frame is not
  // quite silent.
  return (plan.frames - frame) * 65536 / plan.fade_frames;
}

// Fades the `count` frames of `samples` that follow frame `done`, towards `silence`.
template <typename Sample>
void FadeFrames(const RenderPlan& plan, std::uint64_t done, Sample* samples, std::uint32_t count,
                std::int32_t silence) {
  // A block that ends before the fade region is left untouched.
  if (plan.fade_frames == 0 || done + count <= plan.frames - plan.fade_frames) return;
  const std::uint32_t channels = plan.stereo ? 2 : 1;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint64_t gain = FadeGain(plan, done + i);
    for (std::uint32_t k = 0; k < channels; ++k) {
      Sample& s = samples[i * channels + k];
      // Subtracting silence centres 8-bit samples on 128 before scaling, so they fade toward the
      // midpoint rather than toward 0.
      s = static_cast<Sample>(silence + Scale(s - silence, gain));
    }
  }
}

}  // namespace

int PrepareRender(const std::string& path, const RenderOptions& o, RenderPlan* plan,
                  tessaly_xm_module* module) {
  std::uint32_t mute = 0;
  std::string error;
  if (!o.mute.empty() && !ParseChannelList(o.mute, &mute, &error)) {
    std::fprintf(Err(), "tessaly-xm: --mute: %s\n", error.c_str());
    return kExitRefused;
  }
  if (!o.solo.empty()) {
    std::uint32_t solo = 0;
    if (!ParseChannelList(o.solo, &solo, &error)) {
      std::fprintf(Err(), "tessaly-xm: --solo: %s\n", error.c_str());
      return kExitRefused;
    }
    // Every channel bit outside the solo list is muted, combined with --mute, including bits above
    // the module's channel count.
    mute |= ~solo;
  }
  // The value -1 marks that no --start was given.
  int start_order = -1;
  int start_row = 0;
  if (!o.start.empty() && !ParseStart(o.start, &start_order, &start_row)) {
    std::fprintf(Err(), "tessaly-xm: --start: \"%s\" is not ORDER or ORDER:ROW (0 to 255)\n",
                 o.start.c_str());
    return kExitRefused;
  }
  plan->rate = o.rate;
  // Output is stereo when asked for, and by default under the tracker profile unless --mono is
  // given.
  plan->stereo = o.stereo || (!o.mono && o.choice.Tracker());
  plan->eight_bit = o.eight_bit;
  plan->mute_mask = mute;

  if (module != nullptr) {
    // The plan holds its own reference through retain, which the XmModule deleter releases. This
    // lets Render share its loaded module with each tune's plan.
    plan->module.reset(tessaly_xm_module_retain(module));
  } else if (const int r = OpenModule(path, o.choice, &plan->module)) {
    return r;
  }
  tessaly_xm_module* m = plan->module.get();
  std::snprintf(plan->name, sizeof plan->name, "%s", tessaly_xm_module_name(m));
  plan->channels = tessaly_xm_module_channels(m);
  tessaly_xm_player_config config;
  o.choice.Configure(&config);
  config.rate = o.rate;
  config.channels = plan->stereo ? 2 : 1;
  config.format = o.eight_bit ? TESSALY_XM_FORMAT_U8 : TESSALY_XM_FORMAT_S16;
  config.volume_scale = o.volume_scale;
  config.tempo = o.tempo;
  config.pitch = o.pitch;
  if (const int r = CreatePlayer(path, m, config, &plan->player)) return r;
  tessaly_xm_player* player = plan->player.get();

  if (o.subsong != 0 || !o.subsongs.empty()) {
    const unsigned count = tessaly_xm_module_subsongs(m);
    // subsong_count stays 0 unless tunes were asked for, so Render's per-tune loop runs only then.
    plan->subsong_count = count;
    if (o.subsong > count) {
      std::fprintf(Err(), "tessaly-xm: --subsong %u: %s holds %u tune%s\n", o.subsong, path.c_str(),
                   count, count == 1 ? "" : "s");
      return kExitRefused;
    }
    // --subsong 0 selects the first tune, at index 0.
    const unsigned index = o.subsong == 0 ? 0 : o.subsong - 1;
    tessaly_xm_subsong tune{};
    tessaly_xm_module_subsong(m, index, &tune);
    if (tessaly_xm_player_select_subsong(player, index) != TESSALY_XM_OK) {
      std::fprintf(Err(), "tessaly-xm: --subsong %u: %s holds %u tune%s\n", o.subsong, path.c_str(),
                   count, count == 1 ? "" : "s");
      return kExitRefused;
    }
    // This only prints a note. The loops asked for are still passed to the player below.
    if (tune.joins && o.loops > 0) {
      std::fprintf(Err(),
                   "tessaly-xm: note: tune %u runs into an earlier tune's rows at order %u, row "
                   "%u: it plays once\n",
                   index + 1, tune.loop_order, tune.loop_row);
    }
  }
  // The loop count is set before the length is read.
  tessaly_xm_player_set_loops(player, static_cast<int>(o.loops));
  const std::uint64_t end_frame = tessaly_xm_player_length(player);
  // A song that never comes back to a row it played stops at the longest song length.
  const bool ends = end_frame < static_cast<std::uint64_t>(kMaxSongSeconds * o.rate);
  const double rate = o.rate;
  if (start_order >= 0) {
    tessaly_xm_position at{};
    if (tessaly_xm_player_seek_order(player, static_cast<unsigned>(start_order),
                                     static_cast<unsigned>(start_row)) != TESSALY_XM_OK ||
        tessaly_xm_player_position(player, &at) != TESSALY_XM_OK) {
      std::fprintf(Err(), "tessaly-xm: --start: the song never plays order %d, row %d\n",
                   start_order, start_row);
      return kExitRefused;
    }
    plan->start_frame = at.frame;
  }
  // --seek is rounded to the nearest frame and added after --start, so both combine. For example,
  // 1.5 s at 44100 Hz adds 66150 frames.
  plan->start_frame += static_cast<std::uint64_t>(o.seek * rate + 0.5);
  // Without this check, frames below would underflow.
  if (plan->start_frame >= end_frame) {
    std::fprintf(Err(), "tessaly-xm: the start lies past the song's end (%s)\n",
                 FormatTime(end_frame / rate).c_str());
    return kExitRefused;
  }
  plan->frames = end_frame - plan->start_frame;
  // --seconds only ever shortens the render. For example, 10 s at 44100 Hz caps it at 441000
  // frames.
  const bool limited =
      o.seconds >= 0 && static_cast<std::uint64_t>(o.seconds * rate + 0.5) < plan->frames;
  if (limited) plan->frames = static_cast<std::uint64_t>(o.seconds * rate + 0.5);
  if (!ends && !limited) {
    std::fprintf(Err(),
                 "tessaly-xm: note: %s never comes back to a row it played; the render ends "
                 "after the longest song length, %s\n",
                 path.c_str(), FormatTime(kMaxSongSeconds).c_str());
  }
  // The fade is capped at frames, which keeps FadeGain's fade_start from wrapping.
  plan->fade_frames = std::min(plan->frames, static_cast<std::uint64_t>(o.fade * rate + 0.5));
  return kExitOk;
}

void StartPlan(const RenderPlan& plan, std::uint32_t mute_mask) {
  // Render calls this before each pass over the same plan (main file, then each stem), so seeking
  // rewinds the player to the start.
  tessaly_xm_player_seek_frame(plan.player.get(), plan.start_frame);
  tessaly_xm_player_mute(plan.player.get(), mute_mask);
}

bool RenderPlanFrames(const RenderPlan& plan, void* samples, std::uint32_t count) {
  const std::size_t n =
      plan.eight_bit
          ? tessaly_xm_render_u8(plan.player.get(), static_cast<std::uint8_t*>(samples), count)
          : tessaly_xm_render_s16(plan.player.get(), static_cast<std::int16_t*>(samples), count);
  // A short render fails the whole pass instead of writing partial blocks.
  return n == count;
}

void ApplyFade(const RenderPlan& plan, std::uint64_t done, std::int16_t* samples,
               std::uint32_t count) {
  FadeFrames(plan, done, samples, count, 0);
}

void ApplyGain(const RenderPlan& plan, std::int16_t* samples, std::uint32_t frames) {
  // Gain is exactly 1.0 unless --normalize set it, so plain renders skip the loop.
  if (plan.gain == 1.0) return;
  const std::uint32_t count = frames * (plan.stereo ? 2 : 1);
  for (std::uint32_t i = 0; i < count; ++i) {
    // Clamping stops wraparound: 30000 at gain 1.5 gives 45000, which is stored as 32767.
    samples[i] =
        static_cast<std::int16_t>(std::clamp(std::lround(samples[i] * plan.gain), -32768L, 32767L));
  }
}

void ApplyGain8(const RenderPlan& plan, std::uint8_t* samples, std::uint32_t frames) {
  if (plan.gain == 1.0) return;
  const std::uint32_t count = frames * (plan.stereo ? 2 : 1);
  for (std::uint32_t i = 0; i < count; ++i) {
    // Samples are centred on 128, scaled and clamped, then shifted back. For example, 200 at gain
    // 2 becomes 72 times 2, which is 144, clamped to 127, giving 255.
    samples[i] = static_cast<std::uint8_t>(
        std::clamp(std::lround((samples[i] - 128) * plan.gain), -128L, 127L) + 128);
  }
}

void ApplyFade8(const RenderPlan& plan, std::uint64_t done, std::uint8_t* samples,
                std::uint32_t count) {
  // 128 is the unsigned 8-bit midpoint, which serves as silence.
  FadeFrames(plan, done, samples, count, 128);
}
