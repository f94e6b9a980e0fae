// tessaly-xm: loads an XM module with the intro's own player (through its C API,
// tessaly/xm.h) and shows what it holds, renders it to an audio file, plays it, checks what
// FastTracker 2 would play differently, or writes out the module compiled into the intro.
//
//   tessaly-xm info FILE [--profile intro|tracker] [--json]
//   tessaly-xm render FILE OUT [options]    OUT: .wav .flac .ogg .opus .mp3, or - (raw PCM)
//                                          --subsong N, --subsongs DIR: the module's tunes
//   tessaly-xm play FILE|DIR... [options]
//   tessaly-xm check FILE
//   tessaly-xm render|info|check FILE|DIR... [-j N] [render: -o PATTERN]   many at once
//   tessaly-xm dump-embedded OUT.xm
//   tessaly-xm --version
//
// The tracker profile (the default) plays every XM command as the trackers do; the intro's
// profile is the intro's own playback.
//
// Exit codes: 0 success (check: a clean file), 1 good input but the job could not be done (the
// sound device, SDL, memory, the loudness measure, no embedded tune; check: findings), 2 a bad
// command line, a file that cannot be read, written or is refused (one line on stderr). Many
// files: the highest code any of them gave.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "assets/embedded_module.h"
#include "batch.h"
#include "xm_tool.h"

int DumpEmbedded(const std::string& out_path) {
  if (kEmbeddedModuleSize == 0) {
    std::fprintf(stderr, "tessaly-xm: no module is embedded in this build\n");
    return kExitFailed;
  }
  if (!CheckOutputPath(out_path)) return kExitRefused;
  std::ofstream out(out_path, std::ios::binary);
  if (!out) {
    std::fprintf(stderr, "tessaly-xm: cannot write %s\n", out_path.c_str());
    return kExitRefused;
  }
  out.write(reinterpret_cast<const char*>(kEmbeddedModule), kEmbeddedModuleSize);
  out.close();
  if (!out) {
    std::fprintf(stderr, "tessaly-xm: writing %s failed\n", out_path.c_str());
    return kExitRefused;
  }
  return kExitOk;
}

