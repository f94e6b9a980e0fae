// Writing rendered sound: the output name's extension chooses the file format (through
// libsndfile), "-" writes raw little-endian PCM to standard output.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <cstdio>
#include <string>

// What a name asks for: the libsndfile format, or raw PCM on standard output.
struct AudioFormat {
  bool raw = false;            // "-": raw PCM on standard output
  int sf_format = 0;           // libsndfile major | subtype
  std::string kind;            // "WAV", "FLAC", "Ogg Vorbis", "Opus", "MP3", "raw PCM"
  bool fixed_rates = false;    // Opus: 8000, 12000, 16000, 24000 or 48000 Hz only
  std::string sample = "s16";  // raw PCM: "s16", "s24" (packed), "f32" or "u8"
};

// Chooses the format from `path` and the sample format ("s16", "s24", "f32"; `eight_bit` for
// unsigned 8-bit). False with a reason in `error` for an unknown extension or a combination the
// format cannot hold.
bool ChooseAudioFormat(const std::string& path, const std::string& sample_format, bool eight_bit,
                       AudioFormat* format, std::string* error);

// Whether the format holds `rate`; false with a reason when not.
bool AudioRateFits(const AudioFormat& format, std::uint32_t rate, std::string* error);

// One output: a file or standard output. Every failure gives one line on stderr naming the
// output and the fault.
class AudioWriter {
 public:
  AudioWriter() = default;
  AudioWriter(const AudioWriter&) = delete;
  AudioWriter& operator=(const AudioWriter&) = delete;
  ~AudioWriter();

  // A file carries `title` (when not empty) and "tessaly-xm VERSION" as its software, in the
  // format's own tags.
  bool Open(const std::string& path, const AudioFormat& format, std::uint32_t rate, int channels,
            const std::string& title = "");
  // Writes frames of 16-bit samples (interleaved when stereo).
  bool Write(const std::int16_t* samples, std::size_t frames);
  // Writes frames of unsigned 8-bit samples (--8bit).
  bool WriteU8(const std::uint8_t* samples, std::size_t frames);
  // Finishes the output; false when anything failed. A file whose writing failed is removed.
  bool Close();

 private:
  bool Fail(const char* what);

  std::string path_;
  AudioFormat format_;
  int channels_ = 1;
  SNDFILE* file_ = nullptr;
  bool raw_ = false;
  bool failed_ = false;
  bool created_file_ = false;
};
