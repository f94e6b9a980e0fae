// Audio output through libsndfile, or raw PCM to standard output.
#include "audio_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "xm_tool.h"

namespace {

// Returns the lower-cased text after the last dot, or "" when there is no dot or the last dot sits
// in a folder name, so "out/Song.WAV" gives "wav" and "out.d/song" gives "".
std::string Extension(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// libsndfile's system errors read "System error : No such file or directory.": keep the cause.
std::string SndfileReason(SNDFILE* file) {
  // Passing nullptr reads libsndfile's process-wide error, which Open does while holding its lock.
  std::string reason = sf_strerror(file);
  const std::string prefix = "System error : ";
  if (reason.compare(0, prefix.size(), prefix) == 0) reason.erase(0, prefix.size());
  if (!reason.empty() && reason.back() == '.') reason.pop_back();
  // Runs after the trailing period is dropped, so "Error : Bad format." comes back as "Bad
  // format".
  const std::string error_prefix = "Error : ";
  if (reason.compare(0, error_prefix.size(), error_prefix) == 0) {
    reason.erase(0, error_prefix.size());
  }
  return reason;
}

}  // namespace

bool ChooseAudioFormat(const std::string& path, const std::string& sample_format, bool eight_bit,
                       AudioFormat* format, std::string* error) {
  // Any other sample_format, including the default "s16", selects 16-bit PCM below.
  const bool s24 = sample_format == "s24";
  const bool f32 = sample_format == "f32";
  // --8bit picks its own sample format, so it cannot be combined with a wider one.
  if (eight_bit && (s24 || f32)) {
    *error = "--8bit and --format " + sample_format + " exclude each other";
    return false;
  }
  *format = AudioFormat{};
  // Only raw output reads this string; files use sf_format instead.
  format->sample = eight_bit ? "u8" : sample_format;
  // "-" skips every extension and codec check, so raw output takes any of s16, s24, f32 or u8.
  if (path == "-") {
    format->raw = true;
    format->kind = "raw PCM";
    return true;
  }
  const std::string ext = Extension(path);
  // --8bit wins over s24, and s24 over f32. Anything else falls back to 16-bit.
  const int pcm = eight_bit ? SF_FORMAT_PCM_U8
                  : s24     ? SF_FORMAT_PCM_24
                  : f32     ? SF_FORMAT_FLOAT
                            : SF_FORMAT_PCM_16;
  bool lossy = false;
  if (ext == "wav") {
    format->sf_format = SF_FORMAT_WAV | pcm;
    format->kind = "WAV";
  } else if (ext == "flac") {
    if (f32) {
      *error = "FLAC holds no floating-point samples (use --format s16 or s24)";
      return false;
    }
    // FLAC gets the signed 8-bit subtype, while WAV gets unsigned 8-bit.
    format->sf_format = SF_FORMAT_FLAC | (eight_bit ? SF_FORMAT_PCM_S8
                                          : s24     ? SF_FORMAT_PCM_24
                                                    : SF_FORMAT_PCM_16);
    format->kind = "FLAC";
  } else if (ext == "ogg") {
    format->sf_format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    format->kind = "Ogg Vorbis";
    lossy = true;
  } else if (ext == "opus") {
    format->sf_format = SF_FORMAT_OGG | SF_FORMAT_OPUS;
    format->kind = "Opus";
    format->fixed_rates = true;
    lossy = true;
  } else if (ext == "mp3") {
    format->sf_format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    format->kind = "MP3";
    lossy = true;
  } else {
    *error = "unknown output format \"" + (ext.empty() ? path : "." + ext) +
             "\": name the file .wav, .flac, .ogg, .opus or .mp3, or - for raw PCM on standard "
             "output";
    return false;
  }
  // Only an explicit --8bit, s24 or f32 is refused here; the default "s16" passes because it sets
  // none of these flags.
  if (lossy && (eight_bit || s24 || f32)) {
    *error = format->kind + " takes no sample format: leave out --8bit and --format";
    return false;
  }
  // Probes whether the installed libsndfile can write this stereo format. The test rate is 48000
  // Hz for Opus, since Opus rejects 44100, and 44100 Hz for everything else. The real rate is
  // checked separately by AudioRateFits.
  SF_INFO info{};
  info.samplerate = format->fixed_rates ? 48000 : 44100;
  info.channels = 2;
  info.format = format->sf_format;
  if (!sf_format_check(&info)) {
    *error = "this system's libsndfile cannot write " + format->kind;
    return false;
  }
  return true;
}

bool AudioRateFits(const AudioFormat& format, std::uint32_t rate, std::string* error) {
  // Only formats marked fixed_rates limit the rate; every other rate passes.
  if (!format.fixed_rates) return true;
  for (const std::uint32_t r : {8000u, 12000u, 16000u, 24000u, 48000u}) {
    if (r == rate) return true;
  }
  *error = format.kind + " takes only 8000, 12000, 16000, 24000 or 48000 Hz";
  return false;
}

AudioWriter::~AudioWriter() {
  // Closes an output left open, ignoring Close's result. A file whose writing failed is still
  // removed.
  if (file_ != nullptr || raw_) Close();
}

bool AudioWriter::Open(const std::string& path, const AudioFormat& format, std::uint32_t rate,
                       int channels, const std::string& title) {
  // Resets per-output state, so one writer can be opened again after Close.
  path_ = path;
  format_ = format;
  channels_ = channels;
  failed_ = false;
  if (format.raw) {
    raw_ = true;
    return true;
  }
  // The real rate and channel count go into the open; sf_open rejects combinations the format
  // cannot hold.
  SF_INFO info{};
  info.samplerate = static_cast<int>(rate);
  info.channels = channels;
  info.format = format.sf_format;
  {
    // A failed open leaves its reason in libsndfile's one process-wide error: batch workers
    // open files on several threads, so they take turns from the open to reading it.
    static std::mutex open_lock;
    std::lock_guard<std::mutex> hold(open_lock);
    // A failed open leaves file_ null, and the early return below skips the tags, the stat and the
    // quality setting.
    file_ = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file_ == nullptr) {
      std::fprintf(Err(), "tessaly-xm: cannot write %s: %s\n", path.c_str(),
                   SndfileReason(nullptr).c_str());
      return false;
    }
  }
  // Before any sample: FLAC and Ogg write their tags at the start.
  std::string name = title;
  while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
  // XM names are padded with spaces or NULs. Trimming them means an all-padding title writes no
  // title tag.
  if (!name.empty()) sf_set_string(file_, SF_STR_TITLE, name.c_str());
  // The software tag is written on every file, whether or not it has a title.
  sf_set_string(file_, SF_STR_SOFTWARE, "tessaly-xm " TESSALY_VERSION);
  // MP3 files carry an ID3v1 tag, which has no software field: its comment holds it.
  if ((format.sf_format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG) {
    sf_set_string(file_, SF_STR_COMMENT, "tessaly-xm " TESSALY_VERSION);
  }
  struct stat st {};
  // Records whether a regular file now sits at the path. Close removes it only when this is true
  // and writing failed, so a device or pipe named as output is never deleted.
  created_file_ = stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  if (format.sf_format & (SF_FORMAT_VORBIS | SF_FORMAT_OPUS | SF_FORMAT_MPEG_LAYER_III)) {
    double quality = 0.9;  // near the top of each codec's quality range
    // libsndfile takes this quality as a double on its 0..1 scale. It is set before the first
    // sample is written.
    sf_command(file_, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality);
  }
  return true;
}

bool AudioWriter::Fail(const char* what) {
  // Only the first failure is printed. Later calls just keep failed_ set, matching the header's
  // promise of one line per output.
  if (!failed_) {
    std::fprintf(Err(), "tessaly-xm: writing %s failed: %s\n",
                 raw_ ? "standard output" : path_.c_str(), what);
  }
  failed_ = true;
  // Always returns false, so callers can write "return Fail(...)".
  return false;
}

bool AudioWriter::Write(const std::int16_t* samples, std::size_t frames) {
  if (failed_) return false;
  // Samples, not frames: 1024 stereo frames make 2048 samples.
  const std::size_t count = frames * static_cast<std::size_t>(channels_);
  if (raw_) {
    std::size_t written = 0;
    // Packed 24-bit is little-endian with the 16-bit sample in the top two bytes: -2 (0xFFFE)
    // becomes 00 FE FF.
    if (format_.sample == "s24") {
      std::vector<std::uint8_t> packed(count * 3);
      for (std::size_t i = 0; i < count; ++i) {
        const auto v = static_cast<std::uint16_t>(samples[i]);
        packed[3 * i] = 0;
        packed[3 * i + 1] = static_cast<std::uint8_t>(v);
        packed[3 * i + 2] = static_cast<std::uint8_t>(v >> 8);
      }
      written = std::fwrite(packed.data(), 3, count, stdout);
    } else if (format_.sample == "f32") {
      std::vector<float> wide(count);
      // Dividing by 32768 maps -32768 to -1.0 and 32767 to about 0.99997.
      for (std::size_t i = 0; i < count; ++i) wide[i] = samples[i] / 32768.0f;
      written = std::fwrite(wide.data(), sizeof(float), count, stdout);
    } else {
      written = std::fwrite(samples, sizeof(std::int16_t), count, stdout);
    }
    // fwrite counts items, not bytes, so this compares samples for all three widths.
    if (written != count) return Fail(std::strerror(errno));
    return true;
  }
  const int subtype = format_.sf_format & SF_FORMAT_SUBMASK;
  // PCM files of every width take shorts; libsndfile converts to the file's own width.
  const bool pcm = subtype == SF_FORMAT_PCM_16 || subtype == SF_FORMAT_PCM_24 ||
                   subtype == SF_FORMAT_PCM_S8 || subtype == SF_FORMAT_PCM_U8;
  sf_count_t written = 0;
  if (pcm) {
    written = sf_writef_short(file_, samples, static_cast<sf_count_t>(frames));
  } else {
    // Float files take -1..1; the encoders take floats too (libsndfile 1.2's MP3 encoder
    // mangles 16-bit input: a render correlates 0.5 with its WAV instead of 0.9997).
    std::vector<float> wide(count);
    for (std::size_t i = 0; i < count; ++i) wide[i] = samples[i] / 32768.0f;
    written = sf_writef_float(file_, wide.data(), static_cast<sf_count_t>(frames));
  }
  // A short count from either branch becomes a failure carrying libsndfile's reason for this file.
  if (written != static_cast<sf_count_t>(frames)) return Fail(SndfileReason(file_).c_str());
  return true;
}

bool AudioWriter::WriteU8(const std::uint8_t* samples, std::size_t frames) {
  if (failed_) return false;
  const std::size_t count = frames * static_cast<std::size_t>(channels_);
  if (raw_) {
    // In raw mode the player's bytes go out unchanged, as u8.
    if (std::fwrite(samples, 1, count, stdout) != count) return Fail(std::strerror(errno));
    return true;
  }
  // Only WAV can have the unsigned 8-bit subtype (FLAC gets signed 8-bit), so the bytes are
  // written without conversion.
  if ((format_.sf_format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_U8) {
    // The player's 8-bit output is already the WAV file's unsigned PCM.
    if (sf_write_raw(file_, samples, static_cast<sf_count_t>(count)) !=
        static_cast<sf_count_t>(count)) {
      return Fail(SndfileReason(file_).c_str());
    }
    return true;
  }
  std::vector<std::int16_t> wide(count);
  for (std::size_t i = 0; i < count; ++i)
    wide[i] = static_cast<std::int16_t>((samples[i] - 128) * 256);
  return Write(wide.data(), frames);
}

bool AudioWriter::Close() {
  // A failure already recorded by Write makes Close return false even when the flush and close
  // succeed.
  bool ok = !failed_;
  if (raw_) {
    // Cleared first, so the destructor does not close standard output a second time.
    raw_ = false;
    // Reports the flush error only when nothing failed before, which keeps the one-line rule.
    if (std::fflush(stdout) != 0) ok = ok ? Fail(std::strerror(errno)) : false;
  }
  if (file_ != nullptr) {
    const int code = sf_close(file_);
    file_ = nullptr;
    // sf_close can fail while writing out buffered data or trailers; that counts as a failure of
    // this output.
    if (code != 0 && ok) ok = Fail(sf_error_number(code));
    // Removal happens only for a regular file found after open, so a half-written file is not left
    // behind.
    if (!ok && created_file_) std::remove(path_.c_str());
  }
  return ok;
}