int main(int argc, char** argv) {
  CLI::App app{
      "Loads, renders, plays and checks XM modules with the Tessaly intro's music player."};
  app.set_version_flag("--version", "tessaly-xm " TESSALY_VERSION);
  app.require_subcommand(1);
  std::string out_path;
  RenderOptions o;
  bool json = false;
  std::vector<std::string> files;  // play's playlist; render's, info's and check's files
  bool shuffle = false;
  BatchRender batch;  // many files: -o and -j

  const auto add_jobs = [&batch](CLI::App* command) {
    command
        ->add_option("-j,--jobs", batch.threads,
                     "with many files: work on this many at once (default: one per core)")
        ->check(CLI::Range(1u, 256u));
  };

  const auto add_profile = [&o](CLI::App* command) {
    command
        ->add_option("--profile", o.choice.profile,
                     "tracker: every XM command as the trackers play it; intro: the intro's own "
                     "playback")
        ->capture_default_str()
        ->check(CLI::IsMember({"intro", "tracker"}));
  };
  // The options render and play share: what is heard and from where.
  const auto add_song_options = [&o](CLI::App* command) {
    command->add_option("--mute", o.mute, "channels to silence, e.g. 1,3");
    command->add_option("--solo", o.solo, "the only channels heard, e.g. 2");
    command->add_option("--start", o.start, "start at order position ORDER, row ROW (ORDER[:ROW])");
    command->add_option("--seek", o.seek, "start this many seconds in (after --start)")
        ->check(CLI::Range(0.0, 86400.0));
    command->add_option("--tempo", o.tempo, "play the song at this times its speed (0.25 to 4)")
        ->check(CLI::Range(0.25, 4.0));
    command->add_option("--pitch", o.pitch, "play the notes at this times their pitch (0.25 to 4)")
        ->check(CLI::Range(0.25, 4.0));
    command
        ->add_option("--subsong", o.subsong,
                     "play tune N of the module (info lists them; 1 starts at order 0)")
        ->check(CLI::Range(1u, 256u));
    command->add_option("--loops", o.loops, "play the song this many more times")
        ->check(CLI::Range(0u, 1000u));
    command
        ->add_option("--interpolation", o.choice.interpolation,
                     "linear (the tracker profile's default): every voice; nearest: no voice; "
                     "mixed (the intro profile's default): only voices slower than the output "
                     "rate; cubic, sinc8, sinc16 (tracker profile): every voice, with a 4-point "
                     "cubic or a windowed sinc of 8 or 16 points")
        ->check(CLI::IsMember({"mixed", "nearest", "linear", "cubic", "sinc8", "sinc16"}));
    command
        ->add_option("--ramping", o.choice.ramping,
                     "on (the tracker profile's default): volume changes ramp as in FastTracker "
                     "2; off: they take effect at once (the intro profile never ramps)")
        ->check(CLI::IsMember({"on", "off"}));
  };

  CLI::App* info = app.add_subcommand(
      "info",
      "Shows name, channels, patterns, song length, restart, speed, BPM, instruments, samples, "
      "what the intro's profile plays differently, the tracker, duration, loop point, "
      "instrument and sample names and the commands used, or why the module is refused");
  info->add_option("FILE", files, "XM module; with many (or a folder): each one's summary")
      ->required();
  info->add_flag("--json", json, "everything as one JSON document (many files: an array)");
  add_profile(info);
  add_jobs(info);

  CLI::App* render = app.add_subcommand(
      "render",
      "Renders the module until the song ends: the output's extension (.wav, .flac, "
      ".ogg, .opus, .mp3) chooses the format, - writes raw PCM to standard output");
  render
      ->add_option("FILE", files,
                   "XM module and the audio file to write (or -); with -o: modules and folders")
      ->required();
  render->add_option("-o,--output", batch.output,
                     "render every FILE (folders: their .xm files) into the file this pattern "
                     "names: {name} the module's name without extension, {dir} its folder below "
                     "the folder given, e.g. 'out/{name}.flac'");
  add_jobs(render);
  render->add_option("--seconds", o.seconds, "the longest the rendering may last")
      ->check(CLI::Range(0.0, 86400.0));
  render->add_option("--fade", o.fade, "fade out over the last SECONDS")
      ->check(CLI::Range(0.0, 86400.0));
  auto* rate = render->add_option("--rate", o.rate, "output sample rate in Hz (.opus: 48000)")
                   ->capture_default_str()
                   ->check(CLI::Range(8000u, 192000u));
  auto* stereo =
      render->add_flag("--stereo", o.stereo, "two output channels (the tracker profile's default)");
  render->add_flag("--mono", o.mono, "one output channel (the intro profile's default)")
      ->excludes(stereo);
  render->add_flag("--8bit", o.eight_bit, "8-bit output instead of 16-bit (.wav, .flac, -)");
  render->add_option("--format", o.format, "sample format of .wav, .flac and -: s16, s24, f32")
      ->capture_default_str()
      ->check(CLI::IsMember({"s16", "s24", "f32"}));
  render->add_option("--stems", o.stems, "also write one file per channel into this folder");
  auto* normalize =
      render
          ->add_option("--normalize", o.normalize_lufs,
                       "render at this integrated loudness in LUFS (EBU R128), e.g. -14; lowered "
                       "so that the true peak stays at or below -1 dBTP")
          ->check(CLI::Range(-70.0, 0.0));
  render->add_option("--subsongs", o.subsongs,
                     "also write each tune of the module into this folder (subsong01.EXT, ...)");
  render->add_option("--volume-scale", o.volume_scale, "mixer volume per unit of final volume")
      ->capture_default_str()
      ->check(CLI::Range(0u, 1024u));
  add_profile(render);
  add_song_options(render);

  CLI::App* play = app.add_subcommand(
      "play",
      "Plays the modules one after another; on a terminal keys seek, pause, mute, change "
      "tempo and pitch, skip songs and quit, otherwise each plays to its end");
  play->add_option("FILE", files, "XM modules, or folders of them, played one after another")
      ->required();
  play->add_flag("--shuffle", shuffle, "play the files in a random order");
  play->add_flag("--quiet", o.quiet,
                 "no pattern view and no status line on a terminal (the keys still act)");
  add_profile(play);
  add_song_options(play);

  CLI::App* check = app.add_subcommand(
      "check",
      "Lists what FastTracker 2 would not play as the file's writer intended; exit 0 "
      "clean, 1 findings, 2 refused");
  check->add_option("FILE", files, "XM module; with many (or a folder): each one's findings")
      ->required();
  add_jobs(check);

  CLI::App* dump = app.add_subcommand("dump-embedded", "Writes the module compiled into the intro");
  dump->add_option("OUT", out_path, "XM file to write")->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? kExitOk : kExitRefused;
  }
  o.rate_given = rate->count() > 0;
  o.normalize = normalize->count() > 0;
  if (std::string error; !o.choice.Check(&error)) {
    std::fprintf(stderr, "tessaly-xm: %s\n", error.c_str());
    return kExitRefused;
  }
  if (*info)
    return IsBatch(files) ? InfoBatch(files, batch.threads, o.choice, json)
                          : Info(files[0], o.choice, json);
  if (*render && !batch.output.empty()) return RenderBatch(files, batch, o);
  if (*render && files.size() != 2) {
    std::fprintf(stderr,
                 "tessaly-xm: render: give FILE OUT, or the modules and -o PATTERN to render "
                 "many\n");
    return kExitRefused;
  }
  if (*render) return Render(files[0], files[1], o);
  if (*play) return Play(files, o, shuffle);
  if (*check) return IsBatch(files) ? CheckBatch(files, batch.threads) : Check(files[0]);
  return DumpEmbedded(out_path);
}
