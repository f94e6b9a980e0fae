// Working out a render's span, start and length.
#include "device_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "music/render.h"
#include "sound/player.h"

namespace {

// "ORDER" or "ORDER:ROW", each 0..255.
bool ParseStart(const std::string& text, int* order, int* row) {
  // strtol reads the order and leaves end just past its digits; if end has not moved, there were
  // no digits at all. For example, "3:16" gives order 3 and row 16, while a plain "3" keeps the
  // row at 0.
  char* end = nullptr;
  const long o = std::strtol(text.c_str(), &end, 10);
  long r = 0;
  // An order outside 0..255 is refused at this point, and so is a leading minus sign, because it
  // gives a negative value.
  if (end == text.c_str() || o < 0 || o > 255) return false;
  // A row is read only after a colon. Text such as "3:" fails the check below, because no digits
  // follow the colon.
  if (*end == ':') {
    const char* row_text = end + 1;
    r = std::strtol(row_text, &end, 10);
    if (end == row_text || r < 0 || r > 255) return false;
  }
  // Anything left after the number is refused, so "3x" and "3:16x" both fail. The out-parameters
  // are written only once the whole text has parsed.
  if (*end != '\0') return false;
  *order = static_cast<int>(o);
  *row = static_cast<int>(r);
  return true;
}

}  // namespace

void SetDeviceTempoAndPitch(SongState& song, std::uint32_t rate, double tempo, double pitch) {
  // The voices step as if the output ran at rate / pitch; the ticks are then stretched back
  // by pitch and shortened by tempo.
  const auto mixing = static_cast<std::uint32_t>(std::lround(rate / pitch));
  // The voices mix at rate / pitch. For example, rate 48000 with pitch 2 gives a mixing rate of
  // 24000.
  song.mixing_rate = mixing;
  // Integer arithmetic that truncates. At 24000 and bpm 125 this is 24000 * 5 / 250 = 480 samples
  // per tick.
  song.samples_per_tick = mixing * 5 / (2 * song.bpm);
  // With rate 48000, mixing 24000 and tempo 1, this is 65536 * 2 = 131072. A tempo of 2 halves it
  // to 65536.
  const double scale = 65536.0 * rate / mixing / tempo;
  // Set to 0 only when both factors are exactly 1; otherwise it is the rounded scale.
  song.tick_scale =
      tempo == 1.0 && pitch == 1.0 ? 0 : static_cast<std::uint32_t>(std::lround(scale));
}

int FindDeviceSpans(const std::string& path, const RenderOptions& o, DevicePlan* plan) {
  // This caps every scan at kMaxSongSeconds of output frames, so a song that never returns to a
  // played row still ends.
  const auto limit = static_cast<std::uint64_t>(kMaxSongSeconds * o.rate);
  // No tune was asked for, so the whole song is scanned from order 0. With loops at 0, span reuses
  // the first pass and no second scan is made.
  if (o.subsong == 0 && o.subsongs.empty()) {
    plan->first_pass = FindSongSpan(*plan->song.player, 0, limit);
    plan->span = o.loops == 0 ? plan->first_pass : FindSongSpan(*plan->song.player, o.loops, limit);
    return kExitOk;
  }
  const std::vector<Subsong> songs = FindSubsongs(*plan->song.player, o.loops, limit);
  plan->subsong_count = static_cast<std::uint32_t>(songs.size());
  // --subsong counts from 1, and 0 picks the first tune. A number above the count is refused and
  // the player is freed.
  if (o.subsong > songs.size()) {
    std::fprintf(Err(), "tessaly-xm: --subsong %u: %s holds %zu tune%s\n", o.subsong, path.c_str(),
                 songs.size(), songs.size() == 1 ? "" : "s");
    PlayerFree();
    return kExitRefused;
  }
  const Subsong& song = songs[o.subsong == 0 ? 0 : o.subsong - 1];
  plan->start_order = song.order;
  plan->first_pass = song.once;
  plan->span = song.repeated;
  // A tune that joins an earlier tune's rows only gets a note when repeats were asked for. Its
  // span is still song.repeated.
  if (song.joins && o.loops > 0) {
    std::fprintf(Err(),
                 "tessaly-xm: note: tune %u runs into an earlier tune's rows at order %u, row "
                 "%u: it plays once\n",
                 o.subsong == 0 ? 1 : o.subsong, song.once.loop_order, song.once.loop_row);
  }
  return kExitOk;
}

int PrepareDevicePlan(const std::string& path, const RenderOptions& o, DevicePlan* plan) {
  std::uint32_t mute = 0;
  std::string error;
  // Every option is parsed before the module is read, so these early refusals have no player to
  // free.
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
    // Each channel outside the solo list is muted, on top of --mute. For example, solo bits 0b101
    // mute every channel except 1 and 3.
    mute |= ~solo;
  }
  // -1 stands for no --start, which leaves start_frame at its default before the seek.
  int start_order = -1;
  int start_row = 0;
  if (!o.start.empty() && !ParseStart(o.start, &start_order, &start_row)) {
    std::fprintf(Err(), "tessaly-xm: --start: \"%s\" is not ORDER or ORDER:ROW (0 to 255)\n",
                 o.start.c_str());
    return kExitRefused;
  }
  plan->rate = o.rate;
  // --stereo forces stereo. Otherwise stereo follows the tracker choice, unless --mono is given.
  plan->stereo = o.stereo || (!o.mono && o.choice.Tracker());
  plan->eight_bit = o.eight_bit;
  plan->mute_mask = mute;

  std::vector<std::uint8_t> bytes;
  if (!ReadModule(path, &bytes)) return kExitRefused;
  const std::uint32_t options = (plan->stereo ? PLAYER_STEREO : 0) |
                                (o.eight_bit ? 0 : PLAYER_16BIT) | o.choice.Options() |
                                o.player_options;
  if (const int r = LoadSong(path, bytes, plan->name, o.rate, options, o.volume_scale, &plan->song,
                             o.open_output)) {
    return r;
  }
  SongState& song = plan->song.player->song;
  // Tempo and pitch are applied before the snapshot and before the span scans. That way the spans
  // are measured at the adjusted speed, and StartDevicePlanAt restores the adjusted state.
  if (o.tempo != 1.0 || o.pitch != 1.0) SetDeviceTempoAndPitch(song, o.rate, o.tempo, o.pitch);
  // This copy is what StartDevicePlanAt puts back after the scans have moved the player on.
  plan->loaded = song;
  if (const int r = FindDeviceSpans(path, o, plan)) return r;
  const double rate = o.rate;
  if (start_order >= 0) {
    bool found = false;
    // The rows are walked from the chosen tune's start order up to the span's end. Returning false
    // stops the walk at the first visit of the requested order and row, and that visit's frame is
    // recorded.
    ScanRows(
        *plan->song.player, plan->span.end_frame,
        [&](const RowVisit& v) {
          if (v.order != start_order || v.row != start_row) return true;
          plan->start_frame = v.frame;
          found = true;
          return false;
        },
        plan->start_order);
    if (!found) {
      std::fprintf(Err(), "tessaly-xm: --start: the song never plays order %d, row %d\n",
                   start_order, start_row);
      PlayerFree();
      return kExitRefused;
    }
  }
  // --seek is added after --start and rounded to the nearest frame. For example, 1.5 s at 44100
  // gives 66150 frames.
  plan->start_frame += static_cast<std::uint64_t>(o.seek * rate + 0.5);
  // A start at or past the end would leave no frames to play, so it is refused.
  if (plan->start_frame >= plan->span.end_frame) {
    std::fprintf(Err(), "tessaly-xm: the start lies past the song's end (%s)\n",
                 FormatTime(plan->span.end_frame / rate).c_str());
    PlayerFree();
    return kExitRefused;
  }
  plan->frames = plan->span.end_frame - plan->start_frame;
  // A negative seconds value means no limit. A limit only applies when it is shorter than what
  // remains: at 44100, 10 s caps 600000 remaining frames to 441000.
  const bool limited =
      o.seconds >= 0 && static_cast<std::uint64_t>(o.seconds * rate + 0.5) < plan->frames;
  if (limited) plan->frames = static_cast<std::uint64_t>(o.seconds * rate + 0.5);
  // The note appears only when the length came from the scan cap rather than from the song's own
  // end.
  if (!plan->span.ends && !limited) {
    std::fprintf(Err(),
                 "tessaly-xm: note: %s never comes back to a row it played; the render ends "
                 "after the longest song length, %s\n",
                 path.c_str(), FormatTime(kMaxSongSeconds).c_str());
  }
  // The fade can never be longer than the output itself.
  plan->fade_frames = std::min(plan->frames, static_cast<std::uint64_t>(o.fade * rate + 0.5));
  return kExitOk;
}

void StartDevicePlanAt(const DevicePlan& plan, std::uint64_t from) {
  // The player is restored to its loaded state first, because the span and row scans left it
  // elsewhere. It is then restarted at the tune's order and skipped to `from` without output.
  Player& player = *plan.song.player;
  player.song = plan.loaded;
  StartRenderAt(player, plan.start_order);
  SkipFrames(player, from);
}
